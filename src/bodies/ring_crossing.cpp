/*
 * Looks for a crossing between edges of a closed ring by sorting them into the cells of a uniform
 * grid. Each edge is tested against those already in its cells, then added to them, so a pair is
 * met only once per shared cell. One budget pays for both tests and insertions, and running out of
 * it returns true.
 */
#include "bodies/ring_crossing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace plumo {

namespace {

using Point = glm::dvec2;

double Cross(Point o, Point a, Point b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Assumes `p` is already on the line through `a` and `b`; the box test then decides whether it is
// between them.
bool OnSegment(Point p, Point a, Point b) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

bool SegmentsMeet(Point a, Point b, Point c, Point d) {
  const double d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
    return true;
  }
  // A zero cross product means an end lies on the other edge's line, so touching and overlapping
  // edges count as meeting too.
  return (d1 == 0 && OnSegment(a, c, d)) || (d2 == 0 && OnSegment(b, c, d)) ||
         (d3 == 0 && OnSegment(c, a, b)) || (d4 == 0 && OnSegment(d, a, b));
}

}  // namespace

bool RingMayCrossItself(const std::vector<glm::vec2>& ring) {
  const int n = static_cast<int>(ring.size());
  if (n < 4) return false;
  Point low(ring[0]), high(ring[0]);
  for (const glm::vec2& v : ring) {
    low = glm::min(low, Point(v));
    high = glm::max(high, Point(v));
  }
  // About one edge per cell of a square grid over the ring's box; each edge joins the cells its
  // box covers, and only edges sharing a cell are tested.
  const int side = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n))));
  // Keeps the division in `cell` defined for a ring with no width or height.
  const Point size = glm::max(high - low, Point(1e-300));
  const auto cell = [&](Point p) {
    // The box's upper edge maps to `side` itself, so the clamp puts it in the last cell.
    const glm::ivec2 c = glm::clamp(glm::ivec2((p - low) / size * double(side)), 0, side - 1);
    return c;
  };
  std::unordered_map<int64_t, std::vector<int>> cells;
  int64_t budget = 64 * static_cast<int64_t>(n);
  for (int e = 0; e < n; ++e) {
    const Point a(ring[e]), b(ring[(e + 1) % n]);
    const glm::ivec2 c0 = cell(glm::min(a, b)), c1 = cell(glm::max(a, b));
    // Checked before the loops, so a long diagonal edge cannot fill more cells than the budget has
    // left.
    if (int64_t(c1.x - c0.x + 1) * (c1.y - c0.y + 1) > budget) return true;
    for (int x = c0.x; x <= c1.x; ++x) {
      for (int y = c0.y; y <= c1.y; ++y) {
        std::vector<int>& edges = cells[int64_t(x) * side + y];
        for (int other : edges) {
          if (--budget < 0) return true;
          // Neighbouring edges share a corner by construction.
          if (other == e || (other + 1) % n == e || (e + 1) % n == other) continue;
          if (SegmentsMeet(a, b, Point(ring[other]), Point(ring[(other + 1) % n]))) return true;
        }
        edges.push_back(e);
        --budget;
      }
    }
  }
  return false;
}

}  // namespace plumo
