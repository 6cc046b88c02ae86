// The fused particle pass (gather, advection and collider forces in one launch) against the three
// separate passes it replaces in substeps without constraints.
#include <gtest/gtest.h>

#include <vector>

#include "plumo/plumo.hpp"
#include "body_placement.hpp"
#include "test_runtime.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;

WorldConfig SmallWalledConfig() {
  WorldConfig c;
  c.n_grid = glm::ivec2(32, 32);
  c.max_n_particles = 3000;
  c.max_n_bodies = 8;
  c.max_n_triggers = 2;
  c.max_n_elements = 2;
  c.substep_dt = 2e-3f;
  c.enable_debug = false;
  c.enable_world_query = true;  // the host mirrors hold every particle after each frame
  return c;
}

// A row of `count` particles from `x0`, 0.1 apart (3.2 cells of the 32-cell grid), at height y,
// as local positions around (0, 0) of a body placed at the world origin.
std::vector<glm::vec2> Row(float x0, float y, int count) {
  std::vector<glm::vec2> row;
  for (int i = 0; i < count; ++i) row.push_back({x0 + 0.1f * static_cast<float>(i), y});
  return row;
}

// Fluid, elastic and sand particles falling onto a static obstacle and the floor, beside a static
// body: every branch of the three passes (frozen bodies, penalty forces from the fine distance
// field, stencils near the walls) is taken. No moving collider: its rasterisation differs from run
// to run in the last bits, whatever the particle passes. The particles stay more than
// three cells apart sideways, so no grid node ever receives more than two particles' shares: the
// order of the float atomic adds in the scatter then cannot change a sum (a + b == b + a), and
// both paths must agree bit for bit.
void FillScene(World& world) {
  world.CreateCollider(At({0.5f, 0.35f}, Mobility::Static), BoxShape({0.12f, 0.05f}),
                       CollisionParameter(CollisionType::Separate));
  const Kinematics origin = At({0.0f, 0.0f});
  world.CreateCustomBody(Material(MaterialType::Fluid, 1000.0f, 0.05f, 0.2f), origin,
                         Row(0.12f, 0.6f, 3), 0);
  world.CreateCustomBody(Material(MaterialType::Elastic, 1000.0f, 0.05f, 0.2f), origin,
                         Row(0.42f, 0.5f, 3), 0);
  world.CreateCustomBody(Material(MaterialType::Sand, 1000.0f, 0.05f, 0.3f), origin,
                         Row(0.72f, 0.7f, 2), 0);
  world.CreateCustomBody(Material(MaterialType::Elastic, 1000.0f, 0.05f, 0.2f),
                         At({0.0f, 0.0f}, Mobility::Static), Row(0.92f, 0.2f, 1), 0);
}

TEST(FusedParticlePass, GivesTheSameParticlesAsTheSeparatePasses) {
  World fused(testing::TestRuntime(), false, SmallWalledConfig());
  World separate(testing::TestRuntime(), false, SmallWalledConfig());
  WorldAccess::UseSeparateParticlePasses(separate, true);
  FillScene(fused);
  FillScene(separate);
  std::vector<glm::vec2> start;
  for (int frame = 0; frame < 40; ++frame) {
    fused.Step(1.0f / 60.0f);
    separate.Step(1.0f / 60.0f);
    const std::vector<glm::vec2> x = fused.GetParticlePositionHostBuffer();
    const std::vector<glm::vec2> v = fused.GetParticleVelocityHostBuffer();
    const std::vector<glm::vec2> x_ref = separate.GetParticlePositionHostBuffer();
    const std::vector<glm::vec2> v_ref = separate.GetParticleVelocityHostBuffer();
    ASSERT_EQ(x.size(), 9u);
    ASSERT_EQ(x_ref.size(), 9u);
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_EQ(x[i], x_ref[i]) << "particle " << i << " at frame " << frame;
      ASSERT_EQ(v[i], v_ref[i]) << "particle " << i << " at frame " << frame;
    }
    if (frame == 0) start = x;
  }
  // The scene moved: the comparison covered falling and colliding particles.
  const std::vector<glm::vec2> end = fused.GetParticlePositionHostBuffer();
  int moved = 0;
  for (size_t i = 0; i < end.size(); ++i) moved += glm::distance(end[i], start[i]) > 0.05f;
  EXPECT_EQ(moved, 8);  // all but the static one
}

TEST(FusedParticlePass, RunsInPlaceOfTheThreePassesOnlyWhenNoConstraintPassComesBetween) {
  World world(testing::TestRuntime(), false, SmallWalledConfig());
  WorldState& state = WorldAccess::State(world);
  World reference(testing::TestRuntime(), false, SmallWalledConfig());
  WorldAccess::UseSeparateParticlePasses(reference, true);
  for (World* w : {&world, &reference}) {
    FillScene(*w);
    w->Step(1.0f / 60.0f);  // 8 substeps
  }
  EXPECT_EQ(state.kernels.g2p_advection_collision.Launches(), 8u);
  EXPECT_EQ(state.kernels.g2p.Launches() + state.kernels.advection.Launches() +
                state.kernels.collision_handling.Launches(),
            0u);
  EXPECT_EQ(WorldAccess::State(reference).kernels.g2p_advection_collision.Launches(), 0u);
  EXPECT_EQ(WorldAccess::State(reference).kernels.g2p.Launches(), 8u);
  EXPECT_EQ(WorldAccess::State(reference).kernels.advection.Launches(), 8u);
  EXPECT_EQ(WorldAccess::State(reference).kernels.collision_handling.Launches(), 8u);
}

}  // namespace
}  // namespace plumo
