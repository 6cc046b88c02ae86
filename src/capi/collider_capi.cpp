// C functions for colliders: creation from the C records, removal, and the pose and velocity
// accessors, through checked handles.
#include "capi/creation_checks.hpp"
#include "capi/handle_registry.hpp"
#include "capi/pose_functions.hpp"
#include "capi/value_records.hpp"
#include "capi/world_handle.hpp"
#include "plumo/plumo.h"
#include "device/warning.hpp"

using plumo::Vec2FromRecord;
using plumo::Vec2ToRecord;
using plumo::capi::PositionOf;
using plumo::capi::ResolveCollider;
using plumo::capi::RotationOf;
using plumo::capi::SetPositionOf;
using plumo::capi::SetRotationOf;

PmCollider pm_create_collider(PmWorld world, const PmKinematics* kinematics, const PmShape* shape,
                              const PmCollisionParameter* parameter) {
  if (world == nullptr) return nullptr;
  // Both records are dereferenced below, so they are checked together before the shape is built.
  if (kinematics == nullptr || parameter == nullptr) {
    plumo::capi::WarnNothingCreated(
        __func__, "the kinematics and collision parameter records must not be NULL", "collider");
    return nullptr;
  }
  const std::unique_ptr<plumo::Shape> built = plumo::capi::BuildShape(__func__, shape, "collider");
  if (!built) return nullptr;
  // The registry only watches collider.owner through a weak reference, so the C handle does not
  // keep the collider alive. If the world refused it, the handle issued is null.
  const plumo::ColliderHandle collider =
      world->world->CreateCollider(plumo::KinematicsFromRecord(*kinematics), *built,
                                   plumo::CollisionParameterFromRecord(*parameter));
  return plumo::capi::IssueColliderHandle(collider.owner);
}

void pm_destroy_collider(PmCollider handle) {
  if (const auto collider = ResolveCollider(handle, __func__)) {
    collider.world->RemoveColliderById(collider->GetColliderId());
  }
}

// Silent on stale handles, as the null function name turns the warning off.
int32_t pm_collider_is_valid(PmCollider handle) { return ResolveCollider(handle, nullptr) ? 1 : 0; }

PmVec2 pm_get_collider_position(PmCollider handle) {
  // The resolved temporary lives until the end of this statement, so the collider stays alive
  // while its centre is read.
  return PositionOf(ResolveCollider(handle, __func__));
}

float pm_get_collider_rotation(PmCollider handle) {
  return RotationOf(ResolveCollider(handle, __func__));
}

PmVec2 pm_get_collider_linear_velocity(PmCollider handle) {
  const auto collider = ResolveCollider(handle, __func__);
  // Zero also describes a collider at rest; a host that must tell that from a dead handle asks
  // pm_collider_is_valid.
  return collider ? Vec2ToRecord(collider->kinematics.linear_velocity) : PmVec2{0.0f, 0.0f};
}

float pm_get_collider_angular_velocity(PmCollider handle) {
  const auto collider = ResolveCollider(handle, __func__);
  return collider ? collider->kinematics.angular_velocity : 0.0f;
}

void pm_set_collider_position(PmCollider handle, const PmVec2* position) {
  const plumo::CallerNames names{{"SetPosition", __func__}};
  SetPositionOf(ResolveCollider(handle, __func__), position);
}

void pm_set_collider_rotation(PmCollider handle, float rotation) {
  const plumo::CallerNames names{{"SetRotation", __func__}};
  SetRotationOf(ResolveCollider(handle, __func__), rotation);
}

void pm_set_collider_linear_velocity(PmCollider handle, const PmVec2* velocity) {
  const auto collider = ResolveCollider(handle, __func__);
  const plumo::CallerNames names{{"MoveUseVelocity", __func__}};
  if (collider && velocity != nullptr) collider->MoveUseVelocity(Vec2FromRecord(*velocity));
}

void pm_set_collider_angular_velocity(PmCollider handle, float angular_velocity) {
  if (const auto collider = ResolveCollider(handle, __func__)) {
    const plumo::CallerNames names{{"SetAngularVelocity", __func__}};
    collider->SetAngularVelocity(angular_velocity);
  }
}
