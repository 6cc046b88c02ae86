// Bodies poured into a walled world land on the floor and on an obstacle, stay inside the domain
// and come to rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cmath>

#include "plumo/plumo.hpp"
#include "body_placement.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

using testing::At;

WorldConfig WalledConfig() {
  return testing::TinyWorld()
      .Grid(32)
      .Particles(4000)
      .Triggers(2)
      .Elements(2)
      .Substep(2e-3f)
      .Walls();
}

struct Frame {
  float kinetic_energy = 0.0f;
  float lowest = 1e30f;
  glm::vec2 low{1e30f}, high{-1e30f};
  bool finite = true;
};

Frame Measure(const World& world) {
  Frame f;
  const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
  const std::vector<glm::vec2> v = world.GetParticleVelocityHostBuffer();
  for (size_t i = 0; i < x.size(); ++i) {
    f.finite = f.finite && std::isfinite(x[i].x) && std::isfinite(x[i].y) &&
               std::isfinite(v[i].x) && std::isfinite(v[i].y);
    f.kinetic_energy += 0.5f * glm::dot(v[i], v[i]);
    f.low = glm::min(f.low, x[i]);
    f.high = glm::max(f.high, x[i]);
  }
  return f;
}

TEST(ContactRest, PouredBodiesSettleOnTheFloorAndTheObstacleInsideTheDomain) {
  World world(testing::TestRuntime(), false, WalledConfig());
  const float dx = world.GetWorldConfig().dx;
  world.CreateCollider(Kinematics({0.7f, 0.3f}, 0.0f, glm::vec2(0.0f), 0.0f, Mobility::Static),
                       BoxShape({0.08f, 0.08f}), CollisionParameter(CollisionType::Sticky));
  world.CreateBody(Material(MaterialType::Fluid, 1000.0f, 0.05f, 0.2f), At({0.3f, 0.6f}),
                   BoxShape({0.12f, 0.1f}), 0);
  std::shared_ptr<Body> sand = world.CreateBody(Material(MaterialType::Sand, 1000.0f, 0.05f, 0.3f),
                                                At({0.7f, 0.7f}), CircleShape(0.08f), 0);
  const int frames = 300;
  float peak = 0.0f, late = 0.0f;
  for (int frame = 0; frame < frames; ++frame) {
    const bool sampled = frame % 5 == 0 || frame >= frames - 30;
    world.SetWorldQueryEnabled(sampled);  // host copies only on the frames that are measured
    world.Step(1.0f / 60.0f);
    if (!sampled) continue;
    const Frame f = Measure(world);
    ASSERT_TRUE(f.finite) << "frame " << frame;
    // The floor wall reaches 3 dx above the domain's bottom; nothing may sink through it.
    ASSERT_GT(f.low.y, 1.5f * dx) << "frame " << frame;
    ASSERT_GT(f.low.x, 0.0f);
    ASSERT_LT(f.high.x, 1.0f);
    ASSERT_LT(f.high.y, 1.0f);
    peak = std::max(peak, f.kinetic_energy);
    if (frame >= frames - 30) late = std::max(late, f.kinetic_energy);
  }
  ASSERT_GT(world.GetCurrentParticleCount(), 100);
  EXPECT_GT(peak, 0.0f);
  EXPECT_LT(late, 0.05f * peak) << "peak " << peak << ", last frames " << late;
  // A pile of the sand, a tenth of it or more, rests on the obstacle's top (y = 0.38), above the
  // floor layer.
  const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
  const auto on_obstacle = std::count_if(x.begin(), x.end(), [](glm::vec2 p) {
    return p.x > 0.64f && p.x < 0.76f && p.y > 0.38f && p.y < 0.5f;
  });
  EXPECT_GE(on_obstacle, sand->particle_count / 10) << "of " << sand->particle_count;
}

}  // namespace
}  // namespace plumo
