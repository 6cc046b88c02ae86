#pragma once

#include "plumo/kernel.hpp"

namespace plumo {

/// The world's kernel objects, one per kernel of its six modules, named as the kernels are.
struct WorldKernels {
  // particle module
  Kernel add_particles, add_elements, update_body, remove_particles, modify_particles_tag,
      remove_particles_by_mask, update_lifetime_and_flags, calc_body_pcnt, reorder_particles,
      adjust_elements_after_removing_particles, apply_offset, apply_offset_vec4, calc_aabb,
      deactivate_offscreen_bodies, apply_phase_transformation, apply_linear_impulse,
      apply_angular_impulse, update_body_parameters, update_body_tag,
      calc_prefix_sum_inplace_inclusive;
  /// Moves the affine matrices and pending forces along with a compaction.
  Kernel move_particle_affine_and_force;
  /// Starts a body's particles afresh in the plastic state of a new material model.
  Kernel reset_plastic_state;
  // solver module
  Kernel initialize, calc_lagrangian_force, clean_buffers, apply_force_field, p2g, g2p,
      collision_handling, advection;
  // collider module
  Kernel initialize_collider_from_image, manipulate_box_collider, manipulate_circle_collider,
      manipulate_ellipse_collider, manipulate_capsule_collider, manipulate_mesh_collider,
      calc_fine_collider_sdf, calc_collider_normal, export_collider_sdf_line_fine,
      initialize_texture_from_ndarray;
  // trigger module
  Kernel add_box_trigger, add_circle_trigger, add_ellipse_trigger, add_capsule_trigger,
      add_mesh_trigger, remove_trigger;
  // constraint module
  Kernel add_distance_constraint_particle_particle, add_distance_constraint_particle_point,
      add_pulley_constraint, solve_distance_constraint, solve_pulley_constraint,
      assemble_distance_and_pulley_constraint;
  /// Moves the constraints' particle slots along with a compaction.
  Kernel remap_constraint_particles;
  // outline module
  Kernel get_outline, get_outline_int;
};

}  // namespace plumo
