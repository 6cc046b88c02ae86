#include "world/device_array.hpp"
#include "plumo/world.hpp"
#include "kernels/parallel_prefix_sum.hpp"
#include "spatial/particle_tree.hpp"
#include "bodies/body_row_tally.hpp"
#include "world/object_detach.hpp"

#include <utility>

namespace plumo {

World::World(ti::Runtime& caller_runtime, bool initialize_now, const WorldConfig& world_config) {
  MakeLink();
  runtime = caller_runtime.borrow();
  config = world_config;
  ApplyGridCheck(config);
  ApplyValueCheck(config);
  config.UpdateDerivedFields();
  WarnIfGridLeavesCellsUnused(config);
  if (initialize_now) Initialize();
}

// The link moves with the state and is pointed at the new home; the moved-from world gets a link
// of its own, so nothing made before the move reaches it.
World::World(World&& other) noexcept : WorldState(std::move(other)) {
  link->world_ = this;
  static_cast<WorldState&>(other) = WorldState();
  other.MakeLink();
}

World& World::operator=(World&& other) noexcept {
  if (this != &other) {
    DetachObjects();
    WorldState::operator=(std::move(other));
    link->world_ = this;
    static_cast<WorldState&>(other) = WorldState();
    other.MakeLink();
  }
  return *this;
}

World::~World() { DetachObjects(); }

void World::MakeLink() { link = std::shared_ptr<WorldLink>(new WorldLink(this)); }

// Queued launches still refer to the world's arrays and modules: they must finish before any of
// them is freed, or the runtime would later run commands on freed memory. Objects may outlive the
// world, and even its runtime, so they keep no device memory.
void World::DetachObjects() {
  WaitForDevice();
  if (link) link->world_ = nullptr;
  for (auto& body : pending_bodies) ReleaseDeviceArrays(*body);
  for (auto& [id, body] : bodies) ReleaseDeviceArrays(*body);
  for (auto* map : {&colliders, &no_semantics_colliders}) {
    for (auto& [id, collider] : *map) Detach(*collider);
  }
  for (auto& [id, trigger] : triggers) Detach(*trigger);
  for (auto& emitter : body_emitters) Detach(*emitter);
}

void World::WaitForDevice() {
  if (runtime.runtime() != nullptr && HoldsMemory(grid_m)) runtime.wait();
}

}  // namespace plumo
