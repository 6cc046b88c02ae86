// C functions for worlds. A PmWorld points to a handle record that owns the world and a runtime
// object that refers to, but never owns, the caller's runtime. A NULL world or a NULL vector makes
// a call a no-op; getters then answer a zeroed record.
#include "capi/world_config_record.hpp"
#include "capi/world_handle.hpp"
#include "plumo/plumo.h"
#include "device/warning.hpp"

using plumo::CallerNames;
using plumo::World;

namespace {

World* WorldOf(PmWorld world) { return world != nullptr ? world->world.get() : nullptr; }

}  // namespace

PmWorld pm_create_world(TiArch arch, TiRuntime runtime, const PmWorldConfig* config) {
  if (config == nullptr) return nullptr;
  const CallerNames names = plumo::ConfigRecordNames();
  return plumo::capi::CreateWorldHandle(arch, runtime, plumo::ToWorldConfig(*config));
}

void pm_destroy_world(PmWorld world) { delete world; }

void pm_step(PmWorld world, float dt) {
  const CallerNames names{{"Step", __func__}};
  if (World* w = WorldOf(world)) w->Step(dt);
}

PmWorldConfig pm_get_world_config(PmWorld world) {
  World* w = WorldOf(world);
  return w != nullptr ? plumo::ToPmWorldConfig(w->GetWorldConfig()) : PmWorldConfig{};
}

PmIVec2 pm_get_world_grid_resolution(PmWorld world) {
  World* w = WorldOf(world);
  if (w == nullptr) return PmIVec2{0, 0};
  const glm::ivec2 n_grid = w->GetWorldConfig().n_grid;
  return PmIVec2{n_grid.x, n_grid.y};
}

void pm_set_gravity(PmWorld world, const PmVec2* gravity) {
  World* w = WorldOf(world);
  const CallerNames names{{"SetGravity", __func__}};
  if (w != nullptr && gravity != nullptr) w->SetGravity(glm::vec2(gravity->x, gravity->y));
}

void pm_set_substep_timestep(PmWorld world, float substep_dt) {
  const CallerNames names{{"SetSubstepTimeStep", __func__}};
  if (World* w = WorldOf(world)) w->SetSubstepTimeStep(substep_dt);
}

void pm_set_world_extent(PmWorld world, const PmVec2* extent) {
  World* w = WorldOf(world);
  if (w == nullptr || extent == nullptr) return;
  const glm::vec2 low = w->GetWorldConfig().offset;
  const CallerNames names{{"SetWorldBoundary", __func__}};
  w->SetWorldBoundary(low, low + glm::vec2(extent->x, extent->y));
}

void pm_set_world_offset(PmWorld world, const PmVec2* offset) {
  World* w = WorldOf(world);
  const CallerNames names{{"SetWorldOffset", __func__}};
  if (w != nullptr && offset != nullptr) w->SetWorldOffset(glm::vec2(offset->x, offset->y));
}

void pm_set_world_query_enabled(PmWorld world, int32_t enabled) {
  if (World* w = WorldOf(world)) w->SetWorldQueryEnabled(enabled != 0);
}
