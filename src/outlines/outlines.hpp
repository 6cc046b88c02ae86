#pragma once

#include <glm/glm.hpp>
#include <taichi/cpp/taichi.hpp>

#include "device/step_context.hpp"

namespace plumo {

/// Debug outlines: marching squares over a grid into the outline buffer, and the copy of that
/// buffer out. The arrays, allocated only with `enable_debug`, are named as the kernel parameters.
class Outlines {
 public:
  ti::NdArray<float> outline_lines;
  ti::NdArray<int> line_count;

  /// True when the buffers exist (debug output on, arrays allocated).
  bool HasBuffers() const;
  /// Traces the `isovalue` outline of `grid` (`cells` cells of `spacing`) with `kernel`, waits for
  /// the device and warns when the segments did not all fit.
  void Trace(const StepContext& c, Kernel& kernel, float isovalue, float spacing, glm::ivec2 cells,
             const TiNdArray& grid);
  /// Copies the whole outline buffer into `lines` and finishes the copy; nothing when it fails.
  void CopyLines(const StepContext& c, ti::NdArray<float>& lines);
};

}  // namespace plumo
