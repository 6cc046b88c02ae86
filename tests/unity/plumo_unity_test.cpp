// The engine plugin, loaded with dlopen beside a stand-in taichi_unity whose queue runs tasks on
// a thread of its own, against worlds on the real runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "capi/world_handle.hpp"
#include "plugin_loader.hpp"
#include "test_runtime.hpp"

namespace plumo::testing {
namespace {

PmWorldConfig TinyWorldConfig() {
  PmWorldConfig config = {};
  config.max_n_particles = 1024;
  config.max_n_bodies = 16;
  config.max_n_elements = 16;
  config.max_n_triggers = 16;
  config.grid_resolution = 16;
  config.extent = {1.0f, 1.0f};
  config.substep_dt = 1e-3f;
  config.gravity = {0.0f, -9.8f};
  config.enable_world_query = 1;
  config.mesh_body_force_scale = 1e-6f;
  config.particle_collider_collision_penalty_force_scale_along_collider_normal_dir = 0.1f;
  config.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir = 0.1f;
  config.super_sampling = 2;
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
