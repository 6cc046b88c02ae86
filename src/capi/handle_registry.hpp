#pragma once

// The handles the C interface gives out for bodies, colliders and triggers. A handle is not an
// address: it holds a slot index and the slot's generation, so a handle whose object is gone, or
// one that was never issued, is recognised instead of dereferenced, and a slot given to a later
// object never answers to an old handle.

#include <cstdint>
#include <memory>

#include "capi/world_handle.hpp"
#include "plumo/body.hpp"
#include "plumo/collider.hpp"
#include "plumo/plumo.h"
#include "plumo/trigger.hpp"

namespace plumo::capi {

/// What a live handle names: the handle record of its world and the object itself. Both are null
/// for a null or stale handle.
template <typename Object>
struct Resolved {
  PmWorld_T* world = nullptr;
  Object* object = nullptr;
  std::shared_ptr<void> keep_alive;  ///< holds a body for the length of the call

  Object* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }
  World& GetWorld() const { return *world->world; }
};

/// New handles. The body is watched through a weak reference; colliders and triggers are found by
/// their id in their world, where ids are never reused.
PmBody IssueBodyHandle(PmWorld_T* world, const std::shared_ptr<Body>& body);
PmCollider IssueColliderHandle(PmWorld_T* world, int32_t id);
PmTrigger IssueTriggerHandle(PmWorld_T* world, int32_t id);

/// The object a handle names. A null handle resolves to nothing silently; a stale one to nothing
/// with one warning naming `function`, the C function that was given it.
Resolved<Body> ResolveBody(PmBody handle, const char* function);
Resolved<Collider> ResolveCollider(PmCollider handle, const char* function);
Resolved<Trigger> ResolveTrigger(PmTrigger handle, const char* function);

/// The same without a warning.
Resolved<Body> LookUpBody(PmBody handle);
Resolved<Collider> LookUpCollider(PmCollider handle);
Resolved<Trigger> LookUpTrigger(PmTrigger handle);

/// Makes every handle of the world stale; called before the world is destroyed.
void ReleaseWorldHandles(PmWorld_T* world);

}  // namespace plumo::capi
