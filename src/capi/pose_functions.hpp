#pragma once

// The pose functions colliders and triggers share in the C interface, written once for both. Each
// takes what a handle resolved to: a NULL or stale handle reads as zeros and changes nothing.
#include "capi/handle_registry.hpp"
#include "capi/value_records.hpp"
#include "plumo/plumo.h"

namespace plumo::capi {

/// The current centre (a pending position is not reported).
template <typename Object>
PmVec2 PositionOf(const Resolved<Object>& object) {
  return object ? Vec2ToRecord(object->kinematics.center) : PmVec2{0.0f, 0.0f};
}

/// The current rotation (a pending rotation is not reported).
template <typename Object>
float RotationOf(const Resolved<Object>& object) {
  return object ? object->kinematics.rotation : 0.0f;
}

/// Moves the object at the next step; a NULL record changes nothing.
template <typename Object>
void SetPositionOf(const Resolved<Object>& object, const PmVec2* position) {
  if (object && position != nullptr) object->SetPosition(Vec2FromRecord(*position));
}

/// Turns the object at the next step.
template <typename Object>
void SetRotationOf(const Resolved<Object>& object, float rotation) {
  if (object) object->SetRotation(rotation);
}

}  // namespace plumo::capi
