// The per-frame profile: phase times that add up to the frame's, and counts equal to the world's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "plumo/shapes.hpp"
#include "plumo/world.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/kernel_table.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using Clock = std::chrono::steady_clock;

// A substep time that divides frame times exactly.
constexpr float kSubstep = 1.0f / 4096.0f;

WorldConfig ProfiledConfig(bool query) {
  return testing::TinyWorld().Grid(32).Particles(8000).Walls().Query(query).Substep(kSubstep);
}

const Material kWater(MaterialType::Fluid, 1.0f, 2000.0f, 0.2f);

Kinematics At(glm::vec2 center) {
  return Kinematics(center, 0.0f, glm::vec2(0.0f), 0.0f, Mobility::Dynamic);
}

float PhaseSum(const WorldProfile& p, float PhaseTime::*time) {
  return p.update.*time + p.lifetime.*time + p.substeps.*time + p.read_back.*time + p.queries.*time;
}

struct TimingCase {
  bool query;
  bool device_times;
};

class ProfileTiming : public ::testing::TestWithParam<TimingCase> {};

// The phases follow each other without gaps, so they add up to the frame, and the frame's own
// clock covers the step and its queries as the caller's clock sees them.
TEST_P(ProfileTiming, PhasesAddUpToTheFrameAndTheFrameToTheCallersClock) {
  const TimingCase c = GetParam();
  World world(testing::TestRuntime(), true, ProfiledConfig(c.query));
  world.SetProfileDeviceTimes(c.device_times);
  world.CreateBody(kWater, At({0.5f, 0.5f}), BoxShape({0.1f, 0.1f}), 0);
  if (c.query) world.CreateTrigger(At({0.5f, 0.3f}), BoxShape({0.2f, 0.05f}));
  world.Step(8 * kSubstep);  // adds the body

  const Clock::time_point start = Clock::now();
  world.Step(8 * kSubstep);
  if (c.query) {
    EXPECT_EQ(world.GetProfile().queries.host_ms, 0.0f);  // none answered yet
    world.QueryNearestParticle({0.5f, 0.5f}, 0.1f);
    world.QueryParticlesInShape(CircleShape(0.1f), {0.5f, 0.5f}, 0.0f);
  }
  const float caller_ms = std::chrono::duration<float, std::milli>(Clock::now() - start).count();

  const WorldProfile p = world.GetProfile();
  EXPECT_EQ(p.device_timed, c.device_times);
  EXPECT_GT(p.substeps.host_ms, 0.0f);
  if (c.query) EXPECT_GT(p.queries.host_ms, 0.0f);
  EXPECT_NEAR(PhaseSum(p, &PhaseTime::host_ms), p.frame.host_ms, 0.1f * p.frame.host_ms);
  if (c.device_times) {
    EXPECT_NEAR(PhaseSum(p, &PhaseTime::device_ms), p.frame.device_ms, 0.1f * p.frame.device_ms);
    EXPECT_LE(p.frame.device_ms, caller_ms);
    EXPECT_GE(p.frame.device_ms, 0.9f * caller_ms);
    EXPECT_GE(p.substeps.device_ms, p.substeps.host_ms);
    EXPECT_LE(p.frame.host_ms, p.frame.device_ms);
  } else {
    EXPECT_LE(p.frame.host_ms, caller_ms);
    EXPECT_GE(p.frame.host_ms, 0.9f * caller_ms);
    EXPECT_EQ(p.frame.device_ms, 0.0f);
    EXPECT_EQ(p.substeps.device_ms, 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(QueryAndDeviceTimes, ProfileTiming,
                         ::testing::Values(TimingCase{false, false}, TimingCase{true, false},
                                           TimingCase{false, true}, TimingCase{true, true}),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                           return std::string(info.param.query ? "Query" : "NoQuery") +
                                  (info.param.device_times ? "DeviceTimed" : "HostTimed");
                         });

// Without device times, the substeps' device work is waited for by the read-back, not by the
// substeps; with them, by the substeps' own phase end.
TEST(Profile, DeviceTimesMoveTheSubstepsWaitIntoTheirPhase) {
  World world(testing::TestRuntime(), true, ProfiledConfig(true));
  world.CreateBody(kWater, At({0.5f, 0.5f}), BoxShape({0.15f, 0.15f}), 0);
  world.Step(kSubstep);
  world.Step(64 * kSubstep);
  const WorldProfile untimed = world.GetProfile();
  world.SetProfileDeviceTimes(true);
  world.Step(64 * kSubstep);
  const WorldProfile timed = world.GetProfile();
  EXPECT_GT(untimed.read_back.host_ms, untimed.substeps.host_ms);
  EXPECT_GT(timed.substeps.device_ms, timed.read_back.device_ms);
}

TEST(Profile, CountsAreTheWorldsAfterTheStep) {
  World world(testing::TestRuntime(), true, ProfiledConfig(true));
  EXPECT_EQ(world.GetProfile().frame.host_ms, 0.0f);  // before the first step
  EXPECT_EQ(world.GetProfile().collider_count, 0);
  auto a = world.CreateBody(kWater, At({0.3f, 0.5f}), BoxShape({0.05f, 0.05f}), 0);
  world.CreateBody(kWater, At({0.7f, 0.5f}), CircleShape(0.05f), 0);
  world.CreateCollider(At({0.5f, 0.2f}), BoxShape({0.1f, 0.02f}), CollisionParameter());
  world.CreateTrigger(At({0.5f, 0.8f}), CircleShape(0.05f));
  world.CreateTrigger(At({0.2f, 0.8f}), CircleShape(0.05f));

  struct Frame {
    int substeps;
    bool remove_first;
  };
  for (const Frame f : {Frame{3, false}, Frame{1, false}, Frame{2, true}, Frame{0, false}}) {
    if (f.remove_first) {
      world.RemoveBodyById(a->GetBodyId());
      world.RemoveTriggerById(1);
    }
    world.Step(f.substeps * kSubstep);
    const WorldProfile p = world.GetProfile();
    const WorldState& state = WorldAccess::State(world);
    EXPECT_EQ(p.substep_count, f.substeps);
    EXPECT_EQ(p.particle_count, world.GetCurrentParticleCount());
    EXPECT_EQ(p.particle_count, static_cast<int>(world.GetParticlePositionHostBuffer().size()));
    EXPECT_EQ(p.body_count, static_cast<int>(state.bodies.size()));
    EXPECT_EQ(p.collider_count, 5);  // four walls and the box
    EXPECT_EQ(p.trigger_count, f.remove_first || f.substeps == 0 ? 1 : 2);
  }
  EXPECT_EQ(world.GetProfile().body_count, 1);
  EXPECT_GT(world.GetProfile().particle_count, 0);
}

uint32_t DispatchesOf(const char* name) {
  for (const KernelEntry& entry : WorldKernelTable())
    if (std::strcmp(entry.name, name) == 0) return entry.signature->dispatches;
  ADD_FAILURE() << "no kernel " << name;
  return 0;
}

// On the reference path each substep launches its five passes once: the difference between a
// frame of seven substeps and one of two is five substeps' dispatches.
TEST(Profile, DispatchesCountEverySubstepsLaunches) {
  World world(testing::TestRuntime(), true, ProfiledConfig(false));
  WorldAccess::UseReferenceSubstep(world, true);
  world.CreateBody(kWater, At({0.5f, 0.5f}), BoxShape({0.05f, 0.05f}), 0);
  world.Step(kSubstep);
  world.Step(2 * kSubstep);
  const int two = world.GetProfile().dispatch_count;
  world.Step(7 * kSubstep);
  const int seven = world.GetProfile().dispatch_count;
  uint32_t per_substep = 0;
  for (const char* pass : {"clean_buffers", "p2g", "g2p", "advection", "collision_handling"})
    per_substep += DispatchesOf(pass);
  EXPECT_GT(two, 0);
  EXPECT_EQ(seven - two, 5 * static_cast<int>(per_substep));
}

}  // namespace
}  // namespace plumo
