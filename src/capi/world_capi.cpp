// C functions for worlds. A PmWorld points to a handle record that owns the world and a runtime
// object that refers to, but never owns, the caller's runtime.
#include <memory>
#include <new>

#include "capi/world_config_record.hpp"
#include "capi/world_handle.hpp"
#include "plumo/plumo.h"

using plumo::World;

PmWorld pm_create_world(TiArch arch, TiRuntime runtime, const PmWorldConfig* config) {
  if (config == nullptr) return nullptr;
  std::unique_ptr<PmWorld_T> handle(new (std::nothrow) PmWorld_T{});
  if (!handle) return nullptr;
  handle->runtime = ti::Runtime(arch, runtime, /*should_destroy=*/false);
  try {
    handle->world =
        std::make_unique<World>(handle->runtime, /*initialize_now=*/false, plumo::ToWorldConfig(*config));
  } catch (const std::bad_alloc&) {
    return nullptr;  // the handle record is freed with it; nothing is left behind
  }
  return handle.release();
}

void pm_destroy_world(PmWorld world) { delete world; }

void pm_step(PmWorld world, float dt) { world->world->Step(dt); }

PmWorldConfig pm_get_world_config(PmWorld world) {
  return plumo::ToPmWorldConfig(world->world->GetWorldConfig());
}

PmIVec2 pm_get_world_grid_resolution(PmWorld world) {
  const glm::ivec2 n_grid = world->world->GetWorldConfig().n_grid;
  return PmIVec2{n_grid.x, n_grid.y};
}

void pm_set_gravity(PmWorld world, const PmVec2* gravity) {
  world->world->SetGravity(glm::vec2(gravity->x, gravity->y));
}

void pm_set_substep_timestep(PmWorld world, float substep_dt) {
  world->world->SetSubstepTimeStep(substep_dt);
}

void pm_set_world_extent(PmWorld world, const PmVec2* extent) {
  const glm::vec2 low = world->world->GetWorldConfig().offset;
  world->world->SetWorldBoundary(low, low + glm::vec2(extent->x, extent->y));
}

void pm_set_world_offset(PmWorld world, const PmVec2* offset) {
  world->world->SetWorldOffset(glm::vec2(offset->x, offset->y));
}

void pm_set_world_query_enabled(PmWorld world, int32_t enabled) {
  world->world->SetWorldQueryEnabled(enabled != 0);
}
