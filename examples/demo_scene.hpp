#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include <plumo/plumo.hpp>

namespace demo {

/// The demo's playground in a 1 x 1 world: water, an elastic ball, a snow clump and sand falling
/// onto a ramp, a circle, a capsule and a polygon, with a paddle sweeping along the floor, a rope
/// swinging from a fixed point and a fountain whose drops vanish in flight.
class DemoScene {
 public:
  /// The world settings the scene is tuned for.
  static plumo::WorldConfig Config();

  /// Records the bodies and colliders in `world`; the first step adds them.
  explicit DemoScene(plumo::World& world);

  /// Steers the paddle for the frame that starts at `time`: it sweeps left and right with the
  /// velocity that brings it to its path position at the end of the frame.
  void BeforeStep(float time, float dt);

  /// Material of every body, by body id, the fountain's live drops included.
  std::unordered_map<int, plumo::MaterialType> BodyMaterials() const;

 private:
  void AddObstacles();
  void AddBodies();
  void AddRope();
  void AddFountain();

  plumo::World& world_;
  std::vector<std::shared_ptr<plumo::Body>> bodies_;
  plumo::ColliderHandle paddle_;
  plumo::BodyEmitterHandle fountain_;
};

}  // namespace demo
