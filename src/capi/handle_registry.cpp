#include "capi/handle_registry.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/warning.hpp"
#include "world/world_access.hpp"
#include "world/world_link.hpp"

namespace plumo::capi {

namespace {

enum class Kind : uint8_t { Body, Collider, Trigger, BodyEmitter };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Body: return "body";
    case Kind::Collider: return "collider";
    case Kind::Trigger: return "trigger";
    case Kind::BodyEmitter: return "body emitter";
  }
  return "object";
}

// The low half of a handle's bits is the slot index, the high half the slot's generation, which
// starts at 1, so no handle is 0 (NULL).
constexpr unsigned kIndexBits = sizeof(uintptr_t) * 4;
constexpr uintptr_t kIndexMask = (uintptr_t{1} << kIndexBits) - 1;
constexpr uintptr_t kLastGeneration = ~uintptr_t{0} >> kIndexBits;
// Slots of objects that are gone are reclaimed by a sweep whenever the table has doubled since
// the last one, so a program that never asks about its old handles still reuses their slots.
constexpr size_t kFirstSweep = 64;

uintptr_t Encode(uint32_t index, uintptr_t generation) {
  return (generation << kIndexBits) | index;
}
uint32_t IndexOf(uintptr_t handle) { return static_cast<uint32_t>(handle & kIndexMask); }
uintptr_t GenerationOf(uintptr_t handle) { return handle >> kIndexBits; }

/// What a handle names: an object of a world, by address while it lives and by serial for good,
/// so that a restore that brings the object back anew makes the handle name it again.
struct Named {
  std::weak_ptr<void> object;
  std::weak_ptr<const WorldLink> world;
  uint64_t serial = 0;
};

struct Slot {
  uintptr_t generation = 1;  ///< the generation of the handle that names the slot now
  bool in_use = false;
  Kind kind = Kind::Body;
  Named named;
};

// An object that is gone may still come back while its world lives and has saved a snapshot.
bool GoneForGood(const Named& named) {
  if (!named.object.expired()) return false;
  const std::shared_ptr<const WorldLink> world = named.world.lock();
  return !world || world->Get() == nullptr || !world->HasSaved();
}

// Process-wide, as a handle carries no world; the lock keeps worlds used on different threads from
// racing on the table.
class Registry {
 public:
  uintptr_t Issue(Kind kind, Named named) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty() && slots_.size() >= sweep_at_) Sweep();
    const uint32_t index = TakeSlot();
    if (index == kNoSlot) return 0;
    Slot& slot = slots_[index];
    slot.in_use = true;
    slot.kind = kind;
    slot.named = std::move(named);
    return Encode(index, slot.generation);
  }

  // What a current handle of that kind names, or nothing; a slot whose object is gone for good is
  // released.
  std::optional<Named> Find(uintptr_t handle, Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot* slot = Current(handle, kind);
    if (slot == nullptr) return std::nullopt;
    if (GoneForGood(slot->named)) {
      Release(IndexOf(handle));
      return std::nullopt;
    }
    return slot->named;
  }

  // The handle names `object` from now on (a restore made it anew).
  void Rebind(uintptr_t handle, Kind kind, const std::shared_ptr<void>& object) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slot* slot = Current(handle, kind)) slot->named.object = object;
  }

 private:
  static constexpr uint32_t kNoSlot = ~uint32_t{0};

  Slot* Current(uintptr_t handle, Kind kind) {
    const uint32_t index = IndexOf(handle);
    if (index >= slots_.size()) return nullptr;
    Slot& slot = slots_[index];
    if (!slot.in_use || slot.kind != kind || slot.generation != GenerationOf(handle)) {
      return nullptr;
    }
    return &slot;
  }

  uint32_t TakeSlot() {
    if (!free_.empty()) {
      const uint32_t index = free_.back();
      free_.pop_back();
      return index;
    }
    if (slots_.size() >= kIndexMask) return kNoSlot;
    slots_.emplace_back();
    return static_cast<uint32_t>(slots_.size() - 1);
  }

  // The slot's handles become stale. A slot whose generations are used up is never given out
  // again, so no old handle can ever name a new object.
  void Release(uint32_t index) {
    Slot& slot = slots_[index];
    const uintptr_t next = slot.generation + 1;
    slot = Slot();
    slot.generation = next;
    if (next <= kLastGeneration) free_.push_back(index);
  }

  void Sweep() {
    size_t live = 0;
    for (uint32_t index = 0; index < slots_.size(); ++index) {
      Slot& slot = slots_[index];
      if (!slot.in_use) continue;
      if (GoneForGood(slot.named)) {
        Release(index);
      } else {
        ++live;
      }
    }
    sweep_at_ = std::max(kFirstSweep, 2 * live);
  }

  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  size_t sweep_at_ = kFirstSweep;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // outlives every static object at exit
  return *registry;
}

template <typename Object>
uintptr_t IssueFor(Kind kind, const std::shared_ptr<Object>& object) {
  // An object its world refused comes back detached (with the world's warning) and gets no handle.
  if (!object || object->GetWorld() == nullptr) return 0;
  return TheRegistry().Issue(kind, Named{object, object->world_link, object->serial});
}

std::shared_ptr<Body> Restored(WorldImpl& world, uint64_t serial, const Body*) {
  return world.RestoredBody(serial);
}
std::shared_ptr<Collider> Restored(WorldImpl& world, uint64_t serial, const Collider*) {
  return world.RestoredCollider(serial);
}
std::shared_ptr<Trigger> Restored(WorldImpl& world, uint64_t serial, const Trigger*) {
  return world.RestoredTrigger(serial);
}
std::shared_ptr<BodyEmitter> Restored(WorldImpl& world, uint64_t serial, const BodyEmitter*) {
  return world.RestoredBodyEmitter(serial);
}

// A live handle names an object that is in its world now: the one it was issued for, or the one a
// restore made anew in its place. A detached object (removed, or its world destroyed) counts as
// gone.
template <typename Object, typename Handle>
Resolved<Object> Resolve(Handle handle, Kind kind, const char* function) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  Resolved<Object> resolved;
  if (value == 0) return resolved;
  const std::optional<Named> named = TheRegistry().Find(value, kind);
  std::shared_ptr<Object> object =
      named ? std::static_pointer_cast<Object>(named->object.lock()) : nullptr;
  World* world = object ? object->GetWorld() : nullptr;
  if (world == nullptr && named) {
    const std::shared_ptr<const WorldLink> link = named->world.lock();
    if (World* home = LinkedWorld(link)) {
      object = Restored(WorldAccess::Impl(*home), named->serial, static_cast<Object*>(nullptr));
      if (object) {
        world = home;
        TheRegistry().Rebind(value, kind, object);
      }
    }
  }
  if (world == nullptr) {
    if (function != nullptr) {
      const std::string name = KindName(kind);
      PrintWarning(std::string(function) + " was given a " + name + " handle that names no " +
                   name +
                   " (removed, refused, its world destroyed, or never issued); nothing was done.");
    }
    return resolved;
  }
  resolved.object = std::move(object);
  resolved.world = world;
  return resolved;
}

}  // namespace

PmBody IssueBodyHandle(const std::shared_ptr<Body>& body) {
  return reinterpret_cast<PmBody>(IssueFor(Kind::Body, body));
}

PmCollider IssueColliderHandle(const std::shared_ptr<Collider>& collider) {
  return reinterpret_cast<PmCollider>(IssueFor(Kind::Collider, collider));
}

PmTrigger IssueTriggerHandle(const std::shared_ptr<Trigger>& trigger) {
  return reinterpret_cast<PmTrigger>(IssueFor(Kind::Trigger, trigger));
}

PmBodyEmitter IssueBodyEmitterHandle(const std::shared_ptr<BodyEmitter>& emitter) {
  return reinterpret_cast<PmBodyEmitter>(IssueFor(Kind::BodyEmitter, emitter));
}

Resolved<Body> ResolveBody(PmBody handle, const char* function) {
  return Resolve<Body>(handle, Kind::Body, function);
}

Resolved<Collider> ResolveCollider(PmCollider handle, const char* function) {
  return Resolve<Collider>(handle, Kind::Collider, function);
}

Resolved<Trigger> ResolveTrigger(PmTrigger handle, const char* function) {
  return Resolve<Trigger>(handle, Kind::Trigger, function);
}

Resolved<BodyEmitter> ResolveBodyEmitter(PmBodyEmitter handle, const char* function) {
  return Resolve<BodyEmitter>(handle, Kind::BodyEmitter, function);
}

}  // namespace plumo::capi
