#pragma once

// Deterministic stepping: the host side of the order-free sums (src/kernels/common/fixed_point.py).

#include "world/world_state.hpp"

namespace plumo {

/// Queues the launch that sets this frame's units of the scatter from the body rows (zeros without
/// deterministic stepping, which makes the scatter sum floats); before the substeps.
void LaunchFixedPointScales(WorldState& world);

/// Zeros the integer sums, the overflow flag and the body masses: the kernels expect the sums clear
/// before each sum, and rows of bodies never added to weigh nothing.
void ClearOrderFreeSums(WorldState& world);

/// After the device has been waited for: warns once per world when a scatter share was clamped to
/// the fixed-point range since the last check, and clears the flag.
void ReportFixedPointOverflow(WorldState& world);

}  // namespace plumo
