#include "plumo/device_array.hpp"
#include "plumo/world.hpp"

#include <utility>

namespace plumo {

World::World(ti::Runtime& caller_runtime, bool initialize_now, const WorldConfig& world_config) {
  runtime = caller_runtime.borrow();
  config = world_config;
  ApplyGridCheck(config);
  config.UpdateDerivedFields();
  if (initialize_now) Initialize();
}

World::World(World&& other) noexcept : WorldState(std::move(other)) {
  static_cast<WorldState&>(other) = WorldState();
}

World& World::operator=(World&& other) noexcept {
  if (this != &other) {
    WaitForDevice();
    WorldState::operator=(std::move(other));
    static_cast<WorldState&>(other) = WorldState();
  }
  return *this;
}

// Queued launches still refer to the world's arrays and modules: they must finish before any of
// them is freed, or the runtime would later run commands on freed memory.
World::~World() { WaitForDevice(); }

void World::WaitForDevice() {
  if (runtime.runtime() != nullptr && HoldsMemory(grid_m)) runtime.wait();
}

}  // namespace plumo
