/*
 * Describes the world's device arrays as data, so that code can find, size and read them without
 * naming each member. One static table pairs an array's name with an accessor to its member, a row
 * kind, an element shape, a host flag and a switch. The lookup by name returns pointers into that
 * table. The shape and switch functions combine an entry with a configuration, while the
 * descriptor function applies an entry's accessor to a world.
 */
#include "world/device_array_table.hpp"

#include <unordered_map>

namespace plumo {

namespace {

// An array of the world's own, and one of a subsystem's.
// clang-format off
#define F32(name, rows, elem, host, when) F32_OF(, name, rows, elem, host, when)
#define I32(name, rows, elem, host, when) I32_OF(, name, rows, elem, host, when)
// One token gives both the string and the member, so an entry's name cannot drift from the member
// it reaches. The owner is pasted in front of the member: left empty it yields w.grid_v, and with
// "constraints." it yields w.constraints.distance_constraint_buffer. The lambdas capture nothing,
// which lets them convert to the plain function pointers of the entry; the accessor of the other
// type stays null.
#define F32_OF(owner, name, rows, elem, host, when)                                        \
  { #name, [](WorldState& w) -> ti::NdArray<float>& { return w.owner name; }, nullptr,    \
    ArrayRows::rows, elem, host, ArraySwitch::when }
#define I32_OF(owner, name, rows, elem, host, when)                                        \
  { #name, nullptr, [](WorldState& w) -> ti::NdArray<int>& { return w.owner name; },      \
    ArrayRows::rows, elem, host, ArraySwitch::when }
// clang-format on

using E = std::vector<uint32_t>;
// An empty element shape means one value per row. In the others the braces list dimensions, so {2}
// is one dimension of length 2, not two zeros. The table copies these on its first use, so that
// use must come after this file's constants are constructed, not from another file's static
// initialiser.
const E kScalar{};
const E kVec2{2};
const E kVec4{4};
const E kMat2{2, 2};

// Clamps before the cast: a setting of -1 gives 0 rows, where a bare cast would give 4294967295.
uint32_t Count(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; }

}  // namespace

const std::vector<DeviceArrayEntry>& DeviceArrayTable() {
  // Built once, on the first call, and const from then on, so pointers to its entries stay valid.
  // The row kind and the element shape multiply: on a 64 x 32 grid, grid_v_int holds 64 * 32 * 12
  // = 24576 integers.
  static const std::vector<DeviceArrayEntry> table = {
      F32(grid_v, Grid, kVec2, false, Always),
      F32(grid_m, Grid, kScalar, false, Always),
      F32(grid_v_next, Grid, kVec2, false, Always),
      F32(grid_m_next, Grid, kScalar, false, Always),
      I32(grid_v_int, Grid, E{12}, false, Always),
      I32(grid_m_int, Grid, E{6}, false, Always),
      I32(grid_collider_num_fine, FineGrid, kScalar, true, Always),
      F32(grid_collider_sdf_fine, FineGrid, kScalar, false, Always),
      F32(grid_collider_sdf_grad_fine, FineGrid, kVec2, false, Always),
      I32(grid_collider_num, Grid, kScalar, false, Always),
      F32(grid_collider_sdf_grad, Grid, kVec2, false, Always),
      F32(grid_collider_vel, Grid, kVec2, false, Always),
      I32(grid_collider_mobility, Grid, kScalar, false, Always),
      I32(grid_collider_bc, Grid, kScalar, false, Always),
      F32(grid_collider_cps, Grid, kVec2, false, Always),
      I32(grid_trigger, FineGrid, kScalar, false, Always),
      I32(grid_trigger_state, Grid, kScalar, false, Always),
      F32(grid_collider_sdf_grad_line_fine, FineLines, kVec4, false, Always),
      I32(trigger_list, Triggers, kVec2, true, Always),
      I32(body_id, Bodies, kScalar, false, Always),
      F32(body_p_mass, Bodies, kScalar, false, Always),
      F32(body_p_vol, Bodies, kScalar, false, Always),
      F32(body_rho, Bodies, kScalar, false, Always),
      F32(body_E, Bodies, kScalar, false, Always),
      F32(body_nu, Bodies, kScalar, false, Always),
      I32(body_material, Bodies, kScalar, false, Always),
      I32(body_mobility, Bodies, kScalar, false, Always),
      F32(body_low_corner, Bodies, kVec2, false, Always),
      F32(body_high_corner, Bodies, kVec2, false, Always),
      I32(body_is_mesh, Bodies, kScalar, false, Always),
      I32(body_pcnt, Bodies, kScalar, false, Always),
      I32(body_first_row, Bodies, kScalar, false, Always),
      I32(particle_bid, Particles, kScalar, false, Always),
      I32(particle_bid_host, Particles, kScalar, true, Always),
      F32(particle_x, Particles, kVec2, false, Always),
      F32(particle_x_host, Particles, kVec2, true, Always),
      F32(particle_v, Particles, kVec2, false, Always),
      F32(particle_v_host, Particles, kVec2, true, Always),
      F32(particle_C, Particles, kMat2, false, Always),
      F32(particle_F, Particles, kMat2, false, Always),
      F32(particle_Jp, Particles, kScalar, false, Always),
      F32(particle_x_grad, Particles, kVec2, false, Always),
      F32(particle_force, Particles, kVec2, false, Always),
      I32(particle_lifetime, Particles, kScalar, false, Always),
      I32(particle_flags, Particles, kScalar, false, Always),
      I32(particle_flags_host, Particles, kScalar, true, Always),
      I32(particle_tag, Particles, kScalar, false, Always),
      I32(particle_tag_host, Particles, kScalar, true, Always),
      I32(particle_id, Particles, kScalar, false, Always),
      I32(particle_id_host, Particles, kScalar, true, Always),
      I32(particle_bid_aux, Particles, kScalar, false, Always),
      F32(particle_x_aux, Particles, kVec2, false, Always),
      F32(particle_v_aux, Particles, kVec2, false, Always),
      F32(particle_F_aux, Particles, kMat2, false, Always),
      F32(particle_Jp_aux, Particles, kScalar, false, Always),
      F32(particle_x_grad_aux, Particles, kVec2, false, Always),
      I32(particle_lifetime_aux, Particles, kScalar, false, Always),
      I32(particle_flags_aux, Particles, kScalar, false, Always),
      I32(particle_tag_aux, Particles, kScalar, false, Always),
      I32(particle_id_aux, Particles, kScalar, false, Always),
      I32(particle_index_dst, Particles, kScalar, false, Always),
      I32(particle_count, One, kScalar, true, Always),
      F32(particle_box, Two, kVec4, true, Always),
      I32(new_particle_tag, Particles, kScalar, true, Always),
      I32(particle_force_fixed, Particles, kVec4, false, Always),
      I32(particle_force_exponent, Particles, kScalar, false, Always),
      I32(fixed_point_overflow, One, kScalar, true, Always),
      F32(fixed_point_scales, One, kVec4, false, Always),
      I32(element_indices, Elements, E{3}, false, Always),
      I32(element_bid, Elements, kScalar, false, Always),
      F32(element_restT, Elements, kMat2, false, Always),
      I32(element_count, One, kScalar, true, Always),
      F32_OF(constraints., distance_constraint_buffer, Constraints, E{5}, false, Constraints),
      F32_OF(constraints., pulley_constraint_buffer, Constraints, E{7}, false, Constraints),
      F32_OF(outlines., outline_lines, OutlineLines, kVec4, false, Debug),
      I32_OF(outlines., line_count, One, kScalar, true, Debug),
      F32_OF(constraints., constraint_lines, Constraints, kVec4, false, Constraints),
  };
  return table;
}

#undef F32
#undef I32
#undef F32_OF
#undef I32_OF

const DeviceArrayEntry* FindDeviceArray(std::string_view name) {
  // The keys view the names in the table, which are string literals, so no text is copied and the
  // views cannot dangle.
  static const std::unordered_map<std::string_view, const DeviceArrayEntry*> by_name = [] {
    std::unordered_map<std::string_view, const DeviceArrayEntry*> map;
    // The loop must bind by reference, since the address of a copy would die with the loop.
    // emplace keeps the first entry if a name occurs twice.
    for (const DeviceArrayEntry& entry : DeviceArrayTable()) map.emplace(entry.name, &entry);
    return map;
  }();
  const auto found = by_name.find(name);
  return found == by_name.end() ? nullptr : found->second;
}

// Gives the row dimensions only; the element shape stays in the entry. The switch is not
// consulted, so a disabled array still gets a full shape here and IsArrayEnabled has to be asked
// separately.
std::vector<uint32_t> ArrayShape(const DeviceArrayEntry& spec, const WorldConfig& config) {
  const glm::ivec2 fine = config.FineGridSize();
  switch (spec.rows) {
    case ArrayRows::Grid: return {Count(config.n_grid.x), Count(config.n_grid.y)};
    case ArrayRows::FineGrid: return {Count(fine.x), Count(fine.y)};
    // Flattened to one dimension, unlike FineGrid: a 128 x 64 fine grid gives {8192} rather than
    // {128, 64}. The product is 32-bit, so the number of fine cells must stay below 2^32.
    case ArrayRows::FineLines: return {Count(fine.x) * Count(fine.y)};
    case ArrayRows::Triggers: return {Count(config.max_n_triggers)};
    case ArrayRows::Bodies: return {Count(config.max_n_bodies)};
    case ArrayRows::Particles: return {Count(config.max_n_particles)};
    case ArrayRows::Elements: return {Count(config.max_n_elements)};
    case ArrayRows::Constraints: return {Count(config.max_n_constraints)};
    case ArrayRows::OutlineLines: return {Count(config.max_n_outline_lines)};
    case ArrayRows::One: return {1};
    case ArrayRows::Two: return {2};
  }
  // Reached only by a value outside the enumerators. With no default case, a compiler can warn
  // when a new row kind is not handled above.
  return {0};
}

// The switch is independent of the row kind: line_count has a single row yet depends on the debug
// setting.
bool IsArrayEnabled(const DeviceArrayEntry& spec, const WorldConfig& config) {
  switch (spec.when) {
    case ArraySwitch::Always: return true;
    case ArraySwitch::Constraints: return config.enable_constraints;
    case ArraySwitch::Debug: return config.enable_debug;
  }
  return false;
}

const TiNdArray& ArrayDescriptor(const DeviceArrayEntry& spec, const WorldState& state) {
  // The accessors only find the array; they change nothing.
  WorldState& world = const_cast<WorldState&>(state);
  // Relies on each entry having exactly one accessor set, as the macros ensure; with both null
  // this would call a null pointer. The result refers into the world's own array object, so it
  // must not outlive that world.
  return spec.f32 ? spec.f32(world).ndarray() : spec.i32(world).ndarray();
}

}  // namespace plumo
