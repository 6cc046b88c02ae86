// Colliders thinner than a grid cell: a ledge that falls between two rows of grid nodes still stops
// a ball thrown at it, at any speed the grid's speed limit allows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plumo/plumo.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

struct LedgeCase {
  float thickness;  // metres
  float speed;      // downwards, metres per second
  float centre;     // in cells above a row of grid nodes
};

// Particles of the ball that ended below the ledge's underside after 0.1 s.
int ParticlesThrough(const LedgeCase& c) {
  World world(testing::TestRuntime(), false,
              testing::TinyWorld().Grid(128).Particles(512).Elements(2).Query());
  const float dx = world.GetWorldConfig().dx;
  const float ledge_y = 0.5f + c.centre * dx;
  world.CreateCollider(Kinematics({0.5f, ledge_y}, 0.0f, glm::vec2(0.0f), 0.0f, Mobility::Static),
                       BoxShape({0.3f, 0.5f * c.thickness}),
                       CollisionParameter(CollisionType::Separate, 0.0f, 0.0f));
  const float radius = 0.03f;
  world.CreateBody(Material(MaterialType::Elastic, 1000.0f, 0.1f, 0.3f),
                   Kinematics({0.5f, ledge_y + 0.5f * c.thickness + radius + 0.02f}, 0.0f,
                              {0.0f, -c.speed}, 0.0f, Mobility::Dynamic),
                   CircleShape(radius), 0);
  for (int frame = 0; frame < 6; ++frame) world.Step(1.0f / 60.0f);
  int through = 0;
  for (const glm::vec2& x : world.GetParticlePositionHostBuffer()) {
    through += x.y < ledge_y - 0.5f * c.thickness;
  }
  return through;
}

class ThinLedges : public ::testing::TestWithParam<LedgeCase> {};

// On a 128 x 128 grid a cell is 7.8 mm and the speed limit 19.5 m/s at the default substep. Each
// ledge lies between two rows of nodes, covering neither.
TEST_P(ThinLedges, StopABallAtEverySpeedTheGridAllows) {
  EXPECT_EQ(ParticlesThrough(GetParam()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ledges, ThinLedges,
    ::testing::Values(LedgeCase{0.006f, 12.0f, 0.5f}, LedgeCase{0.006f, 6.0f, 0.5f},
                      LedgeCase{0.003f, 12.0f, 0.5f}, LedgeCase{0.003f, 6.0f, 0.5f},
                      LedgeCase{0.006f, 12.0f, 0.4f}, LedgeCase{0.003f, 12.0f, 0.25f},
                      LedgeCase{0.003f, 6.0f, 0.8f}),
    [](const ::testing::TestParamInfo<LedgeCase>& info) {
      const LedgeCase& c = info.param;
      return std::to_string(int(c.thickness * 1000.0f + 0.5f)) + "mm_" +
             std::to_string(int(c.speed)) + "ms_" + std::to_string(int(c.centre * 100.0f)) +
             "pc_above_a_node_row";
    });

}  // namespace
}  // namespace plumo
