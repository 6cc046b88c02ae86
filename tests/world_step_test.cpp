// The frame: substep count, the substep clamp, argument filling and the host mirrors.
#include <gtest/gtest.h>

#include "particle_setup.hpp"
#include "plumo/world.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::ReadBack;
using testing::TestRuntime;

WorldConfig FreeFallConfig() {
  return testing::TinyWorld().Grid(32).SuperSampling(2).Particles(8).Bodies(2).Triggers(2).Elements(
      2);
}

// A lone particle far from everything gains exactly g * substep_dt per substep, so its velocity
// counts the substeps and tells which substep time the kernels received.
class FreeFall : public testing::WorldTest {
 protected:
  FreeFall() : WorldTest(FreeFallConfig()) {}
  void SetUp() override { testing::PlaceParticles(world, {{0.5f, 0.5f}}); }
  float VelocityY() { return ReadBack(world.Runtime(), state.particle_v)[1]; }
  float PositionY() { return ReadBack(world.Runtime(), state.particle_x)[1]; }
};

TEST_F(FreeFall, SixtiethOfASecondRuns166SubstepsOfTheConfiguredLength) {
  world.Step(1.0f / 60.0f);
  EXPECT_NEAR(VelocityY(), -9.8f * 1e-4f * 166, 2e-5f);
  EXPECT_EQ(world.GetWorldConfig().substep_dt, 1e-4f);
  EXPECT_EQ(world.GetFrame(), 1);
  EXPECT_LT(PositionY(), 0.5f);
}

// A frame shorter than the substep runs one substep of its own length; the configured substep
// stays, so the frames after it run at that length again. From the substep on, whole substeps.
TEST_F(FreeFall, ShortFramesRunOneSubstepOfTheirOwnLength) {
  struct Case {
    float dt;
    int substeps;
    float substep_dt;
  };
  for (const Case& c : {Case{5e-5f, 1, 5e-5f}, Case{1e-4f, 1, 1e-4f}, Case{1.9e-4f, 1, 1e-4f},
                        Case{2e-4f, 2, 1e-4f}}) {
    SCOPED_TRACE(c.dt);
    const float before = VelocityY();
    world.Step(c.dt);
    EXPECT_EQ(world.GetLastFrameSubsteps().count, c.substeps);
    EXPECT_EQ(world.GetLastFrameSubsteps().substep_dt, c.substep_dt);
    EXPECT_NEAR(VelocityY() - before, -9.8f * c.substep_dt * c.substeps, 1e-7f);
    EXPECT_EQ(world.GetWorldConfig().substep_dt, 1e-4f);
  }
  const float before = VelocityY();
  world.Step(1e-3f);  // ten substeps of the configured length
  EXPECT_NEAR(VelocityY() - before, -9.8f * 1e-3f, 1e-6f);
}

// A paused frame (dt 0 or below) runs nothing, keeps every setting and does not count as a frame;
// the frames after it move as if it never happened.
TEST_F(FreeFall, PausedFramesRunNothing) {
  for (float dt : {0.0f, -1.0f / 60.0f, -0.0f}) {
    world.Step(dt);
    EXPECT_EQ(world.GetWorldConfig().substep_dt, 1e-4f);
    EXPECT_EQ(world.GetFrame(), 0);
    EXPECT_EQ(VelocityY(), 0.0f);
    EXPECT_EQ(PositionY(), 0.5f);
  }
  world.Step(2e-3f);
  EXPECT_NEAR(VelocityY(), -9.8f * 2e-3f, 1e-6f);
  EXPECT_EQ(world.GetFrame(), 1);
}

TEST_F(FreeFall, ArgumentsAreRefilledEveryFrame) {
  world.SetGravity({0.0f, -1.0f});
  world.Step(1e-3f);  // ten substeps
  world.SetGravity({2.0f, 0.0f});
  world.Step(1e-3f);
  const std::vector<float> v = ReadBack(world.Runtime(), state.particle_v);
  EXPECT_NEAR(v[0], 2.0f * 1e-3f, 1e-6f);
  EXPECT_NEAR(v[1], -1.0f * 1e-3f, 1e-6f);
}

TEST_F(FreeFall, WorldQueryOffLeavesTheMirrorsUntouched) {
  world.Step(1e-3f);
  world.Step(1e-3f);
  EXPECT_TRUE(world.GetParticlePositionHostBuffer().empty());
  EXPECT_TRUE(world.GetParticleVelocityHostBuffer().empty());
  EXPECT_TRUE(world.GetParticleIdHostBuffer().empty());
  EXPECT_EQ(world.GetFrame(), 2);
}

TEST_F(FreeFall, WorldQueryOnMirrorsTheLiveParticles) {
  world.SetWorldQueryEnabled(true);
  world.Step(1e-3f);
  const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
  const std::vector<glm::vec2> v = world.GetParticleVelocityHostBuffer();
  ASSERT_EQ(x.size(), 1u);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(x[0].y, PositionY());
  EXPECT_EQ(v[0].y, VelocityY());
  EXPECT_EQ(world.GetParticleTagHostBuffer().size(), 1u);
  world.SetWorldQueryEnabled(false);
  world.Step(1e-3f);
  EXPECT_EQ(world.GetParticlePositionHostBuffer()[0].y, x[0].y);  // kept from the last refresh
}

TEST(WorldStep, FirstStepInitialisesTheWorld) {
  World world(TestRuntime(), false, FreeFallConfig());
  EXPECT_FALSE(world.IsInitialized());
  world.Step(1e-3f);
  EXPECT_TRUE(world.IsInitialized());
  EXPECT_EQ(world.GetFrame(), 1);
}

TEST(WorldStep, PendingOffsetIsAppliedByTheNextStep) {
  World world(TestRuntime(), false, FreeFallConfig());
  world.SetWorldOffset({0.25f, -0.5f});
  EXPECT_EQ(world.GetWorldOffset(), glm::vec2(0.0f, 0.0f));
  testing::StepWithoutSubsteps(world);
  EXPECT_EQ(world.GetWorldOffset(), glm::vec2(0.25f, -0.5f));
}

}  // namespace
}  // namespace plumo
