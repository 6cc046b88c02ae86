/*
 * Runs the outline kernel into a line buffer and copies that buffer to a caller's array. Trace
 * fills outline_lines and line_count, so it has to run before CopyLines has an outline to give.
 */
#include "outlines/outlines.hpp"

#include <string>

#include "device/device_array.hpp"
#include "device/kernel_call.hpp"
#include "device/warning.hpp"
#include "kernels/argument_names.hpp"
#include "spatial/export_destination.hpp"

namespace plumo {

bool Outlines::HasBuffers() const { return HoldsMemory(outline_lines); }

void Outlines::Trace(const StepContext& c, Kernel& kernel, float isovalue, float spacing,
                     glm::ivec2 cells, const TiNdArray& grid) {
  KernelCall(kernel, c.arguments)
      .Set(arg::isovalue, isovalue)
      .Set(arg::world_dx, spacing)
      .Set(arg::world_n_grid, cells)
      .Set(arg::grid_m, grid)
      .Launch();
  const int32_t segments = ReadCount(c.runtime, line_count);  // waits for the device
  // The first dimension counts whole segments, not scalars: with 1000 rows, a count of 1000 passes
  // and 1200 prints the warning.
  const int64_t capacity = outline_lines.ndarray().shape.dims[0];
  if (segments > capacity) {
    PrintWarning("the outline has " + std::to_string(segments) +
                 " segments but the outline buffer holds " + std::to_string(capacity) +
                 " (max_n_outline_lines); the rest were not written.");
  }
}

void Outlines::CopyLines(const StepContext& c, ti::NdArray<float>& lines) {
  // The size covers the whole buffer, not line_count segments, so the caller's array must be that
  // large even for a short outline.
  if (CopyToDestination("ExportOutlineLinesD2D", c.runtime, outline_lines,
                        outline_lines.scalar_count() * sizeof(float), lines)) {
    FinishCopy(c.runtime);
  }
}

}  // namespace plumo
