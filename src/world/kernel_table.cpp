/*
 * Holds the two fixed lists that describe a world's kernels: the modules, and one entry for each
 * kernel that ties its module and name to a member of WorldKernels. Code walking the table can
 * thus reach every listed kernel member without naming it. Both lists are built on the first call
 * and returned by reference, so callers share one copy.
 */
#include "world/kernel_table.hpp"

namespace plumo {

using kernels::ModuleId;

// Kept apart from the kernel table because neither can be derived from the other: Trigger is
// listed here but has no entry there, and the two do not follow the same module order.
const std::vector<ModuleId>& WorldModules() {
  static const std::vector<ModuleId> modules = {ModuleId::Particle, ModuleId::Solver,
                                                ModuleId::Collider, ModuleId::Trigger,
                                                ModuleId::Constraint, ModuleId::Outline};
  return modules;
}

// PLUMO_KERNEL(Solver, p2g) becomes {ModuleId::Solver, "p2g", &WorldKernels::p2g}. The string and
// the member come from one token, so they cannot drift apart, and a name that is no member of
// WorldKernels does not compile. The compiler cannot tell whether the module is the right one for
// the name, so check that by hand when adding an entry.
#define PLUMO_KERNEL(module, name) {ModuleId::module, #name, &WorldKernels::name}

const std::vector<KernelEntry>& WorldKernelTable() {
  // Pointers to members belong to no particular object, so this single table serves any number of
  // WorldKernels.
  static const std::vector<KernelEntry> table = {
      PLUMO_KERNEL(Particle, apply_offset),
      PLUMO_KERNEL(Particle, apply_offset_vec4),
      PLUMO_KERNEL(Particle, update_body),
      PLUMO_KERNEL(Particle, apply_linear_impulse),
      PLUMO_KERNEL(Particle, apply_angular_impulse),
      PLUMO_KERNEL(Particle, update_body_parameters),
      PLUMO_KERNEL(Particle, update_body_tag),
      PLUMO_KERNEL(Particle, modify_particles_tag),
      PLUMO_KERNEL(Particle, apply_phase_transformation),
      PLUMO_KERNEL(Particle, reset_plastic_state),
      PLUMO_KERNEL(Particle, add_particles),
      PLUMO_KERNEL(Particle, add_elements),
      PLUMO_KERNEL(Particle, remove_particles),
      PLUMO_KERNEL(Particle, remove_particles_by_mask),
      PLUMO_KERNEL(Particle, update_lifetime_and_flags),
      PLUMO_KERNEL(Particle, calc_body_pcnt),
      PLUMO_KERNEL(Particle, reorder_particles),
      PLUMO_KERNEL(Particle, move_particle_affine_and_force),
      PLUMO_KERNEL(Particle, adjust_elements_after_removing_particles),
      PLUMO_KERNEL(Particle, calc_aabb),
      PLUMO_KERNEL(Particle, deactivate_offscreen_bodies),
      PLUMO_KERNEL(Particle, calc_prefix_sum_inplace_inclusive),
      PLUMO_KERNEL(Solver, initialize),
      PLUMO_KERNEL(Solver, clean_buffers),
      PLUMO_KERNEL(Solver, apply_force_field),
      PLUMO_KERNEL(Solver, calc_lagrangian_force),
      PLUMO_KERNEL(Solver, p2g),
      PLUMO_KERNEL(Solver, g2p),
      PLUMO_KERNEL(Solver, collision_handling),
      PLUMO_KERNEL(Solver, advection),
      PLUMO_KERNEL(Collider, initialize_collider_from_image),
      PLUMO_KERNEL(Collider, manipulate_box_collider),
      PLUMO_KERNEL(Collider, manipulate_circle_collider),
      PLUMO_KERNEL(Collider, manipulate_ellipse_collider),
      PLUMO_KERNEL(Collider, manipulate_capsule_collider),
      PLUMO_KERNEL(Collider, manipulate_mesh_collider),
      PLUMO_KERNEL(Collider, calc_fine_collider_sdf),
      PLUMO_KERNEL(Collider, calc_collider_normal),
      PLUMO_KERNEL(Collider, export_collider_sdf_line_fine),
      PLUMO_KERNEL(Collider, initialize_texture_from_ndarray),
      PLUMO_KERNEL(Outline, get_outline),
      PLUMO_KERNEL(Outline, get_outline_int),
      PLUMO_KERNEL(Constraint, add_distance_constraint_particle_particle),
      PLUMO_KERNEL(Constraint, add_distance_constraint_particle_point),
      PLUMO_KERNEL(Constraint, add_pulley_constraint),
      PLUMO_KERNEL(Constraint, solve_distance_constraint),
      PLUMO_KERNEL(Constraint, solve_pulley_constraint),
      PLUMO_KERNEL(Constraint, assemble_distance_and_pulley_constraint),
      PLUMO_KERNEL(Constraint, remap_constraint_particles),
  };
  return table;
}

#undef PLUMO_KERNEL

}  // namespace plumo
