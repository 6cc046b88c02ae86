// C functions for triggers: creation from the C records, removal, the pose accessors and the
// overlap question, through checked handles.
#include "capi/creation_checks.hpp"
#include "capi/handle_registry.hpp"
#include "capi/pose_functions.hpp"
#include "capi/value_records.hpp"
#include "capi/world_handle.hpp"
#include "plumo/plumo.h"
#include "device/warning.hpp"

using plumo::capi::PositionOf;
using plumo::capi::ResolveTrigger;
using plumo::capi::RotationOf;
using plumo::capi::SetPositionOf;
using plumo::capi::SetRotationOf;

PmTrigger pm_create_trigger(PmWorld world, const PmKinematics* kinematics, const PmShape* shape) {
  if (world == nullptr) return nullptr;
  // A trigger takes no material, so the kinematics record is checked here and not through
  // HasBodyRecords, which demands both.
  if (kinematics == nullptr) {
    plumo::capi::WarnNothingCreated(__func__, "the kinematics record must not be NULL", "trigger");
    return nullptr;
  }
  const std::unique_ptr<plumo::Shape> built = plumo::capi::BuildShape(__func__, shape, "trigger");
  // The world is first asked for a trigger after this test, so a refused record leaves it
  // unchanged.
  if (!built) return nullptr;
  // A refused creation ("Too many triggers") has no object and gives NULL.
  return plumo::capi::IssueTriggerHandle(
      world->world->CreateTrigger(plumo::KinematicsFromRecord(*kinematics), *built).owner);
}

void pm_destroy_trigger(PmTrigger handle) {
  if (const auto trigger = ResolveTrigger(handle, __func__)) {
    // Once the trigger has left its world the handle is stale, and destroying it again only prints
    // a warning. Restoring a snapshot that holds the trigger can make the same handle valid again.
    trigger.world->RemoveTriggerById(trigger->GetTriggerId());
  }
}

int32_t pm_trigger_is_valid(PmTrigger handle) { return ResolveTrigger(handle, nullptr) ? 1 : 0; }

PmVec2 pm_get_trigger_position(PmTrigger handle) {
  // A NULL or stale handle reads as (0, 0), which can also be a real centre; pm_trigger_is_valid
  // tells the cases apart.
  return PositionOf(ResolveTrigger(handle, __func__));
}

float pm_get_trigger_rotation(PmTrigger handle) {
  return RotationOf(ResolveTrigger(handle, __func__));
}

void pm_set_trigger_position(PmTrigger handle, const PmVec2* position) {
  const plumo::CallerNames names{{"SetPosition", __func__}};
  // The move waits for the next step, so pm_get_trigger_position still gives the old centre until
  // then.
  SetPositionOf(ResolveTrigger(handle, __func__), position);
}

void pm_set_trigger_rotation(PmTrigger handle, float rotation) {
  const plumo::CallerNames names{{"SetRotation", __func__}};
  SetRotationOf(ResolveTrigger(handle, __func__), rotation);
}

int32_t pm_query_trigger_overlapped(PmTrigger handle) {
  const auto trigger = ResolveTrigger(handle, __func__);
  // The world is queried only if the handle resolved, so 0 means either no overlap or no trigger.
  return trigger && trigger.world->QueryTriggerOverlapped(trigger->GetHandle()) ? 1 : 0;
}
