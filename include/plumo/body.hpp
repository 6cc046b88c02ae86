#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <taichi/cpp/taichi.hpp>

#include "plumo/export.h"
#include "plumo/kinematics.hpp"
#include "plumo/material.hpp"
#include "plumo/object.hpp"
#include "plumo/shapes.hpp"

namespace plumo {

class World;
class WorldLink;
class Body;
class BodyEmitter;
struct BodyAccess;

/// A non-owning address of a body; null means no body. It dangles once the last shared pointer to
/// the body is gone, and nothing detects that.
struct BodyHandle {
  Body* body = nullptr;  ///< the body, or null

  Body* operator->() const { return body; }
  explicit operator bool() const { return body != nullptr; }
};

/// The address of a body emitter; null means no emitter. A handle the world hands out shares the
/// emitter with the world, so it never dangles: once the world is destroyed the handle still names
/// the emitter, now detached (`GetWorld()` is null) and emitting nothing.
struct BodyEmitterHandle {
  BodyEmitter* emitter = nullptr;  ///< the emitter, or null
  std::shared_ptr<BodyEmitter>
      owner;  ///< keeps `emitter` alive; empty for an emitter no world made

  BodyEmitter* operator->() const { return emitter; }
  explicit operator bool() const { return emitter != nullptr; }
};

/// A body's row of the per-body device arrays as the host last wrote it, mobility aside (the
/// device also changes that one). The substeps take these values as arguments, instead of loading
/// them for every particle, while all bodies have the same.
struct BodyDeviceRow {
  int32_t material = 0;  ///< `MaterialType`
  float p_mass = 0.0f;   ///< particle mass: density x particle area, 1e20 for a static body
  float p_vol = 0.0f;    ///< particle area
  float E = 0.0f;        ///< Young's modulus as the device holds it
  float nu = 0.0f;
  int32_t is_mesh = 0;
};

/// The host-side record of one soft body. Its particles live in the world's device arrays, tagged
/// with `id`; the record does not follow them once they are added. Bodies are made only by their
/// world (and its emitters) and shared through `std::shared_ptr<Body>`. A body follows its world
/// when the world is moved; once the world is destroyed its methods change nothing and launch
/// nothing. Single-threaded: never use a body concurrently with a step of its world.
class PLUMO_API Body : public Object {
 public:
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  virtual ~Body();

  int GetBodyId() const { return id; }
  /// The tag given at creation; later tag changes reach the particles only.
  int GetTag() const { return tag; }
  /// The world the body belongs to now; null for a body no world made or whose world is gone.
  World* GetWorld() const;
  BodyHandle GetHandle() { return BodyHandle{this}; }

  /// Sets `kinematics.center`. It places the body when its particles are added; afterwards it
  /// changes nothing on the device. A non-finite center is refused with a warning.
  void SetCenter(glm::vec2 center);
  /// Adds dv to every particle of the body now (together with any pending linear impulse) and
  /// waits for the device. A body whose particles are not on the device is left alone and the
  /// change is not remembered. A dv that is not finite, or above 1e10 per second on an axis, is
  /// ignored, as are the same in the calls below.
  void AddLinearVelocity(glm::vec2 dv);
  /// Adds a spin of dw about the centroid of the body's particles now (together with any pending
  /// angular impulse) and waits for the device; same rules as `AddLinearVelocity`.
  void AddAngularVelocity(float dw);
  /// Makes `velocity` the body's linear velocity: stored in `kinematics` (used when the particles
  /// are added), and for a body already on the device every particle is shifted by the same amount
  /// so that their mean velocity becomes `velocity`; their relative motion is kept. Reads the
  /// particles back, so it waits for the device twice. Pending impulses stay pending.
  void SetLinearVelocity(glm::vec2 velocity);
  /// Makes `angular_velocity` the body's spin about the centroid of its particles: stored in
  /// `kinematics`, and for a body on the device the least-squares spin of its particles is measured
  /// and corrected by the difference. A body of one particle, or of coincident particles, has no
  /// spin to set. Same waits as `SetLinearVelocity`.
  void SetAngularVelocity(float angular_velocity);

  // Fields, in layout order. The world and its body subsystems read and write them directly.
  int32_t id = 0;                ///< row of the body in every per-body device array
  int32_t tag = 0;               ///< creation tag, copied into `particle_tag` at add time
  Material material;             ///< current material
  Kinematics kinematics;         ///< pose, velocities and mobility at creation
  std::unique_ptr<Shape> shape;  ///< owned clone of the creation shape; empty when custom
  std::shared_ptr<const WorldLink>
      world_link;  ///< leads to the owning world; empty for a body no world made
  bool has_pending_linear_impulse = false;
  bool has_pending_angular_impulse = false;
  glm::vec2 delta_linear_velocity{0.0f, 0.0f};  ///< velocity change not yet applied
  float delta_angular_velocity = 0.0f;          ///< spin change not yet applied
  bool has_pending_material = false;
  Material pending_material;
  bool has_pending_mobility = false;
  Mobility pending_mobility = Mobility::Static;
  bool has_pending_tag = false;
  int32_t pending_tag = 0;
  ti::NdArray<float> new_particle_local_x;  ///< staged local positions; empty until sampled
  ti::NdArray<int> new_particle_count;      ///< staged particle count; empty until sampled
  ti::NdArray<int> new_particle_lifetime;   ///< staged lifetimes; empty until sampled
  ti::NdArray<int> new_element_indices;  ///< staged triangles of a mesh body; empty until sampled
  int32_t particle_count = 0;            ///< particles the add path found staged
  bool is_mesh = false;                  ///< the body carries triangle elements
  float creation_scale = 1.0f;           ///< stored for callers; the library never reads it
  bool is_custom = false;                ///< particles given point by point (custom and mesh)
  std::vector<glm::vec2> custom_positions;  ///< explicit local positions, or the mesh vertices
  std::vector<int> mesh_indices;            ///< three vertex indices per triangle
  BodyDeviceRow device_row;                 ///< the body's device row as the host last wrote it

 protected:
  Body() = default;

 private:
  friend class WorldImpl;
  friend struct BodyAccess;  // the library's internals and its tests make bodies through it

  /// The only way to make a body: one allocation holds the body and its reference count.
  static std::shared_ptr<Body> create_shared();
  /// Launches one velocity change of the body's particles through its world, carrying dv and dw
  /// instead of the pending deltas, which are restored afterwards.
  void LaunchVelocityChange(glm::vec2 dv, float dw);
};

}  // namespace plumo
