#pragma once

// The handles the C interface gives out for bodies, colliders and triggers. A handle is not an
// address: it holds a slot index and the slot's generation, so a handle whose object is gone, or
// one that was never issued, is recognised instead of dereferenced, and a slot given to a later
// object never answers to an old handle.

#include <memory>

#include "plumo/body.hpp"
#include "plumo/body_emitter.hpp"
#include "plumo/collider.hpp"
#include "plumo/plumo.h"
#include "plumo/trigger.hpp"
#include "plumo/world.hpp"

namespace plumo::capi {

/// What a live handle names: the object and the world it belongs to, both held for the length of
/// the call. Empty for a null or stale handle.
template <typename Object>
struct Resolved {
  std::shared_ptr<Object> object;
  World* world = nullptr;

  Object* operator->() const { return object.get(); }
  explicit operator bool() const { return object != nullptr; }
};

/// New handles for objects a world shares; null for a null object. The slot watches the object
/// through a weak reference: once its world lets it go (a removal, a refused body, the world's
/// destruction) the handle is stale.
PmBody IssueBodyHandle(const std::shared_ptr<Body>& body);
PmCollider IssueColliderHandle(const std::shared_ptr<Collider>& collider);
PmTrigger IssueTriggerHandle(const std::shared_ptr<Trigger>& trigger);
PmBodyEmitter IssueBodyEmitterHandle(const std::shared_ptr<BodyEmitter>& emitter);

/// The object a handle names. A null handle resolves to nothing silently; a stale one to nothing
/// with one warning naming `function`, the C function that was given it (no warning when
/// `function` is null).
Resolved<Body> ResolveBody(PmBody handle, const char* function);
Resolved<Collider> ResolveCollider(PmCollider handle, const char* function);
Resolved<Trigger> ResolveTrigger(PmTrigger handle, const char* function);
Resolved<BodyEmitter> ResolveBodyEmitter(PmBodyEmitter handle, const char* function);

}  // namespace plumo::capi
