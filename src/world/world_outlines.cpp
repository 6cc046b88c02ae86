// The world's outline methods: which grid an outline is traced over, handed to the outlines.
#include <string>

#include "device/warning.hpp"
#include "outlines/outlines.hpp"
#include "world/world_impl.hpp"

namespace plumo {

// The outline buffers exist only in an initialised, usable world with debug output; the feature
// warning names the method when debug output is off.
bool WorldImpl::OutlinesReady(const char* method) {
  if (!config.enable_debug) {
    PrintFeatureWarning(std::string(method) + " won't be working when enable_debug is disabled!");
    return false;
  }
  return CanDoDeviceWork() && outlines.HasBuffers();
}

void WorldImpl::MarchingSquares(float isovalue) {
  if (!OutlinesReady("MarchingSquares")) return;
  outlines.Trace(Context(), kernels.get_outline, isovalue, config.dx, config.n_grid,
                 grid_m.ndarray());
}

void WorldImpl::MarchingSquaresInt(int source, float isovalue) {
  if (!OutlinesReady("MarchingSquaresInt")) return;
  if (source == 2) {
    outlines.Trace(Context(), kernels.get_outline_int, isovalue, config.dx, config.n_grid,
                   grid_trigger_state.ndarray());
    return;
  }
  const float dx_fine = config.dx / static_cast<float>(config.super_sampling);
  outlines.Trace(Context(), kernels.get_outline_int, isovalue, dx_fine, config.FineGridSize(),
                 (source == 1 ? grid_trigger : grid_collider_num_fine).ndarray());
}

void World::ExportOutlineLinesD2D(ti::NdArray<float>& lines) {
  if (impl_->OutlinesReady("Exporting buffer"))
    impl_->GetOutlines().CopyLines(impl_->Context(), lines);
}

}  // namespace plumo
