/*
 * Translates between the C ABI's flat world record and the library's configuration, in both
 * directions. Creation goes through ToWorldConfig, which starts from the defaults, overlays the
 * record and calls GridForExtent to turn one resolution into a two-axis grid; ToPmWorldConfig
 * reverses this for the getters and the default record. ConfigRecordNames supplies the matching
 * field names for warnings raised during creation. A field added to the record needs a line in
 * both conversions and a layout assertion.
 */
#include "capi/world_config_record.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace plumo {

// Pins the binary layout C hosts are built against: a moved or resized field fails to compile
// instead of shifting the later ones. The three vectors count as two fields each, and the last
// field at 80 ends at 84, so there is no tail padding.
static_assert(sizeof(PmWorldConfig) == 21 * 4, "PmWorldConfig is 21 four-byte fields");
static_assert(offsetof(PmWorldConfig, max_n_particles) == 0);
static_assert(offsetof(PmWorldConfig, max_n_bodies) == 4);
static_assert(offsetof(PmWorldConfig, max_n_elements) == 8);
static_assert(offsetof(PmWorldConfig, max_n_triggers) == 12);
static_assert(offsetof(PmWorldConfig, grid_resolution) == 16);
static_assert(offsetof(PmWorldConfig, offset) == 20);
static_assert(offsetof(PmWorldConfig, extent) == 28);
static_assert(offsetof(PmWorldConfig, substep_dt) == 36);
static_assert(offsetof(PmWorldConfig, gravity) == 40);
static_assert(offsetof(PmWorldConfig, out_world_boundary_policy) == 48);
static_assert(offsetof(PmWorldConfig, enable_debug) == 52);
static_assert(offsetof(PmWorldConfig, enable_world_query) == 56);
static_assert(offsetof(PmWorldConfig, mesh_body_force_scale) == 60);
static_assert(offsetof(PmWorldConfig,
                       particle_collider_collision_penalty_force_scale_along_collider_normal_dir) ==
              64);
static_assert(
    offsetof(PmWorldConfig,
             particle_collider_collision_penalty_force_scale_along_particle_velocity_dir) == 68);
static_assert(offsetof(PmWorldConfig, super_sampling) == 72);
static_assert(offsetof(PmWorldConfig, enable_constraints) == 76);
static_assert(offsetof(PmWorldConfig, youngs_modulus_in_pascals) == 80);

// With 128 cells, an extent of 10 by 5 gives 128 by 64, and 5 by 10 gives 64 by 128.
glm::ivec2 GridForExtent(int32_t cells, glm::vec2 extent) {
  const bool usable =
      std::isfinite(extent.x) && std::isfinite(extent.y) && extent.x > 0.0f && extent.y > 0.0f;
  // Unusable extents and non-positive cell counts pass through as a square grid, which also keeps
  // zero and NaN out of the division below.
  if (!usable || cells <= 0 || extent.x == extent.y) return glm::ivec2(cells, cells);
  // The shorter side's share of the cells, rounded up so that the grid spans it.
  const double share = static_cast<double>(std::min(extent.x, extent.y)) /
                       static_cast<double>(std::max(extent.x, extent.y));
  // The 1e-3 absorbs float error before rounding up: 100 cells over 1 by 0.1f give slightly more
  // than 10, which would otherwise become 11. The floor of 1 keeps a very thin extent from getting
  // no cells.
  const auto shorter =
      static_cast<int32_t>(std::max(1.0, std::ceil(static_cast<double>(cells) * share - 1e-3)));
  return extent.x > extent.y ? glm::ivec2(cells, shorter) : glm::ivec2(shorter, cells);
}

// Callers hold the result in a local until the world is created, so it covers the whole creation.
CallerNames ConfigRecordNames() {
  // The last rename is applied first: the fields named otherwise before the record's own name.
  return CallerNames{{"WorldConfig.", "PmWorldConfig."},
                     {"WorldConfig.lagrangian_force_scale", "PmWorldConfig.mesh_body_force_scale"},
                     {"WorldConfig.n_grid", "PmWorldConfig.grid_resolution"}};
}

// Fields the record lacks, such as max_n_constraints, keep their defaults.
WorldConfig ToWorldConfig(const PmWorldConfig& record) {
  WorldConfig config;
  config.max_n_particles = record.max_n_particles;
  config.max_n_bodies = record.max_n_bodies;
  config.max_n_elements = record.max_n_elements;
  config.max_n_triggers = record.max_n_triggers;
  config.offset = glm::vec2(record.offset.x, record.offset.y);
  config.extent = glm::vec2(record.extent.x, record.extent.y);
  config.n_grid = GridForExtent(record.grid_resolution, config.extent);
  config.substep_dt = record.substep_dt;
  config.gravity = glm::vec2(record.gravity.x, record.gravity.y);
  config.out_world_boundary_policy = record.out_world_boundary_policy;
  // Any nonzero flag counts as true, so a 2 reads back as 1.
  config.enable_debug = record.enable_debug != 0;
  config.enable_world_query = record.enable_world_query != 0;
  config.lagrangian_force_scale = record.mesh_body_force_scale;
  config.particle_collider_collision_penalty_force_scale_along_collider_normal_dir =
      record.particle_collider_collision_penalty_force_scale_along_collider_normal_dir;
  config.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir =
      record.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir;
  config.super_sampling = record.super_sampling;
  config.enable_constraints = record.enable_constraints != 0;
  config.youngs_modulus_in_pascals = record.youngs_modulus_in_pascals != 0;
  // pm_create_world_with_walls turns this on again after the conversion.
  config.has_initial_wall_boundary = false;
  // Comes after the assignments so that it works from the record's values, not the defaults.
  config.UpdateDerivedFields();
  return config;
}

PmWorldConfig ToPmWorldConfig(const WorldConfig& config) {
  PmWorldConfig record{};
  record.max_n_particles = config.max_n_particles;
  record.max_n_bodies = config.max_n_bodies;
  record.max_n_elements = config.max_n_elements;
  record.max_n_triggers = config.max_n_triggers;
  // For a grid made by GridForExtent this is the original cell count: 128 by 64 reports 128, and
  // converting back with the same extent restores 128 by 64.
  record.grid_resolution = std::max(config.n_grid.x, config.n_grid.y);
  record.offset = {config.offset.x, config.offset.y};
  record.extent = {config.extent.x, config.extent.y};
  record.substep_dt = config.substep_dt;
  record.gravity = {config.gravity.x, config.gravity.y};
  record.out_world_boundary_policy = config.out_world_boundary_policy;
  record.enable_debug = config.enable_debug ? 1 : 0;
  record.enable_world_query = config.enable_world_query ? 1 : 0;
  record.mesh_body_force_scale = config.lagrangian_force_scale;
  record.particle_collider_collision_penalty_force_scale_along_collider_normal_dir =
      config.particle_collider_collision_penalty_force_scale_along_collider_normal_dir;
  record.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir =
      config.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir;
  record.super_sampling = config.super_sampling;
  record.enable_constraints = config.enable_constraints ? 1 : 0;
  record.youngs_modulus_in_pascals = config.youngs_modulus_in_pascals ? 1 : 0;
  return record;
}

}  // namespace plumo
