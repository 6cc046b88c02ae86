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
    WorldState::operator=(std::move(other));
    static_cast<WorldState&>(other) = WorldState();
  }
  return *this;
}

World::~World() = default;

}  // namespace plumo
