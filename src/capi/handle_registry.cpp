#include "capi/handle_registry.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "world/warning.hpp"

namespace plumo::capi {

namespace {

enum class Kind : uint8_t { Body, Collider, Trigger };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Body: return "body";
    case Kind::Collider: return "collider";
    case Kind::Trigger: return "trigger";
  }
  return "object";
}

// The low half of a handle's bits is the slot index, the high half the slot's generation, which
// starts at 1, so no handle is 0 (NULL).
constexpr unsigned kIndexBits = sizeof(uintptr_t) * 4;
constexpr uintptr_t kIndexMask = (uintptr_t{1} << kIndexBits) - 1;
constexpr uintptr_t kLastGeneration = ~uintptr_t{0} >> kIndexBits;
// A world's list of issued handles is swept of dead ones whenever it has doubled since the last
// sweep, so slots of objects whose handles are never used again are still reused.
constexpr size_t kFirstSweep = 64;

uintptr_t Encode(uint32_t index, uintptr_t generation) { return (generation << kIndexBits) | index; }
uint32_t IndexOf(uintptr_t handle) { return static_cast<uint32_t>(handle & kIndexMask); }
uintptr_t GenerationOf(uintptr_t handle) { return handle >> kIndexBits; }

struct Slot {
  uintptr_t generation = 1;  ///< the generation of the handle that names the slot now
  bool in_use = false;
  Kind kind = Kind::Body;
  PmWorld_T* world = nullptr;
  int32_t id = 0;             ///< collider or trigger id
  std::weak_ptr<Body> body;   ///< expires when the world lets the body go
};

struct WorldHandles {
  std::vector<uintptr_t> issued;
  size_t sweep_at = kFirstSweep;
};

// What a slot names now, or null: the world keeps its bodies by shared reference, its colliders
// and triggers in maps by id.
void* FindObject(const Slot& slot, std::shared_ptr<void>& keep_alive) {
  World* world = slot.world->world.get();
  if (world == nullptr) return nullptr;
  switch (slot.kind) {
    case Kind::Body: {
      std::shared_ptr<Body> body = slot.body.lock();
      if (!body || body->GetWorld() != world) return nullptr;
      keep_alive = body;
      return body.get();
    }
    case Kind::Collider: {
      auto found = world->colliders.find(slot.id);
      return found == world->colliders.end() ? nullptr : found->second.get();
    }
    case Kind::Trigger: {
      auto found = world->triggers.find(slot.id);
      return found == world->triggers.end() ? nullptr : found->second.get();
    }
  }
  return nullptr;
}

struct Found {
  PmWorld_T* world = nullptr;
  void* object = nullptr;
  std::shared_ptr<void> keep_alive;
};

// Process-wide, as handles carry no world; the lock keeps worlds used from different threads from
// racing on the table. Each world's own maps are only read on behalf of a call about that world.
class Registry {
 public:
  uintptr_t Issue(PmWorld_T* world, Kind kind, int32_t id, const std::shared_ptr<Body>& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    WorldHandles& handles = worlds_[world];
    if (handles.issued.size() >= handles.sweep_at) Sweep(handles);
    const uint32_t index = TakeSlot();
    if (index == kNoSlot) return 0;
    Slot& slot = slots_[index];
    slot.in_use = true;
    slot.kind = kind;
    slot.world = world;
    slot.id = id;
    slot.body = body;
    const uintptr_t handle = Encode(index, slot.generation);
    handles.issued.push_back(handle);
    return handle;
  }

  Found Resolve(uintptr_t handle, Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    Found found;
    const uint32_t index = IndexOf(handle);
    if (!Names(handle, kind)) return found;
    found.object = FindObject(slots_[index], found.keep_alive);
    if (found.object == nullptr) {
      Release(index);
      return found;
    }
    found.world = slots_[index].world;
    return found;
  }

  void ReleaseWorld(PmWorld_T* world) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = worlds_.find(world);
    if (entry == worlds_.end()) return;
    for (uintptr_t handle : entry->second.issued) {
      if (Current(handle)) Release(IndexOf(handle));
    }
    worlds_.erase(entry);
  }

 private:
  static constexpr uint32_t kNoSlot = ~uint32_t{0};

  // True when the handle is the current one of an occupied slot.
  bool Current(uintptr_t handle) const {
    const uint32_t index = IndexOf(handle);
    if (index >= slots_.size()) return false;
    const Slot& slot = slots_[index];
    return slot.in_use && slot.generation == GenerationOf(handle);
  }

  bool Names(uintptr_t handle, Kind kind) const {
    return Current(handle) && slots_[IndexOf(handle)].kind == kind;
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

  // The slot's handles become stale. A slot whose generation is used up is never given out again,
  // so no old handle can ever name a new object.
  void Release(uint32_t index) {
    Slot& slot = slots_[index];
    const uintptr_t next = slot.generation + 1;
    slot = Slot();
    slot.generation = next;
    if (slot.generation <= kLastGeneration) free_.push_back(index);
  }

  void Sweep(WorldHandles& handles) {
    auto dead = [this](uintptr_t handle) {
      const uint32_t index = IndexOf(handle);
      if (!Current(handle)) return true;
      std::shared_ptr<void> keep_alive;
      if (FindObject(slots_[index], keep_alive) != nullptr) return false;
      Release(index);
      return true;
    };
    handles.issued.erase(std::remove_if(handles.issued.begin(), handles.issued.end(), dead),
                         handles.issued.end());
    handles.sweep_at = std::max(kFirstSweep, 2 * handles.issued.size());
  }

  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  std::unordered_map<PmWorld_T*, WorldHandles> worlds_;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

template <typename Object, typename Handle>
Resolved<Object> Look(Handle handle, Kind kind, const char* function) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  Resolved<Object> resolved;
  if (value == 0) return resolved;
  Found found = TheRegistry().Resolve(value, kind);
  if (found.object == nullptr) {
    if (function != nullptr) {
      const std::string kind_name = KindName(kind);
      PrintWarning(std::string("Warning: ") + function + " was given a " + kind_name +
                   " handle that names no " + kind_name +
                   " (removed, refused, its world destroyed, or never issued); nothing was done.");
    }
    return resolved;
  }
  resolved.world = found.world;
  resolved.object = static_cast<Object*>(found.object);
  resolved.keep_alive = std::move(found.keep_alive);
  return resolved;
}

template <typename Handle>
Handle Issue(PmWorld_T* world, Kind kind, int32_t id, const std::shared_ptr<Body>& body) {
  return reinterpret_cast<Handle>(TheRegistry().Issue(world, kind, id, body));
}

}  // namespace

PmBody IssueBodyHandle(PmWorld_T* world, const std::shared_ptr<Body>& body) {
  return Issue<PmBody>(world, Kind::Body, body ? body->GetBodyId() : 0, body);
}

PmCollider IssueColliderHandle(PmWorld_T* world, int32_t id) {
  return Issue<PmCollider>(world, Kind::Collider, id, nullptr);
}

PmTrigger IssueTriggerHandle(PmWorld_T* world, int32_t id) {
  return Issue<PmTrigger>(world, Kind::Trigger, id, nullptr);
}

Resolved<Body> ResolveBody(PmBody handle, const char* function) {
  return Look<Body>(handle, Kind::Body, function);
}

Resolved<Collider> ResolveCollider(PmCollider handle, const char* function) {
  return Look<Collider>(handle, Kind::Collider, function);
}

Resolved<Trigger> ResolveTrigger(PmTrigger handle, const char* function) {
  return Look<Trigger>(handle, Kind::Trigger, function);
}

Resolved<Body> LookUpBody(PmBody handle) { return ResolveBody(handle, nullptr); }
Resolved<Collider> LookUpCollider(PmCollider handle) { return ResolveCollider(handle, nullptr); }
Resolved<Trigger> LookUpTrigger(PmTrigger handle) { return ResolveTrigger(handle, nullptr); }

void ReleaseWorldHandles(PmWorld_T* world) { TheRegistry().ReleaseWorld(world); }

}  // namespace plumo::capi
