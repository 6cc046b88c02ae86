#include "device/device_array.hpp"
#include "world/world_impl.hpp"
#include "kernels/parallel_prefix_sum.hpp"
#include "spatial/particle_tree.hpp"
#include "bodies/body_row_tally.hpp"
#include "world/object_detach.hpp"
#include "world/world_link.hpp"

#include <utility>

namespace plumo {

WorldImpl::WorldImpl(World& owner, ti::Runtime& caller_runtime, bool initialize_now,
                     const WorldConfig& world_config) {
  MakeLink(owner);
  runtime = caller_runtime.borrow();
  config = world_config;
  ApplyGridCheck(config);
  ApplyValueCheck(config);
  ApplyStiffnessUnit(config);
  config.UpdateDerivedFields();
  WarnIfGridLeavesCellsUnused(config);
  if (initialize_now) Initialize();
}

WorldImpl::WorldImpl(World& owner) { MakeLink(owner); }

WorldImpl::~WorldImpl() { DetachObjects(); }

void WorldImpl::MakeLink(World& owner) { link = std::shared_ptr<WorldLink>(new WorldLink(&owner)); }

void WorldImpl::MoveLinkTo(World& owner) { link->world_ = &owner; }

World* WorldImpl::Owner() const { return link->Get(); }

// Queued launches still refer to the world's arrays and modules: they must finish before any of
// them is freed, or the runtime would later run commands on freed memory. Objects may outlive the
// world, and even its runtime, so they keep no device memory.
void WorldImpl::DetachObjects() {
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

void WorldImpl::WaitForDevice() {
  if (runtime.runtime() != nullptr && HoldsMemory(grid_m)) runtime.wait();
}

}  // namespace plumo
