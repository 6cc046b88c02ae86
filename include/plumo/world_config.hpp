#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "plumo/collision_parameter.hpp"
#include "plumo/export.h"

namespace plumo {

/// Settings of one world: grid, capacities, time step, solver constants and feature switches.
/// Start from the defaults and change what you need; `World` keeps its own copy.
struct PLUMO_API WorldConfig {
  glm::ivec2 n_grid{128, 128};  ///< grid resolution in cells; below 16 it is raised to 64
  float dx;                     ///< derived: max(extent.x / n_grid.x, extent.y / n_grid.y)
  float inv_dx;                 ///< derived: 1 / dx
  float substep_dt = 1e-4f;     ///< time of one solver substep
  float p_vol;                  ///< derived: (0.5 dx)^2, the volume of one particle
  int32_t max_n_particles = 90000;
  int32_t max_n_bodies = 10000;
  int32_t max_n_triggers = 10000;
  int32_t max_n_elements = 10000;     ///< mesh triangles
  int32_t max_n_constraints = 10000;  ///< per constraint kind
  int32_t max_n_outline_lines = 40000;
  int32_t super_sampling = 4;  ///< fine cells per coarse cell per axis
  glm::vec2 gravity{0.0f, -9.8f};
  glm::vec2 offset{0.0f, 0.0f};          ///< lower-left corner of the domain
  glm::vec2 extent{1.0f, 1.0f};          ///< size of the domain
  float lagrangian_force_scale = 1e-6f;  ///< elastic force scale of mesh bodies
  float particle_collider_collision_penalty_force_scale_along_collider_normal_dir = 0.1f;
  float particle_collider_collision_penalty_force_scale_along_particle_velocity_dir = 0.1f;
  bool has_initial_wall_boundary = true;  ///< surround the domain with four static boxes
  int32_t out_world_boundary_policy =
      0;                            ///< 1 removes bodies leaving the domain, else freezes them
  bool enable_debug = true;         ///< outline buffers and exports
  bool enable_constraints = false;  ///< constraint buffers and solver
  bool enable_world_query = false;  ///< per-step host mirrors, triggers and queries
  CollisionParameter boundary_collision_parameter{};
  float max_allowed_velocity_scale = 0.25f;  ///< grid speed limit in cells per substep
  int32_t scale_E_by_1e6 = 1;                ///< non-zero: Young's moduli are multiplied by 1e6
  /// The clear way to state stiffness: true makes every material's Young's modulus a modulus in
  /// pascals, for particle and mesh bodies alike (a mesh and a particle body of the same E are
  /// equally stiff). The world then sets scale_E_by_1e6 to 0 and lagrangian_force_scale to 1,
  /// whatever they held. False (the default) keeps those two fields as given: by default a particle
  /// body's E is in megapascals and a mesh body's in pascals.
  bool youngs_modulus_in_pascals = false;

  WorldConfig();

  /// Recomputes dx, inv_dx and p_vol from extent and n_grid: dx is the smallest square cell with
  /// which the grid spans the extent on both axes (extent / n_grid where the two axes agree).
  void UpdateDerivedFields();
  /// Fine grid resolution used by colliders and triggers; each component saturates at INT32_MAX
  /// (a world never keeps a grid that does not fit, see `ApplyValueCheck`).
  glm::ivec2 FineGridSize() const;
  /// True when super_sampling is at least 1 and every fine cell has an index in int32:
  /// (super_sampling n_grid.x) (super_sampling n_grid.y) <= INT32_MAX.
  bool FineGridFits() const;
  /// Number of fine cells, in 64 bits.
  int64_t FineCellCount() const {
    const glm::ivec2 fine = FineGridSize();
    return static_cast<int64_t>(fine.x) * fine.y;
  }
  /// The Young's modulus that reaches the device for a material's E.
  float DeviceYoungsModulus(float E) const { return scale_E_by_1e6 != 0 ? E * 1e6f : E; }
};

/// The library's default configuration, as built by `WorldConfig()`.
PLUMO_API const WorldConfig& DefaultWorldConfig();

/// With `youngs_modulus_in_pascals`, sets scale_E_by_1e6 to 0 and lagrangian_force_scale to 1
/// (every world does this to its configuration). Returns true when it changed either.
PLUMO_API bool ApplyStiffnessUnit(WorldConfig& config);

/// Applies the grid check: prints the grid warning and raises each component below 16 to at
/// least 64. Returns true when the grid was changed.
PLUMO_API bool ApplyGridCheck(WorldConfig& config);

/// Warns, naming the grid that would fit, when the grid spans the extent with whole cells to spare
/// along one axis (an extent whose sides are not in the grid's proportion); the world still works,
/// at the coarser cells. Returns true when it warned.
PLUMO_API bool WarnIfGridLeavesCellsUnused(const WorldConfig& config);

/// The value check every world applies to its configuration, after the grid check, with one
/// warning per field it changes:
/// - a non-finite substep_dt, gravity, offset, lagrangian_force_scale, either penalty force scale,
///   max_allowed_velocity_scale or boundary friction or restitution becomes its default;
/// - a super_sampling below 1, or a grid whose fine cells do not fit (`FineGridFits`), gives
///   n_grid and super_sampling their defaults (128 x 128 and 4);
/// - an extent that does not give a finite, positive dx, inv_dx and p_vol (not finite, not
///   positive, or so small or large that one of them overflows) becomes the default (1, 1).
/// Returns true when anything was changed.
PLUMO_API bool ApplyValueCheck(WorldConfig& config);

}  // namespace plumo
