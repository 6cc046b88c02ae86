// The colliders and triggers of a world as handles, for a host that draws them.
#include <algorithm>

#include "world/world_impl.hpp"

namespace plumo {

namespace {

template <typename Handle, typename Map>
std::vector<Handle> HandlesById(const Map& objects) {
  std::vector<Handle> handles;
  handles.reserve(objects.size());
  for (const auto& [id, object] : objects) handles.push_back(object->GetHandle());
  std::sort(handles.begin(), handles.end(),
            [](const Handle& a, const Handle& b) { return a->id < b->id; });
  return handles;
}

}  // namespace

std::vector<ColliderHandle> WorldImpl::GetColliders() {
  return HandlesById<ColliderHandle>(colliders);
}

std::vector<TriggerHandle> WorldImpl::GetTriggers() { return HandlesById<TriggerHandle>(triggers); }

}  // namespace plumo
