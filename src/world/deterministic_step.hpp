#pragma once

// Deterministic stepping: the host side of the order-free sums (src/kernels/common/fixed_point.py).

#include "world/world_state.hpp"

namespace plumo {

/// Queues the launch that sets this frame's units of the scatter from the body rows, before the
/// substeps; nothing without deterministic stepping, whose kernels never read them.
void LaunchFixedPointScales(WorldState& world);

/// The one-grid scatter and the mesh pass built for the world's setting: those without
/// deterministic stepping hold no fixed-point code, which a device that runs both sides of a
/// branch would pay for every substep.
Kernel& ScatterKernel(WorldState& world);
Kernel& MeshForceKernel(WorldState& world);

/// Zeros the integer sums, the overflow flag and the body masses: the kernels expect the sums clear
/// before each sum, and rows of bodies never added to weigh nothing.
void ClearOrderFreeSums(WorldState& world);

/// After the device has been waited for: warns once per world when a scatter share was clamped to
/// the fixed-point range since the last check, and clears the flag.
void ReportFixedPointOverflow(WorldState& world);

}  // namespace plumo
