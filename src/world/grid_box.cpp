// Which grid nodes a frame of substeps on two grids must visit.
#include "world/grid_box.hpp"

#include <algorithm>
#include <cmath>

namespace plumo {

namespace {

// Away from the edge of "inside" by far more than the device's float rounding of a position in
// cells, so that the host and the device never disagree on whether a stencil is inside.
constexpr double kEdgeBand = 1.0 / 64.0;

}  // namespace

GridBox WholeGrid(const WorldConfig& config) { return GridBox{{0, 0}, config.n_grid}; }

GridBox Hull(const GridBox& a, const GridBox& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return GridBox{glm::min(a.lo, b.lo), glm::max(a.hi, b.hi)};
}

std::optional<GridBox> ReachableNodes(const glm::vec4& particle_box, const WorldConfig& config,
                                      int32_t substeps) {
  const glm::dvec2 low(particle_box.x, particle_box.y);
  const glm::dvec2 high(particle_box.z, particle_box.w);
  if (!std::isfinite(low.x) || !std::isfinite(low.y) || !std::isfinite(high.x) ||
      !std::isfinite(high.y)) {
    return std::nullopt;
  }
  if (low.x > high.x || low.y > high.y) return GridBox{};
  const double scale = std::abs(static_cast<double>(config.max_allowed_velocity_scale));
  const double inv_dx = config.inv_dx;
  const glm::dvec2 offset(config.offset);
  const glm::dvec2 n(config.n_grid);
  if (!std::isfinite(scale) || !(inv_dx > 0.0) || !std::isfinite(inv_dx)) return std::nullopt;
  // A position moves by at most the speed limit times the substep time (scale cells) a substep,
  // plus the rounding of the addition: half a float ulp of the position, which stays within the
  // grid's span of the offset.
  const double steps = std::max(0, substeps);
  const double span = glm::max(std::abs(offset.x), std::abs(offset.y)) +
                      (std::max(n.x, n.y) + steps * scale + 3.0) / inv_dx;
  const double per_substep = scale * 1.001 + std::ldexp(span, -22) * inv_dx;
  const double margin = steps * per_substep + 2.0;
  GridBox box;
  for (int axis = 0; axis < 2; ++axis) {
    // Stencil base coordinate of the lowest and highest particle (see the kernels' stencil_base).
    const double first = (low[axis] - offset[axis]) * inv_dx - 0.5;
    const double last = (high[axis] - offset[axis]) * inv_dx - 0.5;
    if (!(first > -1.0 + kEdgeBand && last < n[axis] - 2.0 - kEdgeBand)) return std::nullopt;
    const double lo = std::floor(first - margin);
    const double hi = std::floor(last + margin) + 3.0;  // the stencil's three nodes
    box.lo[axis] = static_cast<int32_t>(std::clamp(lo, 0.0, n[axis]));
    box.hi[axis] = static_cast<int32_t>(std::clamp(hi, 0.0, n[axis]));
  }
  return box;
}

}  // namespace plumo
