// The engine bridge: one current world guarded by one mutex, and three kinds of task record that
// carry a call to the engine's render-thread queue and back.
#include "plumo_unity.h"

#include <atomic>
#include <cstdint>
#include <mutex>

extern "C" {
// Provided by taichi_unity, which the engine loads before its plugins. The plugin is linked with
// immediate binding, so it does not load at all where this (or a plumo function) is missing.
void tix_enqueue_task_async_unity(void* user_data, void (*task)(void*));
}

namespace {

std::mutex plugin_mutex;
// Both written only under the mutex. A world is known to its tasks by its serial, never by its
// address: a new world may be allocated where a destroyed one was, and must not run its tasks.
PmWorld current_world = nullptr;
uint64_t last_serial = 0;
// The current world's serial, 0 without one. Read by the queueing exports without the mutex,
// which an atomic makes race-free while keeping those exports lock-free (a manipulation callback,
// which runs under the mutex, may still queue further work).
std::atomic<uint64_t> current_serial{0};

struct StepTask {
  uint64_t serial;
  float dt;
};

struct ManipulateTask {
  uint64_t serial;
  PmTrigger trigger;
  PmParticleCallback callback;
};

struct RemoveTask {
  uint64_t serial;
  PmTrigger trigger;
};

// Runs a queued record: the call is made only if the world it was queued for is still current.
template <typename Task, typename Call>
void RunTask(void* user_data, Call call) {
  Task* task = static_cast<Task*>(user_data);
  std::lock_guard<std::mutex> lock(plugin_mutex);
  if (task->serial == current_serial.load(std::memory_order_relaxed)) call(*task);
  delete task;
}

void RunStep(void* user_data) {
  RunTask<StepTask>(user_data, [](const StepTask& t) { pm_step(current_world, t.dt); });
}

void RunManipulate(void* user_data) {
  RunTask<ManipulateTask>(user_data, [](const ManipulateTask& t) {
    pm_manipulate_particles_in_trigger(t.trigger, t.callback);
  });
}

void RunRemove(void* user_data) {
  RunTask<RemoveTask>(user_data,
                      [](const RemoveTask& t) { pm_remove_particles_in_trigger(t.trigger); });
}

// Queues a record for the current world. Without a current world nothing is queued: such a task
// could only be dropped later, and it must never reach plumo with a null world.
template <typename Task, typename... Fields>
void Enqueue(void (*run)(void*), Fields... fields) {
  const uint64_t serial = current_serial.load(std::memory_order_acquire);
  if (serial == 0) return;
  tix_enqueue_task_async_unity(new Task{serial, fields...}, run);
}

void MakeCurrent(PmWorld world) {
  current_world = world;
  current_serial.store(world != nullptr ? ++last_serial : 0, std::memory_order_release);
}

}  // namespace

extern "C" {

PmWorld pmx_create_world_async_unity(TiArch arch, TiRuntime runtime, const PmWorldConfig* config) {
  std::lock_guard<std::mutex> lock(plugin_mutex);
  const PmWorld world = pm_create_world(arch, runtime, config);
  MakeCurrent(world);
  return world;
}

void pmx_destory_world_async_unity(void) {
  std::lock_guard<std::mutex> lock(plugin_mutex);
  pm_destroy_world(current_world);
  MakeCurrent(nullptr);
}

void pmx_step_async_unity(PmWorld /*world*/, float dt) { Enqueue<StepTask>(RunStep, dt); }

void pmx_manipulate_particles_in_trigger_async_unity(PmTrigger trigger,
                                                     PmParticleCallback callback) {
  Enqueue<ManipulateTask>(RunManipulate, trigger, callback);
}

void pm_remove_particles_in_trigger_async(PmTrigger trigger) {
  Enqueue<RemoveTask>(RunRemove, trigger);
}

}  // extern "C"
