// Removal requests: whole bodies and single particle slots, recorded between steps and turned into
// per-particle removal flags by the next step. The particles themselves go in that step's
// compaction.
#include <algorithm>
#include <memory>
#include <vector>

#include "bodies/body_row_tally.hpp"
#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "world/world_impl.hpp"
#include "device/kernel_call.hpp"
#include "world/object_detach.hpp"

namespace plumo {

namespace {

// Grows the mask with zeros so that every live slot has an entry; it never shrinks.
void CoverLiveSlots(std::vector<int32_t>& mask, int32_t live) {
  if (live > 0 && mask.size() < static_cast<size_t>(live)) mask.resize(live, 0);
}

// A body created since the last step is taken off the pending list, so that it is never added;
// nothing on the device names its id, which is free again at once.
void DropPendingBody(WorldState& world, int32_t id) {
  std::vector<std::shared_ptr<Body>>& pending = world.pending_bodies;
  auto found = std::find_if(
      pending.begin(), pending.end(),
      [id](const std::shared_ptr<Body>& body) { return body && body->GetBodyId() == id; });
  if (found == pending.end()) return;
  Detach(**found);
  world.body_ids.Give(id);
  pending.erase(found);
}

}  // namespace

void WorldImpl::RemoveBodyById(int id) { bodies_to_remove.push_back(id); }

void WorldImpl::RemoveBodyInternal() {
  for (int32_t id : bodies_to_remove) {
    auto found = bodies.find(id);
    if (found == bodies.end()) {
      DropPendingBody(*this, id);  // unknown ids and repeats change nothing
      continue;
    }
    if (found->second->is_initialized) {
      KernelCall(kernels.remove_particles, *this).Set(arg::removed_oid, id).Launch();
      --world_cur_n_bodies;
    }
    // The caller may keep the body past the runtime, and it must not reach the body that takes
    // its row next.
    Detach(*found->second);
    bodies.erase(found);
    BodyRows(*this).Forget(id);
    body_rows_to_free.push_back(id);
  }
  bodies_to_remove.clear();
}

void WorldImpl::FreeCompactedBodyRows() {
  // The step's compaction has moved the removed bodies' particles out; their triangles went with
  // them, and the next body of the row writes the whole row anew.
  for (int32_t id : body_rows_to_free) body_ids.Give(id);
  body_rows_to_free.clear();
}

void WorldImpl::RemoveParticles(const std::vector<int>& indices) {
  CoverLiveSlots(particle_remove_mask, world_cur_n_particles);
  for (int i : indices) {
    if (i >= 0 && i < world_cur_n_particles) particle_remove_mask[i] = 1;
  }
}

void WorldImpl::RemoveParticlesByMask(const std::vector<int>& mask) {
  WaitForDevice();  // the staging array may still be read by the previous upload's launch
  WriteArray(mask, particle_flags_host);
  // Every slot is processed: the staging array's slots past the mask hold zeros from the start.
  KernelCall(kernels.remove_particles_by_mask, *this)
      .Set(arg::world_cur_n_particles, config.max_n_particles)
      .Launch();
}

void WorldImpl::ApplyRemovalMask() {
  CoverLiveSlots(particle_remove_mask, world_cur_n_particles);
  // An empty mask changes no flag; skipping it saves an upload and a launch in most frames.
  if (std::none_of(particle_remove_mask.begin(), particle_remove_mask.end(),
                   [](int32_t marked) { return marked != 0; })) {
    return;
  }
  RemoveParticlesByMask(particle_remove_mask);
  std::fill(particle_remove_mask.begin(), particle_remove_mask.end(), 0);
}

}  // namespace plumo
