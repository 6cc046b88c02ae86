/*
 * Compacts a triangle index list in place, testing each triple in double precision and moving the
 * kept ones forward in their original order.
 */
#include "bodies/mesh_triangles.hpp"

#include <algorithm>
#include <cmath>

namespace plumo {

namespace {

constexpr double kMinRelativeArea = 1e-6;

bool HasArea(glm::dvec2 a, glm::dvec2 b, glm::dvec2 c) {
  const glm::dvec2 e1 = b - a, e2 = c - a, e3 = c - b;
  const double twice_area = std::abs(e1.x * e2.y - e1.y * e2.x);
  const double longest = std::max({glm::dot(e1, e1), glm::dot(e2, e2), glm::dot(e3, e3)});
  // Relative to size, so scaling a mesh changes nothing: corners (0,0), (1,0), (0.5,1e-7) give
  // 1e-7 against 1e-6 and are dropped.
  return twice_area > kMinRelativeArea * longest;
}

}  // namespace

int KeepTrianglesWithArea(std::vector<int>& indices, const std::vector<glm::vec2>& vertices) {
  const size_t triangles = indices.size() / 3;
  int dropped = indices.size() % 3 != 0 ? 1 : 0;
  size_t kept = 0;
  for (size_t t = 0; t < triangles; ++t) {
    const int a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
    if (!HasArea(vertices[a], vertices[b], vertices[c])) {
      ++dropped;
      continue;
    }
    // `kept` never exceeds `t`, so no unread triple is overwritten.
    indices[3 * kept] = a;
    indices[3 * kept + 1] = b;
    indices[3 * kept + 2] = c;
    ++kept;
  }
  indices.resize(3 * kept);
  return dropped;
}

}  // namespace plumo
