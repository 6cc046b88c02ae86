// Triggers on the grid: creation, removal, the per-frame pass, their rasterisation, and the enter,
// stay and leave queries on the flags the last step left.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bodies/shape_arguments.hpp"
#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "world/world_impl.hpp"
#include "device/input_checks.hpp"
#include "device/kernel_call.hpp"
#include "world/object_detach.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

// The flag of a trigger row in a read-back; -1 (never touched) where the read-back has none, so a
// trigger beyond the rows read (or before the first read) answers false to every query.
int32_t FlagOf(const std::vector<int32_t>& flags, int32_t id) {
  return id >= 0 && static_cast<size_t>(id) < flags.size() ? flags[static_cast<size_t>(id)] : -1;
}

}  // namespace

TriggerHandle WorldImpl::CreateTrigger(const Kinematics& kinematics, const Shape& shape) {
  const std::string problem = KinematicsProblem(kinematics);
  if (!problem.empty()) {
    PrintWarning("the new trigger is refused: " + problem + ".");
    return {};
  }
  if (!config.enable_world_query) {
    PrintFeatureWarning("Trigger won't be working when world_query is disabled!");
  }
  // A trigger's id is its row of trigger_list: without a free row the grid would name a trigger
  // whose flags no array holds. Live triggers never outnumber the rows, so this also keeps them
  // within the capacity.
  const int32_t id = TakeTriggerId();
  if (id < 0) {
    PrintPlainWarning("Too many triggers");
    return {};
  }
  auto trigger = std::make_shared<Trigger>(kinematics, shape);
  trigger->world_link = Link();
  trigger->id = id;
  ++trigger_count;
  auto& slot = triggers[trigger->id];
  slot = std::move(trigger);
  return slot->GetHandle();
}

TriggerHandle WorldImpl::GetTriggerById(int id) {
  auto found = triggers.find(id);
  return found == triggers.end() ? TriggerHandle{} : found->second->GetHandle();
}

void WorldImpl::RemoveTriggerById(int id) { trigger_ids_to_remove.push_back(id); }

void WorldImpl::RemoveTriggerInternal() {
  for (int32_t id : trigger_ids_to_remove) {
    auto found = triggers.find(id);
    if (found == triggers.end()) continue;  // unknown or already removed
    if (found->second->is_added) {
      RemoveTriggerByIdInternal(id);
      // An earlier draw of a polygon trigger may still read its triangles, which go with it.
      if (HoldsMemory(found->second->mesh_indices)) runtime.wait();
    }
    --trigger_count;
    Detach(*found->second);
    triggers.erase(found);
    trigger_ids.Give(id);  // the removal above is queued before any use of the id by a new one
  }
  trigger_ids_to_remove.clear();
}

void WorldImpl::UpdateTriggers(float dt) {
  if (!CanDoDeviceWork()) return;
  for (auto& entry : triggers) {
    Trigger& trigger = *entry.second;
    if (!trigger.is_added) {
      trigger.is_added = true;
      AddTriggerInternal(&trigger);
    } else if (trigger.has_new_position || trigger.has_new_rotation) {
      // Off at the old pose, on at the new one; the launches run in this order.
      RemoveTriggerByIdInternal(trigger.id);
      trigger.Update(dt);
      AddTriggerInternal(&trigger);
    }
  }
}

void WorldImpl::AddTriggerInternal(Trigger* trigger) {
  if (trigger == nullptr || trigger->shape == nullptr || !CanDoDeviceWork()) return;
  const Shape& shape = *trigger->shape;
  Kernel* kernel = KernelForShape(
      {&kernels.add_box_trigger, &kernels.add_circle_trigger, &kernels.add_ellipse_trigger,
       &kernels.add_capsule_trigger, &kernels.add_mesh_trigger},
      shape);
  if (kernel == nullptr) return;  // an unknown shape draws nothing
  if (!PrepareTriangles(shape, trigger->mesh_vertices, trigger->mesh_indices, runtime,
                        config.FineCellCount(), "trigger")) {
    return;
  }
  const Kinematics& k = trigger->kinematics;
  KernelCall call(*kernel, *this);
  SetShapeArguments(call, shape, 1.0f, trigger->mesh_vertices, trigger->mesh_indices);
  call.Set(arg::new_trigger_id, trigger->id)
      .Set(arg::new_trigger_center, k.center)
      .Set(arg::new_trigger_rotation, k.rotation)
      .Set(arg::new_trigger_vel, k.linear_velocity)
      .Launch();
}

void WorldImpl::RemoveTriggerByIdInternal(int id) {
  if (!CanDoDeviceWork()) return;
  KernelCall(kernels.remove_trigger, *this).Set(arg::removed_trigger_id, id).Launch();
}

bool WorldImpl::QueryTriggerOverlapped(TriggerHandle handle) {
  if (!handle || handle->GetWorld() != Owner()) return false;
  return FlagOf(trigger_flags_current, handle->id) == 1;
}

bool WorldImpl::QueryTriggerActivated(TriggerHandle handle) {
  if (!handle || handle->GetWorld() != Owner()) return false;
  const int32_t current = FlagOf(trigger_flags_current, handle->id);
  return current == 1 && FlagOf(trigger_flags_previous, handle->id) != current;
}

bool WorldImpl::QueryTriggerDeactivated(TriggerHandle handle) {
  if (!handle || handle->GetWorld() != Owner()) return false;
  const int32_t current = FlagOf(trigger_flags_current, handle->id);
  return current == 0 && FlagOf(trigger_flags_previous, handle->id) != current;
}

}  // namespace plumo
