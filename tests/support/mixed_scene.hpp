#pragma once

// A small scene with every kind of content a game gives a world, for the determinism and snapshot
// tests: the five materials, a static body, a mesh body, a rope of distance constraints, an emitter
// whose bodies expire (so compaction runs), static and moving colliders, two triggers and a force
// field. A 32 x 32 grid, soft materials and two substeps per frame keep 300 frames to seconds on a
// CPU device.
#include <cstdint>
#include <memory>
#include <vector>

#include "plumo/world.hpp"

namespace plumo::testing {

class MixedScene {
 public:
  static constexpr float kFrame = 1.0f / 60.0f;
  static WorldConfig Config();

  /// Records the content in `world`; the first step adds it.
  explicit MixedScene(World& world);
  /// The calls of frame `frame` (steers the paddle, sets off the force field), then the step.
  void StepFrame(int frame);

  ColliderHandle paddle;
  TriggerHandle sensor;
  BodyEmitterHandle fountain;
  std::vector<std::shared_ptr<Body>> bodies;

 private:
  World& world_;
};

/// A hash of every live particle row (position, velocity, C, F, Jp, body, tag, id, lifetime, flags)
/// and of the grids the next frame reads; waits for the device.
uint64_t HashWorld(World& world);

}  // namespace plumo::testing
