// Per-frame particle bookkeeping before the substeps: body bounding boxes, the out-of-domain
// freeze, and the lifetime pass that decides which particles the compaction removes.
#include <cmath>

#include "device/device_array.hpp"
#include "world/world_impl.hpp"
#include "device/kernel_call.hpp"

namespace plumo {

void WorldImpl::UpdateBodyBounds() {
  KernelCall(kernels.calc_aabb, *this).Launch();
  KernelCall(kernels.deactivate_offscreen_bodies, *this).Launch();
}

int32_t WorldImpl::RunLifetimePass() {
  // The policy is decided here, not by a branch in the lifetime kernel: see
  // flag_particles_leaving_domain for why.
  if (config.out_world_boundary_policy == 1)
    KernelCall(kernels.flag_particles_leaving_domain, *this).Launch();
  KernelCall(kernels.update_lifetime_and_flags, *this).Launch();
  const int32_t count = ReadCount(runtime, particle_count);
  // calc_aabb ran before the wait: its box is ready too. Without the row the box stays unknown.
  glm::vec4 rows[2] = {glm::vec4(NAN), glm::vec4(NAN)};
  if (HoldsMemory(particle_box)) particle_box.read(&rows[0].x, 8);
  particle_box_host = rows[0];
  substeps.fastest_particle_speed = std::sqrt(rows[1].x);  // NaN while unknown
  return count;
}

}  // namespace plumo
