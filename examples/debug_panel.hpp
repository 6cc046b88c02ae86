#pragma once

#include <vector>

#include <plumo/plumo.hpp>

#include "canvas.hpp"

namespace demo {

/// Draws a world the way its debug exports see it: the outline of the material traced through
/// the grid mass, the collider and trigger outlines traced through the fine grids, and the
/// collider normals as short lines. Needs a world with debug output.
class DebugPanel {
 public:
  DebugPanel(plumo::World& world, ti::Runtime& runtime);

  void Draw(Canvas& canvas);

 private:
  /// Copies the outline buffer out and draws its segments (relative to the domain's corner).
  void DrawOutline(Canvas& canvas, float thickness, Rgb color);
  void DrawNormals(Canvas& canvas);

  plumo::World& world_;
  ti::Runtime& runtime_;
  ti::NdArray<float> lines_;    // host-visible copy of the outline buffer
  ti::NdArray<float> normals_;  // host-visible copy of the normal lines, one per fine cell
  std::vector<float> host_;
};

}  // namespace demo
