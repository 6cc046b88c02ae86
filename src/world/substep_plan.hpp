#pragma once

#include <cstdint>
#include <optional>

#include "plumo/body.hpp"

namespace plumo {

/// The substeps one frame runs.
struct SubstepPlan {
  int32_t count = 0;
  float substep_dt = 0.0f;
  bool capped = false;  ///< adaptive only: the stable substeps would not fit under the cap
};

/// floor(dt / min(substep_dt, dt)): empty when that is not a count a frame can run (NaN, or above
/// `max_substeps`); 0 for a frame or substep time that is not positive.
std::optional<int32_t> FixedSubstepCount(float dt, float substep_dt, int32_t max_substeps);

/// The fixed division: floor(dt / substep) substeps of `substep_dt`, or one of dt when dt is
/// shorter (the time left over is dropped). Frames that are not positive run none.
SubstepPlan FixedSubsteps(float dt, float substep_dt, int32_t max_substeps);

/// The adaptive division: n = ceil(dt / limit) substeps of dt / n, with limit the smaller of
/// `stable_dt` and `substep_dt`. Above `max_substeps` the frame runs that many of the limit.
SubstepPlan AdaptiveSubsteps(float dt, float substep_dt, double stable_dt, int32_t max_substeps);

/// The speed of the fastest elastic wave in a row's material, sqrt(M / rho), with M the P-wave
/// modulus as its particles feel it (only the volume term for fluids; a mesh body's triangle
/// forces scaled by `mesh_force_scale` and spread over a particle's area) and rho the particle mass
/// over the particle area. Zero when the material carries no wave (a rigid body's included).
double WaveSpeed(const BodyDeviceRow& row, double mesh_force_scale);

/// The Courant number (waves crossing that many cells a substep) above which a body of the row's
/// material comes apart, measured with a disc dropped on the floor of 32², 64² and 128² grids:
/// fluid holds at 0.7 and foams up at 0.8, elastic (and mesh) holds at 1.0 and swells at 1.2, snow
/// and sand, whose plasticity bounds their stress, hold at 1.3 and burst at 1.7.
double BreakingCourantNumber(const BodyDeviceRow& row);

/// courant * dx / (wave_speed + speed / speed_limit_scale): the longest substep in which a wave
/// crosses `courant` cells and a particle moving at `speed` covers `courant` of the grid's speed
/// limit. Infinite when nothing moves.
double StableSubstep(double wave_speed, double speed, double dx, double courant,
                     double speed_limit_scale);

}  // namespace plumo
