// Outline extraction: marching squares over the grid mass, the trigger grids or the collider
// counts, into the world's outline buffer, and the copy of that buffer out.
#include <string>

#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "world/world_impl.hpp"
#include "spatial/export_destination.hpp"
#include "device/kernel_call.hpp"
#include "device/warning.hpp"
#include "world/world_access.hpp"

namespace plumo {

namespace {

// The outline buffers exist only in an initialised, usable world with debug output.
bool HasOutlineBuffers(const WorldImpl& world) {
  return world.CanDoDeviceWork() && HoldsMemory(WorldAccess::State(world).outline_lines);
}

// One trace: launch, wait, and say so when the segments did not all fit.
template <typename T>
void TraceOutline(const WorldState& world, Kernel& kernel, float isovalue, float spacing,
                  int32_t n0, int32_t n1, const ti::NdArray<T>& grid) {
  KernelCall(kernel, world)
      .Set(arg::isovalue, isovalue)
      .Set(arg::world_dx, spacing)
      .Set(arg::world_n_grid, glm::ivec2(n0, n1))
      .Set(arg::grid_m, grid)
      .Launch();
  const int32_t segments = ReadCount(world.runtime, world.line_count);  // waits for the device
  const int64_t capacity = world.outline_lines.ndarray().shape.dims[0];
  if (segments > capacity) {
    PrintWarning("the outline has " + std::to_string(segments) +
                 " segments but the outline buffer holds " + std::to_string(capacity) +
                 " (max_n_outline_lines); the rest were not written.");
  }
}

}  // namespace

void WorldImpl::MarchingSquares(float isovalue) {
  if (!config.enable_debug) {
    PrintFeatureWarning("MarchingSquares won't be working when enable_debug is disabled!");
    return;
  }
  if (!HasOutlineBuffers(*this)) return;
  TraceOutline(*this, kernels.get_outline, isovalue, config.dx, config.n_grid.x, config.n_grid.y,
               grid_m);
}

void WorldImpl::MarchingSquaresInt(int source, float isovalue) {
  if (!config.enable_debug) {
    PrintFeatureWarning("MarchingSquaresInt won't be working when enable_debug is disabled!");
    return;
  }
  if (!HasOutlineBuffers(*this)) return;
  if (source == 2) {
    TraceOutline(*this, kernels.get_outline_int, isovalue, config.dx, config.n_grid.x,
                 config.n_grid.y, grid_trigger_state);
    return;
  }
  const float dx_fine = config.dx / static_cast<float>(config.super_sampling);
  const glm::ivec2 fine = config.FineGridSize();
  TraceOutline(*this, kernels.get_outline_int, isovalue, dx_fine, fine.x, fine.y,
               source == 1 ? grid_trigger : grid_collider_num_fine);
}

void WorldImpl::ExportOutlineLinesD2D(ti::NdArray<float>& lines) {
  if (!config.enable_debug) {
    PrintFeatureWarning("Exporting buffer won't be working when enable_debug is disabled!");
    return;
  }
  if (!HasOutlineBuffers(*this)) return;
  if (CopyToDestination("ExportOutlineLinesD2D", runtime, outline_lines,
                        outline_lines.scalar_count() * sizeof(float), lines)) {
    FinishCopy(runtime);
  }
}

}  // namespace plumo
