/*
 * Derives cell size, its inverse and particle volume from a world's grid and extent, and replaces
 * settings that would make them unusable. The Apply functions edit the config in place and return
 * whether they changed it, but they leave the derived fields stale. `WorldImpl`'s constructor
 * therefore runs them first, then `UpdateDerivedFields`, and last the warning about unused cells,
 * which reads the fresh dx.
 */
#include "plumo/world_config.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>

#include "device/input_checks.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {
// An axis below this many cells triggers the raise in `ApplyGridCheck`.
constexpr int kMinimumGridSize = 16;
constexpr int kRaisedGridSize = 64;
}  // namespace

WorldConfig::WorldConfig() { UpdateDerivedFields(); }

// Has to run again after any change to `extent` or `n_grid`. The larger quotient wins: an extent
// of 10 x 5 on 100 x 100 cells gives max(0.1, 0.05) = 0.1, so y needs only 50 of its cells.
void WorldConfig::UpdateDerivedFields() {
  // Square cells large enough for the grid to span the extent on both axes.
  dx = std::max(extent.x / static_cast<float>(n_grid.x), extent.y / static_cast<float>(n_grid.y));
  inv_dx = 1.0f / dx;
  // A quarter of a cell's area: dx 0.1 gives 0.0025.
  p_vol = (0.5f * dx) * (0.5f * dx);
}

glm::ivec2 WorldConfig::FineGridSize() const {
  const auto fine = [this](int32_t cells) {
    // Multiplied in 64 bits and then clamped, so a product too large for int32 saturates: 70000
    // cells times 40000 becomes 2147483647.
    const int64_t n = static_cast<int64_t>(cells) * super_sampling;
    return static_cast<int32_t>(std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  return {fine(n_grid.x), fine(n_grid.y)};
}

bool WorldConfig::FineGridFits() const {
  if (super_sampling < 1 || n_grid.x < 1 || n_grid.y < 1) return false;
  // Both factors are below 2^62, so neither product overflows before the comparison.
  const int64_t fine_x = static_cast<int64_t>(n_grid.x) * super_sampling;
  const int64_t fine_y = static_cast<int64_t>(n_grid.y) * super_sampling;
  // Dividing tests fine_x * fine_y against the int32 limit without forming the product. For 65536
  // x 65536 the quotient is 32767, so the grid is refused. The first check keeps fine_y at 1 or
  // more, so the divisor is not zero.
  return fine_x <= std::numeric_limits<int32_t>::max() / fine_y;
}

const WorldConfig& DefaultWorldConfig() {
  // Built on the first call and shared from then on, so the returned reference stays valid.
  static const WorldConfig config;
  return config;
}

bool ApplyStiffnessUnit(WorldConfig& config) {
  if (!config.youngs_modulus_in_pascals) return false;
  // Compared before the fields are overwritten, so a config that already holds these values
  // reports no change.
  const bool changed = config.scale_E_by_1e6 != 0 || config.lagrangian_force_scale != 1.0f;
  config.scale_E_by_1e6 = 0;
  config.lagrangian_force_scale = 1.0f;
  return changed;
}

// One axis below the threshold raises both to at least 64: 20 x 10 becomes 64 x 64, and 10 x 200
// becomes 64 x 200.
bool ApplyGridCheck(WorldConfig& config) {
  if (config.n_grid.x >= kMinimumGridSize && config.n_grid.y >= kMinimumGridSize) return false;
  PrintWarning(
      "world_n_grid is too small, which may cause instability. Please increase it to at "
      "least 16.");
  // The raised minimum is deliberately larger than the threshold.
  config.n_grid.x = std::max(config.n_grid.x, kRaisedGridSize);
  config.n_grid.y = std::max(config.n_grid.y, kRaisedGridSize);
  return true;
}

namespace {

// Whole cells of the grid beyond the extent along one axis, at the cell size the grid has.
int64_t UnusedCells(float extent, int32_t cells, float dx) {
  const double used = static_cast<double>(extent) / static_cast<double>(dx);
  // The slack absorbs float rounding: 100.0004 cells count as 100, not 101. The result is negative
  // when the extent needs more cells than there are.
  return cells - static_cast<int64_t>(std::ceil(used - 1e-3));
}

std::string GridText(int64_t x, int64_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

}  // namespace

// Only warns; the config stays as it is. For an extent of 10 x 5 on 100 x 100 cells, dx is 0.1 and
// 50 cells along y are unused. The finer size is 0.05, so the message suggests a grid of 200 x
// 100.
bool WarnIfGridLeavesCellsUnused(const WorldConfig& config) {
  const int64_t unused_x = UnusedCells(config.extent.x, config.n_grid.x, config.dx);
  const int64_t unused_y = UnusedCells(config.extent.y, config.n_grid.y, config.dx);
  if (unused_x <= 0 && unused_y <= 0) return false;
  // The grid that keeps the finer of the two cell sizes asked for and spans the extent.
  const double fine = std::min(static_cast<double>(config.extent.x) / config.n_grid.x,
                               static_cast<double>(config.extent.y) / config.n_grid.y);
  // In double: an extent of extreme proportion asks for more cells than any integer holds.
  const auto cells = [fine](float extent) {
    return std::ceil(static_cast<double>(extent) / fine - 1e-3);
  };
  const double cells_x = cells(config.extent.x);
  const double cells_y = cells(config.extent.y);
  constexpr double kMostCells = std::numeric_limits<int32_t>::max();
  // The counts are compared as doubles first, so the casts to int64 run only on values that fit.
  const std::string fitting_grid =
      cells_x <= kMostCells && cells_y <= kMostCells
          ? "n_grid " + GridText(static_cast<int64_t>(cells_x), static_cast<int64_t>(cells_y)) +
                " would cover it with cells of " + std::to_string(fine) + "."
          : "no grid of square cells of " + std::to_string(fine) + " has that many cells.";
  char extent[64];
  std::snprintf(extent, sizeof extent, "(%g, %g)", config.extent.x, config.extent.y);
  PrintWarning("WorldConfig.n_grid " + GridText(config.n_grid.x, config.n_grid.y) +
               " does not fit the extent " + extent + " with square cells: cells of " +
               std::to_string(config.dx) + " span it, leaving " +
               std::to_string(std::max(unused_x, unused_y)) + " cells unused along " +
               (unused_x > 0 ? "x" : "y") + "; " + fitting_grid);
  return true;
}

namespace {

// The extent must give a cell size, its inverse and a particle volume that are all finite and
// positive (a tiny or huge extent overflows one of them).
bool HasUsableCells(const WorldConfig& config) {
  if (!IsFinite(config.extent) || !(config.extent.x > 0.0f) || !(config.extent.y > 0.0f)) {
    return false;
  }
  // Derives on a copy, so testing leaves the caller's derived fields alone.
  WorldConfig derived = config;
  derived.UpdateDerivedFields();
  // The volume needs its own test because squaring can underflow: a dx of 1e-25 is positive, yet
  // its p_vol rounds to 0 in float.
  return derived.dx > 0.0f && std::isfinite(derived.inv_dx) && derived.p_vol > 0.0f &&
         std::isfinite(derived.p_vol);
}

// Returns true when the value was replaced, the opposite sense of `AcceptFinite`.
template <typename T>
bool ResetIfNotFinite(T& value, const T& fallback, const char* field) {
  if (AcceptFinite(value, field, "its default is used")) return false;
  value = fallback;
  return true;
}

}  // namespace

bool ApplyValueCheck(WorldConfig& config) {
  const WorldConfig& d = DefaultWorldConfig();
  bool changed = false;
  // `|=` does not short-circuit, so later fields are still checked after one has been reset.
  changed |= ResetIfNotFinite(config.substep_dt, d.substep_dt, "WorldConfig.substep_dt");
  // NaN and infinity are already replaced here; this catches zero and negative times.
  if (!(config.substep_dt > 0.0f)) {
    PrintWarning("WorldConfig.substep_dt is not above 0; its default is used.");
    config.substep_dt = d.substep_dt;
    changed = true;
  }
  changed |= ResetIfNotFinite(config.gravity, d.gravity, "WorldConfig.gravity");
  changed |= ResetIfNotFinite(config.offset, d.offset, "WorldConfig.offset");
  changed |= ResetIfNotFinite(config.lagrangian_force_scale, d.lagrangian_force_scale,
                              "WorldConfig.lagrangian_force_scale");
  changed |= ResetIfNotFinite(
      config.particle_collider_collision_penalty_force_scale_along_collider_normal_dir,
      d.particle_collider_collision_penalty_force_scale_along_collider_normal_dir,
      "WorldConfig.particle_collider_collision_penalty_force_scale_along_collider_normal_dir");
  changed |= ResetIfNotFinite(
      config.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir,
      d.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir,
      "WorldConfig.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir");
  changed |= ResetIfNotFinite(config.max_allowed_velocity_scale, d.max_allowed_velocity_scale,
                              "WorldConfig.max_allowed_velocity_scale");
  changed |= ResetIfNotFinite(config.boundary_collision_parameter.friction_coeff,
                              d.boundary_collision_parameter.friction_coeff,
                              "WorldConfig.boundary_collision_parameter.friction_coeff");
  changed |= ResetIfNotFinite(config.boundary_collision_parameter.restitution_coeff,
                              d.boundary_collision_parameter.restitution_coeff,
                              "WorldConfig.boundary_collision_parameter.restitution_coeff");
  // Comes before the extent check, because `HasUsableCells` divides by n_grid. Grid and
  // super_sampling are reset together, since it is their product that has to fit.
  if (!config.FineGridFits()) {
    PrintWarning(
        "WorldConfig.n_grid times super_sampling gives more fine cells than fit "
        "(or super_sampling is below 1); the default grid is used.");
    config.n_grid = d.n_grid;
    config.super_sampling = d.super_sampling;
    changed = true;
  }
  if (!HasUsableCells(config)) {
    PrintWarning(
        "WorldConfig.extent does not give a finite, positive cell size and "
        "particle volume; its default is used.");
    config.extent = d.extent;
    changed = true;
  }
  return changed;
}

}  // namespace plumo
