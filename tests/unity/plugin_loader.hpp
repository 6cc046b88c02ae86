#pragma once

// Loads the engine plugin the way the engine does: taichi_unity first, with its symbols global,
// then plumo_unity with dlopen, its exports found with dlsym.
#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "plumo/plumo.h"

namespace plumo::testing {

template <typename F>
F Symbol(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  return reinterpret_cast<F>(symbol);
}

struct StandInQueue {
  void (*hold)(int);
  void (*drain)();
  int64_t (*tasks_run)();
};

struct PluginExports {
  PmWorld (*create_world)(TiArch, TiRuntime, const PmWorldConfig*);
  void (*destroy_world)();
  void (*step)(PmWorld, float);
  void (*manipulate_particles_in_trigger)(PmTrigger, PmParticleCallback);
  void (*remove_particles_in_trigger)(PmTrigger);
};

/// The stand-in queue and the plugin, loaded once per process and kept, as the engine keeps them.
struct LoadedPlugin {
  StandInQueue queue;
  PluginExports plugin;

  static LoadedPlugin& Get() {
    static LoadedPlugin loaded;
    return loaded;
  }

 private:
  LoadedPlugin() {
    void* standin = dlopen(PLUMO_TEST_TAICHI_UNITY_PATH, RTLD_NOW | RTLD_GLOBAL);
    if (standin == nullptr) throw std::runtime_error(dlerror());
    queue = {Symbol<void (*)(int)>(standin, "tix_standin_hold"),
             Symbol<void (*)()>(standin, "tix_standin_drain"),
             Symbol<int64_t (*)()>(standin, "tix_standin_tasks_run")};
    void* library = dlopen(PLUMO_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(dlerror());
    plugin = {Symbol<decltype(plugin.create_world)>(library, "pmx_create_world_async_unity"),
              Symbol<decltype(plugin.destroy_world)>(library, "pmx_destory_world_async_unity"),
              Symbol<decltype(plugin.step)>(library, "pmx_step_async_unity"),
              Symbol<decltype(plugin.manipulate_particles_in_trigger)>(
                  library, "pmx_manipulate_particles_in_trigger_async_unity"),
              Symbol<decltype(plugin.remove_particles_in_trigger)>(
                  library, "pm_remove_particles_in_trigger_async")};
  }
};

}  // namespace plumo::testing
