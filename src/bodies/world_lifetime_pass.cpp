// Per-frame particle bookkeeping before the substeps: body bounding boxes, the out-of-domain
// freeze, and the lifetime pass that decides which particles the compaction removes.
#include "world/device_array.hpp"
#include "plumo/world.hpp"
#include "world/kernel_call.hpp"

namespace plumo {

void World::UpdateBodyBounds() {
  KernelCall(kernels.calc_aabb, *this).Launch();
  KernelCall(kernels.deactivate_offscreen_bodies, *this).Launch();
}

int32_t World::RunLifetimePass() {
  KernelCall(kernels.update_lifetime_and_flags, *this).Launch();
  return ReadCount(runtime, particle_count);
}

}  // namespace plumo
