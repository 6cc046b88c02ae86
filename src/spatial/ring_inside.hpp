#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace plumo {

/// Even-odd crossing test of a point against a closed ring of either winding (first vertex not
/// repeated). Points on the border fall on either side.
inline bool InsideRing(const std::vector<glm::vec2>& ring, glm::vec2 p) {
  bool inside = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const glm::vec2 a = ring[i], b = ring[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

}  // namespace plumo
