// Compaction: after particles died, the survivors are sorted by body id into a prefix of the
// particle arrays and the triangles that lost a corner are dropped.
#include "plumo/device_array.hpp"
#include "plumo/world.hpp"

namespace plumo {

void World::CompactParticles() {
  kernels.calc_body_pcnt.Clear()
      .PushI32(config.max_n_bodies)
      .PushI32(world_cur_n_particles)
      .PushArray(body_pcnt)
      .PushArray(particle_bid)
      .PushArray(particle_lifetime)
      .PushArray(particle_flags)
      .Launch();
  prefix_sum->Run(body_pcnt);  // a usable world always has one
  kernels.reorder_particles.Clear()
      .PushI32(world_cur_n_particles)
      .PushI32(world_cur_n_elements)
      .PushArray(element_indices)
      .PushArray(body_pcnt)
      .PushArray(particle_index_dst)
      .PushArray(particle_bid)
      .PushArray(particle_flags)
      .PushArray(particle_lifetime)
      .PushArray(particle_x)
      .PushArray(particle_v)
      .PushArray(particle_F)
      .PushArray(particle_Jp)
      .PushArray(particle_x_grad)
      .PushArray(particle_tag)
      .PushArray(particle_id)
      .PushArray(particle_bid_aux)
      .PushArray(particle_flags_aux)
      .PushArray(particle_lifetime_aux)
      .PushArray(particle_x_aux)
      .PushArray(particle_v_aux)
      .PushArray(particle_F_aux)
      .PushArray(particle_Jp_aux)
      .PushArray(particle_x_grad_aux)
      .PushArray(particle_tag_aux)
      .PushArray(particle_id_aux)
      .Launch();
  RemapConstraintParticles();
  // The scratch copies of F and x are free again and have the shapes of C and the force.
  kernels.move_particle_affine_and_force.Clear()
      .PushI32(world_cur_n_particles)
      .PushArray(particle_index_dst)
      .PushArray(particle_C)
      .PushArray(particle_force)
      .PushArray(particle_F_aux)
      .PushArray(particle_x_aux)
      .Launch();
  if (world_cur_n_elements > 0) {
    kernels.adjust_elements_after_removing_particles.Clear()
        .PushI32(world_cur_n_elements)
        .PushArray(element_count)
        .PushArray(particle_count)
        .PushArray(element_bid)
        .PushArray(element_indices)
        .PushArray(element_restT)
        .PushArray(particle_x)
        .Launch();
    world_cur_n_elements = ReadCount(runtime, element_count);
  }
  // world_cur_n_bodies counts bodies, not rows, and is not touched here.
  world_cur_n_particles = ReadCount(runtime, particle_count);
}

}  // namespace plumo
