#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include <plumo/plumo.hpp>

#include "canvas.hpp"

namespace demo {

/// A mesh body drawn as its triangles: the body id and three vertex indices per triangle. Mesh
/// particles take consecutive particle ids in vertex order, so a vertex is found by its id.
struct Wireframe {
  int body_id = -1;
  std::vector<int> triangles;
};

/// Colour of a particle of each material.
Rgb MaterialColor(plumo::MaterialType type);

/// The outline of a shape placed by a pose, as a closed ring of world positions.
std::vector<glm::vec2> ShapeOutline(const plumo::Shape& shape, const plumo::Kinematics& pose);

/// Draws one frame of a world with world query enabled: the collider cells the solver sees
/// (read from the host-mapped fine collider grid), each collider's and trigger's outline from its
/// shape, and the particles from the host mirrors, coloured by the material of their body.
class WorldPicture {
 public:
  /// `body_materials` maps body ids to their material; particles of other bodies are drawn grey.
  WorldPicture(plumo::World& world, std::unordered_map<int, plumo::MaterialType> body_materials);

  /// Mesh bodies whose triangles are drawn over their particles.
  void SetWireframes(std::vector<Wireframe> wireframes) { wireframes_ = std::move(wireframes); }
  /// Replaces the body-id-to-material map (bodies appear and go while the world steps).
  void SetBodyMaterials(std::unordered_map<int, plumo::MaterialType> body_materials) {
    body_materials_ = std::move(body_materials);
  }

  void Draw(Canvas& canvas);

 private:
  void DrawParticles(Canvas& canvas, int dot_size);
  void DrawColliderCells(Canvas& canvas);
  void DrawColliderOutlines(Canvas& canvas);
  void DrawTriggerOutlines(Canvas& canvas);
  void DrawWireframes(Canvas& canvas);
  /// The constraints as the world exports them (with constraints and debug output enabled).
  void DrawConstraints(Canvas& canvas);

  plumo::World& world_;
  std::unordered_map<int, plumo::MaterialType> body_materials_;
  std::vector<int> collider_cells_;
  std::vector<Wireframe> wireframes_;
  ti::NdArray<float> constraint_lines_;  // host-visible, one row of two points per line
  std::vector<float> constraint_host_;
};

}  // namespace demo
