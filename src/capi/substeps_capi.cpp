// C functions of the substep settings.
#include "capi/world_handle.hpp"
#include "plumo/plumo.h"
#include "device/warning.hpp"

namespace {

plumo::World* WorldOf(PmWorld world) { return world != nullptr ? world->world.get() : nullptr; }

}  // namespace

void pm_set_adaptive_substeps(PmWorld world, int32_t enabled) {
  // Any nonzero value switches it on, so -1 counts as enabled just like 1.
  if (plumo::World* w = WorldOf(world)) w->SetAdaptiveSubsteps(enabled != 0);
}

void pm_set_substep_courant_number(PmWorld world, float courant_number) {
  // The name pair lives until the function returns, so it is in place while the setter below runs.
  const plumo::CallerNames names{{"SetSubstepCourantNumber", __func__}};
  if (plumo::World* w = WorldOf(world)) w->SetSubstepCourantNumber(courant_number);
}

void pm_set_max_substeps_per_frame(PmWorld world, int32_t max_substeps) {
  const plumo::CallerNames names{{"SetMaxSubstepsPerFrame", __func__}};
  if (plumo::World* w = WorldOf(world)) w->SetMaxSubstepsPerFrame(max_substeps);
}

PmFrameSubsteps pm_get_last_frame_substeps(PmWorld world) {
  // Starts with all fields zero, which is what a null world returns.
  PmFrameSubsteps record{};
  if (const plumo::World* w = WorldOf(world)) {
    const plumo::FrameSubsteps frame = w->GetLastFrameSubsteps();
    // The fields are filled by position, so this order has to match the declaration of
    // PmFrameSubsteps.
    record = {frame.count, frame.substep_dt, frame.simulated_dt};
  }
  return record;
}
