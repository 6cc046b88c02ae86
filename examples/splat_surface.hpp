#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "canvas.hpp"

namespace demo {

/// Particles drawn as the material they sample: each particle spreads its share of density over
/// the nodes of a field (with the solver's quadratic B-spline weights), and the pixels where the
/// density, smoothed once, is above a quarter of material at rest fill the surface. Splashes and
/// thin streams, whose particles have spread apart, still show; a rim in a second colour follows
/// the edge, so water reads as a body with a surface, not as grains.
class SplatSurface {
 public:
  /// A field over the canvas's rectangle with nodes `spacing` apart, where material at rest puts
  /// `particles_per_node` particles per node.
  SplatSurface(const Canvas& canvas, float spacing, float particles_per_node);

  void Clear();
  void Add(glm::vec2 position);
  /// Smooths the field once (after the last `Add`), which closes small holes in thin material.
  void Smooth();
  /// Fills the surface into `canvas` (the one it was made for) in `fill`, its edge in `rim`.
  void Draw(Canvas& canvas, Rgb fill, Rgb rim) const;
  /// The interpolated density at a world position (1 inside material at rest).
  float DensityAt(glm::vec2 position) const;

 private:
  glm::vec2 low_;
  float inv_spacing_, weight_;
  int nx_, ny_;
  std::vector<float> density_;  // node (i, j) at i * ny_ + j
};

}  // namespace demo
