#pragma once

#include <cstdint>

namespace plumo {

/// How a world divides a frame into solver substeps.
///
/// Fixed (the default): a frame of dt runs floor(dt / substep_dt) substeps of `substep_dt` (one
/// substep of dt when dt is shorter), and the time left over is dropped.
///
/// Adaptive: each frame takes the largest substep that is stable for what the world holds, never
/// above `substep_dt`:
///     substep = courant_number * dx / (c + v / max_allowed_velocity_scale)
/// where c is the fastest elastic wave of any moving body, sqrt(M / rho) with the device's
/// Young's modulus E, Poisson's ratio nu and the particles' density rho (particle mass over
/// particle area), M = E (1 - nu) / ((1 + nu) (1 - 2 nu)) (for fluids only the volume term, E nu /
/// ((1 + nu) (1 - 2 nu))), and v the fastest particle at the start of the frame. With the default
/// Courant number of 0.3 a wave crosses 0.3 cells per substep and the fastest particle moves 0.3
/// of the grid's speed limit (above about 0.4 a dam break's surge runs a few per cent ahead of
/// one stepped with short substeps). The frame runs n = ceil(dt / substep) substeps of exactly dt /
/// n, so it simulates its whole dt; above `max_substeps_per_frame` it runs that many substeps of
/// the stable length instead and the game runs slowed, with a warning naming the cause.
struct SubstepSettings {
  bool adaptive = false;
  /// Fraction of a cell a wave or (relative to the speed limit) a particle may cross per substep.
  float courant_number = 0.3f;
  int32_t max_substeps_per_frame = 1000;
};

/// What the last frame ran.
struct FrameSubsteps {
  int32_t count = 0;          ///< substeps
  float substep_dt = 0.0f;    ///< length of each
  float simulated_dt = 0.0f;  ///< count * substep_dt: below the frame's dt when capped or dropped
};

}  // namespace plumo
