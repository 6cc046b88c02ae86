// Friction of a static collider on a block that rests on it: a sliding block is slowed by the
// floor's friction coefficient only, and a block at rest on a tilted rough floor stays put.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "plumo/plumo.hpp"
#include "body_placement.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

using testing::At;

constexpr float kFrame = 1.0f / 60.0f;

struct Motion {
  glm::vec2 mean_position{0.0f};
  glm::vec2 mean_velocity{0.0f};
};

Motion Measure(const World& world) {
  const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
  const std::vector<glm::vec2> v = world.GetParticleVelocityHostBuffer();
  Motion m;
  for (size_t i = 0; i < x.size(); ++i) {
    m.mean_position += x[i] / float(x.size());
    m.mean_velocity += v[i] / float(x.size());
  }
  return m;
}

// A floor slab whose top face passes through (0.5, 0.3), tilted by `tilt` radians, and an elastic
// block resting on it with its own velocity `v0` along the face.
struct Slope {
  float friction;
  float tilt;
  float v0;
};

World* MakeSlope(World& world, const Slope& s) {
  const glm::vec2 along(std::cos(s.tilt), std::sin(s.tilt));
  const glm::vec2 up(-along.y, along.x);
  const glm::vec2 top(0.5f, 0.3f);
  world.CreateCollider(Kinematics(top - 0.1f * up, s.tilt, glm::vec2(0.0f), 0.0f, Mobility::Static),
                       BoxShape({0.45f, 0.1f}),
                       CollisionParameter(CollisionType::Separate, s.friction, 0.0f));
  const float dx = world.GetWorldConfig().dx;
  world.CreateBody(Material(MaterialType::Elastic, 1000.0f, 0.05f, 0.3f),
                   Kinematics(top - 0.15f * along + (0.04f + 0.5f * dx) * up, s.tilt, s.v0 * along,
                              0.0f, Mobility::Dynamic),
                   BoxShape({0.08f, 0.04f}), 0);
  return &world;
}

float Along(glm::vec2 v, float tilt) { return v.x * std::cos(tilt) + v.y * std::sin(tilt); }

WorldConfig SlopeConfig() {
  return testing::TinyWorld().Grid(48).Particles(2000).Elements(2).Substep(1e-3f).Query();
}

// Speed along a level floor. The rule removes the fraction min(friction, 1) of a contact node's
// tangential velocity in every substep where the node presses into the collider, which a resting
// block's floor nodes do in every substep (gravity adds -g dt of normal velocity): the block is
// slowed by a factor per substep, not by a fixed deceleration of friction times g. Measured, from
// 0.5: friction 0 keeps 0.500 for good, 0.05 gives 0.12 after 10 frames and 0.02 after 22, 0.2
// gives 0.003 after 7 frames.
TEST(FloorFriction, ASlidingBlockIsSlowedByTheFloorsFrictionOnly) {
  std::vector<float> speed;  // after 10 frames, per friction coefficient
  for (const float friction : {0.0f, 0.05f, 0.2f}) {
    World world(testing::TestRuntime(), false, SlopeConfig());
    MakeSlope(world, {friction, 0.0f, 0.5f});
    for (int frame = 0; frame < 10; ++frame) world.Step(kFrame);
    speed.push_back(Measure(world).mean_velocity.x);
  }
  EXPECT_NEAR(speed[0], 0.5f, 0.005f);  // no friction: nothing else slows it
  EXPECT_LT(speed[1], 0.25f);
  EXPECT_GT(speed[1], 0.05f);
  EXPECT_LT(speed[2], 0.02f);
  EXPECT_GE(speed[2], -0.005f);  // stopped, not pushed back
}

// A block set down at rest on a floor tilted by 0.3 rad (tan 0.31) for 0.5 s: a coefficient of
// 1 or more holds it (measured 0.0006 of drift, less than a thirtieth of a cell, from the
// settling), 0.9 lets it creep (0.003) and 0 lets it slide (0.16 in 1 s).
TEST(FloorFriction, ABlockAtRestOnATiltedRoughFloorStaysAtRest) {
  const float tilt = 0.3f;
  std::vector<float> moved;
  for (const float friction : {0.0f, 0.9f, 1.0f, 3.0f}) {
    World world(testing::TestRuntime(), false, SlopeConfig());
    MakeSlope(world, {friction, tilt, 0.0f});
    world.Step(kFrame);
    const Motion start = Measure(world);
    for (int frame = 0; frame < 30; ++frame) world.Step(kFrame);
    moved.push_back(glm::length(Measure(world).mean_position - start.mean_position));
  }
  const float dx = 1.0f / 48.0f;
  EXPECT_GT(moved[0], 2.0f * dx);
  EXPECT_GT(moved[1], 2.0f * moved[2]);
  EXPECT_LT(moved[2], 0.05f * dx);
  EXPECT_LT(moved[3], 0.05f * dx);
}

}  // namespace
}  // namespace plumo
