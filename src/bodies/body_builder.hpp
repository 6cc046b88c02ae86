#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <taichi/cpp/taichi.hpp>

#include "plumo/body.hpp"
#include "plumo/export.h"
#include "device/kernel.hpp"
#include "plumo/world_config.hpp"

namespace plumo {

/// Finds where a body's particles lie in its own frame and leaves them in the body's staging
/// arrays: shape bodies select, on the device, the points of a fixed Poisson-disk table that fall
/// inside the shape; custom and mesh bodies copy the caller's points. The world owns one, made when
/// it is initialised. Nothing here waits for the device; the add path waits before it reads the
/// staged count.
class PLUMO_API BodyBuilder {
 public:
  /// Size of the sample table, and so the most particles a custom or mesh body can have (a shape
  /// body larger than the table is sampled from several copies of it).
  static constexpr int kMaxParticlesPerBody = 53770;
  /// Grid cells one side of the sample table spans: every world samples shapes at the table's
  /// density on a 128 x 128 grid, about 3.3 particles per grid cell.
  static constexpr float kTableCellsPerSide = 128.0f;
  /// Most copies of the table one shape body is sampled from; a larger shape gets no particles.
  static constexpr int kMaxTableCopies = 1024;

  /// World units one side of the sample table spans in a world of this configuration: the
  /// `world_scale` the world passes to `InitializeBody` (1 in the default world).
  static float TableScale(const WorldConfig& config) { return kTableCellsPerSide * config.dx; }

  /// The sample point table on the host and on the device.
  class PLUMO_API PoissonDiskSampler {
   public:
    /// Copies the library's table into `samples` and uploads it once into `samples_ndarray`.
    explicit PoissonDiskSampler(const ti::Runtime& runtime);

    /// 53770 points in [0, 1) x [0, 1), no two closer than 0.003534, first (0.5, 0.5), ordered
    /// as grown outward from the centre.
    std::vector<glm::vec2> samples;
    /// Device copy: f32 [53770] x [2], host-visible.
    ti::NdArray<float> samples_ndarray;
    /// Scratch of the sampling kernels, which keep table order: a mark per point, then a count
    /// per block of 256 points.
    ti::NdArray<int> sample_scratch;
  };

  /// Borrows the world's runtime, uploads the table and loads the shape-sampling module.
  explicit BodyBuilder(ti::Runtime& runtime);
  BodyBuilder(const BodyBuilder&) = delete;
  BodyBuilder& operator=(const BodyBuilder&) = delete;
  virtual ~BodyBuilder();

  /// True when the module, its five kernels and the device table all exist.
  bool IsUsable() const;

  /// Gives the body fresh staging arrays and launches the sampling kernel of its shape, with the
  /// shape's lengths divided by `world_scale` (the world units the table spans, `TableScale`).
  /// The selected points keep the table's spacing times `world_scale` and are centred on the
  /// body's origin. A shape reaching farther than 0.5 * world_scale from its origin is sampled
  /// from copies of the table laid side by side around the centre one; the staging arrays then
  /// hold up to `max_particles` + 1 points (a count above `max_particles` tells the add path the
  /// body does not fit). A body without a shape, with a shape of an unknown kind, or needing more
  /// than `kMaxTableCopies` copies stages a count of 0 (the last with a warning).
  void InitializeBody(const std::shared_ptr<Body>& body, float world_scale,
                      int max_particles = kMaxParticlesPerBody);
  /// Gives the body fresh staging arrays holding `custom_positions` and their count. More than
  /// 53770 positions: the position write is refused (the runtime's last error records it) while
  /// the count is still written; the world refuses such bodies before they get here.
  void InitializeCustomBody(const std::shared_ptr<Body>& body);
  /// As `InitializeCustomBody`, and stages `mesh_indices` as rows of three (triangle t in row t)
  /// in an array of as many rows as there are indices; sets `is_mesh`.
  void InitializeMeshBody(const std::shared_ptr<Body>& body);

 protected:
  PoissonDiskSampler& GetPoissonSampler() { return *sampler; }
  /// Replaces the body's four staging arrays (freeing what it held) with host-visible ones:
  /// local positions f32 [53770] x [2], count i32 [1], lifetimes i32 [53770], triangles
  /// i32 [1] x [3]; contents undefined.
  void AllocateBuffers(std::shared_ptr<Body> body);
  /// The same with `rows` rows of positions and lifetimes.
  void AllocateBuffers(Body& body, uint32_t rows);

 private:
  /// Writes `custom_positions` and their count into the staging arrays.
  void StagePositions(Body& body);

  ti::Runtime runtime;  ///< the world's runtime, borrowed: it survives moves of the world
  KernelModule module;
  std::unique_ptr<PoissonDiskSampler> sampler;
  Kernel generate_box, generate_circle, generate_ellipse, generate_capsule, generate_mesh;
};

}  // namespace plumo
