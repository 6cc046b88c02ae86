// The engine plugin, loaded with dlopen beside a stand-in taichi_unity whose queue runs tasks on
// a thread of its own, against worlds on the real runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "c/support/c_test.h"
#include "capi/world_handle.hpp"
#include "plugin_loader.hpp"
#include "test_runtime.hpp"

namespace plumo::testing {
namespace {

// The C tests' small world, on a 16² grid with world query on and millisecond substeps.
PmWorldConfig TinyWorldConfig() {
  PmWorldConfig config = small_config();
  config.max_n_bodies = 16;
  config.max_n_elements = 16;
  config.max_n_triggers = 16;
  config.grid_resolution = 16;
  config.substep_dt = 1e-3f;
  config.enable_world_query = 1;
  return config;
}

int32_t FrameOf(PmWorld world) { return world->world->GetFrame(); }

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override { queue().hold(1); }
  void TearDown() override {
    queue().hold(0);
    queue().drain();
    plugin().destroy_world();
    queue().drain();
  }

  /// Releases the queue and waits until everything queued so far has run.
  void RunQueue() {
    queue().hold(0);
    queue().drain();
    queue().hold(1);
  }

  static const PluginExports& plugin() { return LoadedPlugin::Get().plugin; }
  static const StandInQueue& queue() { return LoadedPlugin::Get().queue; }
  PmWorld CreateWorld() {
    const PmWorldConfig config = TinyWorldConfig();
    return plugin().create_world(TI_ARCH_VULKAN, TestRuntime(), &config);
  }

  static constexpr float kFrame = 1.0f / 60.0f;
};

TEST_F(PluginTest, StepRunsOnlyWhenTheQueueRunsIt) {
  PmWorld world = CreateWorld();
  ASSERT_NE(world, nullptr);
  plugin().step(world, kFrame);
  plugin().step(world, kFrame);
  EXPECT_EQ(FrameOf(world), 0);
  RunQueue();
  EXPECT_EQ(FrameOf(world), 2);
}

TEST_F(PluginTest, StepQueuedWithAnyHandleStepsTheCurrentWorld) {
  PmWorld world = CreateWorld();
  plugin().step(nullptr, kFrame);
  plugin().step(reinterpret_cast<PmWorld>(uintptr_t{0x1234}), kFrame);
  RunQueue();
  EXPECT_EQ(FrameOf(world), 2);
}

TEST_F(PluginTest, DestroyBeforeTheQueueRunsLeavesTheTaskOnlyFreeingItsRecord) {
  CreateWorld();
  plugin().step(nullptr, kFrame);
  const int64_t before = queue().tasks_run();
  plugin().destroy_world();  // the world is gone before its step task runs
  RunQueue();
  EXPECT_EQ(queue().tasks_run(), before + 1);
}

TEST_F(PluginTest, ASecondCreateDropsTheFirstWorldsTasksAndKeepsItAlive) {
  PmWorld first = CreateWorld();
  plugin().step(nullptr, kFrame);
  plugin().step(nullptr, kFrame);
  PmWorld second = CreateWorld();
  plugin().step(nullptr, kFrame);
  RunQueue();
  EXPECT_EQ(FrameOf(first), 0);
  EXPECT_EQ(FrameOf(second), 1);
  // The plugin never destroyed the first world: it still steps, and is the caller's to destroy.
  pm_step(first, kFrame);
  EXPECT_EQ(FrameOf(first), 1);
  pm_destroy_world(first);
}

// A world created where a destroyed one lived (the allocator hands the freed address straight
// back) is a new world: the dead world's queued steps are dropped, not run on it.
TEST_F(PluginTest, AWorldAtADestroyedWorldsAddressDoesNotRunItsTasks) {
  PmWorld dead = nullptr;
  PmWorld reborn = nullptr;
  for (int attempt = 0; attempt < 8 && (reborn == nullptr || reborn != dead); ++attempt) {
    if (reborn != nullptr) plugin().destroy_world();
    dead = CreateWorld();
    for (int i = 0; i < 10; ++i) plugin().step(nullptr, kFrame);
    plugin().destroy_world();
    reborn = CreateWorld();
  }
  ASSERT_EQ(reborn, dead) << "no world was created at a destroyed world's address";
  plugin().step(nullptr, kFrame);
  RunQueue();
  EXPECT_EQ(FrameOf(reborn), 1);
}

TEST_F(PluginTest, NothingIsQueuedWithoutACurrentWorld) {
  const int64_t before = queue().tasks_run();
  plugin().step(nullptr, kFrame);
  plugin().remove_particles_in_trigger(nullptr);
  plugin().manipulate_particles_in_trigger(nullptr, nullptr);
  RunQueue();
  EXPECT_EQ(queue().tasks_run(), before);
}

TEST_F(PluginTest, DestroyWithoutACurrentWorldDoesNothing) {
  plugin().destroy_world();
  plugin().destroy_world();
  PmWorld world = CreateWorld();
  plugin().step(nullptr, kFrame);
  RunQueue();
  EXPECT_EQ(FrameOf(world), 1);
}

// What the manipulation callback saw, for the tests (a callback carries no user data).
struct CallbackLog {
  std::atomic<int> calls{0};
  std::atomic<int64_t> last_count{-1};
  std::atomic<bool> on_queue_thread{false};
  std::thread::id test_thread;
};
CallbackLog callback_log;

void TagAllSeven(PmParticle* particles, int64_t count) {
  callback_log.calls += 1;
  callback_log.last_count = count;
  callback_log.on_queue_thread = std::this_thread::get_id() != callback_log.test_thread;
  for (int64_t i = 0; i < count; ++i) particles[i].tag = 7;
}

/// A fluid disk at rest (no gravity) inside a box trigger that covers it, in `world`.
PmTrigger DiskInsideTrigger(PmWorld world) {
  const PmVec2 no_gravity = {0.0f, 0.0f};
  pm_set_gravity(world, &no_gravity);
  const PmMaterial fluid = {PM_MATERIAL_TYPE_FLUID, 1.0f, 0.1f, 0.2f};
  PmKinematics at_centre = {};
  at_centre.center = {0.5f, 0.5f};
  at_centre.mobility = PM_MOBILITY_DYNAMIC;
  PmShape disk = {};
  disk.type = PM_SHAPE_TYPE_CIRCLE;
  disk.data.circle.radius = 0.04f;  // about 400 particles
  pm_create_body(world, &fluid, &at_centre, &disk, 0);
  PmShape box = {};
  box.type = PM_SHAPE_TYPE_BOX;
  box.data.box.half_extent = {0.3f, 0.3f};
  return pm_create_trigger(world, &at_centre, &box);
}

int32_t ParticlesOf(PmWorld world) { return world->world->GetCurrentParticleCount(); }

TEST_F(PluginTest, ManipulationAndRemovalTasksReachTheTriggerTheyCarry) {
  PmWorld world = CreateWorld();
  PmTrigger trigger = DiskInsideTrigger(world);
  ASSERT_NE(trigger, nullptr);
  plugin().step(nullptr, kFrame);
  plugin().step(nullptr, kFrame);
  RunQueue();
  const int32_t inside = pm_query_particle_num_in_trigger(trigger);
  ASSERT_GT(inside, 0);

  callback_log.calls = 0;
  callback_log.test_thread = std::this_thread::get_id();
  plugin().manipulate_particles_in_trigger(trigger, TagAllSeven);
  plugin().step(nullptr, kFrame);  // the tag pass applies the rewritten tags
  RunQueue();
  EXPECT_EQ(callback_log.calls.load(), 1);
  EXPECT_EQ(callback_log.last_count.load(), inside);
  EXPECT_TRUE(callback_log.on_queue_thread.load());
  EXPECT_EQ(pm_query_particle_num_in_trigger_by_tag(trigger, 7, -1), inside);

  plugin().remove_particles_in_trigger(trigger);
  plugin().step(nullptr, kFrame);  // removals take effect at the start of this step
  RunQueue();
  EXPECT_EQ(ParticlesOf(world), 0);
}

TEST_F(PluginTest, ATriggerOfAnotherWorldIsReachedThroughItsOwnWorld) {
  const PmWorldConfig config = TinyWorldConfig();
  PmWorld other = pm_create_world(TI_ARCH_VULKAN, TestRuntime(), &config);
  PmTrigger trigger = DiskInsideTrigger(other);
  pm_step(other, kFrame);
  const int32_t inside = pm_query_particle_num_in_trigger(trigger);
  ASSERT_GT(inside, 0);

  CreateWorld();  // the current world holds no particles
  callback_log.calls = 0;
  plugin().manipulate_particles_in_trigger(trigger, TagAllSeven);
  plugin().remove_particles_in_trigger(trigger);
  RunQueue();
  EXPECT_EQ(callback_log.calls.load(), 1);
  EXPECT_EQ(callback_log.last_count.load(), inside);
  pm_step(other, kFrame);
  EXPECT_EQ(ParticlesOf(other), 0);
  pm_destroy_world(other);
}

// One thread queues steps while another creates and destroys worlds: every call into plumo is
// serialised by the plugin's mutex, every record is freed exactly once, and no world is stepped
// after it was destroyed (run under ThreadSanitizer and AddressSanitizer in their builds).
TEST_F(PluginTest, QueueingWhileWorldsComeAndGoIsRaceFree) {
  queue().hold(0);
  std::atomic<bool> done{false};
  std::thread queuer([&] {
    while (!done.load()) {
      plugin().step(nullptr, 1e-3f);
      plugin().remove_particles_in_trigger(nullptr);
      plugin().manipulate_particles_in_trigger(nullptr, TagAllSeven);
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 8; ++round) {
    CreateWorld();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    plugin().destroy_world();
  }
  done = true;
  queuer.join();
  queue().drain();
}

}  // namespace
}  // namespace plumo::testing
