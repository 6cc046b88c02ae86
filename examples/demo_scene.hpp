#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <plumo/plumo.hpp>

#include "world_picture.hpp"

namespace demo {

/// A push over a disk during one frame.
struct Blast {
  float time;  ///< start of the frame it acts in
  glm::vec2 center;
  float radius;
};

/// The demo's playground in a 1 x 1 world: water, an elastic ball, a snow clump and sand falling
/// onto a ramp, a circle, a capsule and a polygon, with a paddle sweeping along the floor, a rope
/// swinging from a fixed point, a fountain whose drops vanish in flight, a soft crate made of
/// triangles, and a blast under the water partway through; two triggers watch the floor under the
/// ramp and the gap right of the circle.
class DemoScene {
 public:
  /// The world settings the scene is tuned for.
  static plumo::WorldConfig Config();

  /// Records the bodies and colliders in `world`; the first step adds them.
  explicit DemoScene(plumo::World& world);

  /// Steers the paddle for the frame that starts at `time`: it sweeps left and right with the
  /// velocity that brings it to its path position at the end of the frame. Sets off the blast in
  /// its frame.
  void BeforeStep(float time, float dt);

  /// The mesh bodies, to be drawn as triangles.
  const std::vector<Wireframe>& Wireframes() const { return wireframes_; }
  /// The blast the scene sets off.
  const Blast& GetBlast() const { return blast_; }

  /// Material of every body, by body id, the fountain's live drops included.
  std::unordered_map<int, plumo::MaterialType> BodyMaterials() const;

  /// The floor sensor after the last step: whether material is in it, and how many particles of
  /// how many bodies.
  std::string DescribeSensor();

 private:
  void AddObstacles();
  void AddBodies();
  void AddSoftCrate();
  void AddRope();
  void AddFountain();
  void AddTriggers();

  plumo::World& world_;
  std::vector<std::shared_ptr<plumo::Body>> bodies_;
  plumo::ColliderHandle paddle_;
  plumo::TriggerHandle sensor_;  ///< a trigger over the floor's left half
  std::vector<Wireframe> wireframes_;
  Blast blast_;
  bool blasted_ = false;
  plumo::BodyEmitterHandle fountain_;
};

}  // namespace demo
