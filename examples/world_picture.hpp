#pragma once

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <plumo/plumo.hpp>

#include "canvas.hpp"
#include "particle_frame.hpp"
#include "splat_surface.hpp"

namespace demo {

/// A mesh body drawn as its triangles: the body id and three vertex indices per triangle. Mesh
/// particles take consecutive particle ids in vertex order, so a vertex is found by its id.
struct Wireframe {
  int body_id = -1;
  std::vector<int> triangles;
};

/// Colour of each material's surface.
Rgb MaterialColor(plumo::MaterialType type);

/// The outline of a shape placed by a pose, as a closed ring of world positions.
std::vector<glm::vec2> ShapeOutline(const plumo::Shape& shape, const plumo::Kinematics& pose);

/// Draws one frame of a world with world query enabled: the collider cells the solver sees
/// (read from the host-mapped fine collider grid), the material of every particle body as a
/// smooth surface splatted from the host mirrors (`SplatSurface`) in its material's colour, mesh
/// bodies as their triangles, each collider's and trigger's outline from its shape, and on request
/// the particles themselves.
class WorldPicture {
 public:
  /// `body_materials` maps body ids to their material; particles of other bodies are drawn grey.
  WorldPicture(plumo::World& world, std::unordered_map<int, plumo::MaterialType> body_materials);

  /// Mesh bodies, drawn as their triangles instead of a surface.
  void SetWireframes(std::vector<Wireframe> wireframes) { wireframes_ = std::move(wireframes); }
  /// Replaces the body-id-to-material map (bodies appear and go while the world steps).
  void SetBodyMaterials(std::unordered_map<int, plumo::MaterialType> body_materials) {
    body_materials_ = std::move(body_materials);
  }

  /// Particles drawn as dots over the surfaces.
  void SetShowParticles(bool show) { show_particles_ = show; }

  void Draw(Canvas& canvas);

 private:
  void DrawParticles(Canvas& canvas, int dot_size);
  void DrawSurfaces(Canvas& canvas);
  void DrawMeshes(Canvas& canvas);
  /// The material of the body owning a particle slot of this frame, if known.
  std::optional<plumo::MaterialType> MaterialOfSlot(size_t slot) const;
  void DrawColliderCells(Canvas& canvas);
  void DrawColliderOutlines(Canvas& canvas);
  void DrawTriggerOutlines(Canvas& canvas);
  /// The constraints as the world exports them (with constraints and debug output enabled).
  void DrawConstraints(Canvas& canvas);

  plumo::World& world_;
  std::unordered_map<int, plumo::MaterialType> body_materials_;
  std::vector<int> collider_cells_;
  std::vector<Wireframe> wireframes_;
  bool show_particles_ = false;
  ParticleFrame particles_;  // read once per picture
  std::optional<SplatSurface> surface_;
  glm::ivec2 surface_canvas_{0, 0};
  float surface_spacing_ = 0.0f;
  glm::vec2 surface_low_{0.0f, 0.0f};
  ti::NdArray<float> constraint_lines_;  // host-visible, one row of two points per line
  std::vector<float> constraint_host_;
};

}  // namespace demo
