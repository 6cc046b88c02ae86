// Per-frame particle bookkeeping before the substeps: body bounding boxes, the out-of-domain
// freeze, and the lifetime pass that decides which particles the compaction removes.
#include "plumo/device_array.hpp"
#include "plumo/world.hpp"

namespace plumo {

void World::UpdateBodyBounds() {
  kernels.calc_aabb.Clear()
      .PushI32(config.max_n_bodies)
      .PushI32(world_cur_n_particles)
      .PushArray(particle_x)
      .PushArray(particle_bid)
      .PushArray(body_low_corner)
      .PushArray(body_high_corner)
      .Launch();
  kernels.deactivate_offscreen_bodies.Clear()
      .PushI32(config.max_n_bodies)
      .PushArray(body_mobility)
      .PushArray(body_low_corner)
      .PushArray(body_high_corner)
      .PushF32(config.offset.x)
      .PushF32(config.offset.y)
      .PushF32(config.extent.x)
      .PushF32(config.extent.y)
      .PushF32(config.dx)
      .PushI32(config.out_world_boundary_policy)
      .Launch();
}

int32_t World::RunLifetimePass() {
  kernels.update_lifetime_and_flags.Clear()
      .PushI32(config.out_world_boundary_policy)
      .PushI32(world_cur_n_particles)
      .PushArray(particle_count)
      .PushArray(body_mobility)
      .PushArray(particle_bid)
      .PushArray(particle_x)
      .PushArray(particle_v)
      .PushArray(particle_lifetime)
      .PushArray(particle_flags)
      .Launch();
  return ReadCount(runtime, particle_count);
}

}  // namespace plumo
