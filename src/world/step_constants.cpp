// The one record of per-frame scalars: every kernel parameter of these names receives this value
// unless its call site passes another. A new world-wide scalar is one line here.
#include "world/step_constants.hpp"

#include "device/argument_values.hpp"

namespace plumo {

namespace {

// Pairs a kernel parameter name with the function that reads its value from a world. Because
// `value` is a plain function pointer, the lambdas in the table can capture nothing: a scalar can
// depend only on the world passed in.
struct StepConstant {
  const char* name;
  TiArgument (*value)(const WorldState& w);
};

// Rows are found by name, so their order carries no meaning. If a name appeared twice, the first
// row would win and the second would never be reached. Each row also picks the argument's type,
// F32 or I32.
const StepConstant kStepConstants[] = {
    {"world_dt",
     [](const WorldState& w) {
       // The substep time the frame has taken wins over the configured one. `WorldImpl::Context`
       // uses the same fallback, so kernels and subsystems work with the same time; the two have
       // to change together.
       return F32Argument(w.substeps.taken.value_or(w.config.substep_dt));
     }},
    {"world_dx", [](const WorldState& w) { return F32Argument(w.config.dx); }},
    {"world_inv_dx", [](const WorldState& w) { return F32Argument(w.config.inv_dx); }},
    {"world_dx_fine",
     [](const WorldState& w) {
       // The cell size of the super-sampled grid: dx 0.5 with super_sampling 2 gives 0.25.
       // `ApplyValueCheck` resets a super_sampling below 1, which keeps zero out of this division.
       return F32Argument(w.config.dx / static_cast<float>(w.config.super_sampling));
     }},
    {"world_n_grid_0", [](const WorldState& w) { return I32Argument(w.config.n_grid.x); }},
    {"world_n_grid_1", [](const WorldState& w) { return I32Argument(w.config.n_grid.y); }},
    {"world_n_grid_fine_0",
     [](const WorldState& w) { return I32Argument(w.config.FineGridSize().x); }},
    {"world_n_grid_fine_1",
     [](const WorldState& w) { return I32Argument(w.config.FineGridSize().y); }},
    {"super_sampling", [](const WorldState& w) { return I32Argument(w.config.super_sampling); }},
    {"world_offset_0", [](const WorldState& w) { return F32Argument(w.config.offset.x); }},
    {"world_offset_1", [](const WorldState& w) { return F32Argument(w.config.offset.y); }},
    {"world_extent_0", [](const WorldState& w) { return F32Argument(w.config.extent.x); }},
    {"world_extent_1", [](const WorldState& w) { return F32Argument(w.config.extent.y); }},
    {"world_max_n_bodies", [](const WorldState& w) { return I32Argument(w.config.max_n_bodies); }},
    {"world_cur_n_particles",
     [](const WorldState& w) { return I32Argument(w.world_cur_n_particles); }},
    {"world_cur_n_elements",
     [](const WorldState& w) { return I32Argument(w.world_cur_n_elements); }},
    {"world_cur_n_distance_constraints",
     [](const WorldState& w) {
       // Both constraint counts are kept by the world's constraints, while the particle and
       // element counts sit on the world itself.
       return I32Argument(w.constraints.world_cur_n_distance_constraints);
     }},
    {"world_cur_n_pulley_constraints",
     [](const WorldState& w) { return I32Argument(w.constraints.world_cur_n_pulley_constraints); }},
    {"particle_id_counter", [](const WorldState& w) { return I32Argument(w.particle_id_counter); }},
    {"gravity_0", [](const WorldState& w) { return F32Argument(w.config.gravity.x); }},
    {"world_deterministic",
     [](const WorldState& w) { return I32Argument(w.deterministic ? 1 : 0); }},
    {"gravity_1", [](const WorldState& w) { return F32Argument(w.config.gravity.y); }},
    {"boundary_condition",
     [](const WorldState& w) {
       // The kernel receives the enumerator's integer value, so renumbering the enum changes what
       // kernels see.
       return I32Argument(static_cast<int32_t>(w.config.boundary_collision_parameter.type));
     }},
    {"boundary_friction_coeff",
     [](const WorldState& w) {
       return F32Argument(w.config.boundary_collision_parameter.friction_coeff);
     }},
    {"boundary_restitution_coeff",
     [](const WorldState& w) {
       return F32Argument(w.config.boundary_collision_parameter.restitution_coeff);
     }},
    {"world_has_initial_wall_boundary",
     [](const WorldState& w) { return I32Argument(w.config.has_initial_wall_boundary ? 1 : 0); }},
    {"max_allowed_velocity_scale",
     [](const WorldState& w) { return F32Argument(w.config.max_allowed_velocity_scale); }},
    {"particle_collider_collision_penalty_force_scale_along_collider_normal_dir",
     [](const WorldState& w) {
       return F32Argument(
           w.config.particle_collider_collision_penalty_force_scale_along_collider_normal_dir);
     }},
    {"particle_collider_collision_penalty_force_scale_along_particle_velocity_dir",
     [](const WorldState& w) {
       return F32Argument(
           w.config.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir);
     }},
    {"out_world_boundary_policy",
     [](const WorldState& w) { return I32Argument(w.config.out_world_boundary_policy); }},
};

}  // namespace

// A linear search that compares whole names by content. `WorldState::FindScalar` forwards here for
// parameters a call site leaves out.
bool FindStepConstant(const WorldState& world, std::string_view name, TiArgument& value) {
  for (const StepConstant& constant : kStepConstants) {
    if (name == constant.name) {
      // The value is computed at this moment and not cached, so a count that grew since the last
      // call is passed with its new size.
      value = constant.value(world);
      return true;
    }
  }
  // An unknown name leaves `value` untouched.
  return false;
}

}  // namespace plumo
