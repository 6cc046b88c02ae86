// Deterministic stepping on the host: the per-frame units of the scatter, clearing and reporting.
// The units and their range are chosen in `calc_fixed_point_scales` (src/kernels/solver.py).
#include "world/deterministic_step.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "device/device_array.hpp"
#include "device/kernel_call.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

template <typename T>
void Zero(WorldState& world, const ti::NdArray<T>& array) {
  ZeroArray(world.runtime, array);
}

}  // namespace

void LaunchFixedPointScales(WorldState& world) {
  if (world.deterministic) KernelCall(world.kernels.calc_fixed_point_scales, world).Launch();
}

Kernel& ScatterKernel(WorldState& world) {
  return world.deterministic ? world.kernels.p2g_deterministic : world.kernels.p2g;
}

Kernel& MeshForceKernel(WorldState& world) {
  return world.deterministic ? world.kernels.calc_lagrangian_force_deterministic
                             : world.kernels.calc_lagrangian_force;
}

void ClearOrderFreeSums(WorldState& world) {
  Zero(world, world.grid_v_int);
  Zero(world, world.grid_m_int);
  Zero(world, world.particle_force_fixed);
  Zero(world, world.particle_force_exponent);
  Zero(world, world.fixed_point_overflow);
  // Rows of bodies never added then weigh nothing in the choice of units.
  Zero(world, world.body_p_mass);
}

void ReportFixedPointOverflow(WorldState& world) {
  if (!world.deterministic || !HoldsMemory(world.fixed_point_overflow)) return;
  std::vector<int> flag(1, 0);
  ReadArray(world.fixed_point_overflow, flag);
  if (flag[0] == 0) return;
  WriteArray(std::vector<int>{0}, world.fixed_point_overflow);
  if (world.fixed_point_overflow_reported) return;
  world.fixed_point_overflow_reported = true;
  PrintWarning(
      "deterministic stepping clamped a grid share beyond its fixed-point range (a particle far "
      "faster than the grid's speed limit, or a stress the substep time cannot keep stable); the "
      "world stays deterministic but that share is smaller than it should be.");
}

}  // namespace plumo
