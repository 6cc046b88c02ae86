/*
 * Turns a polygon's ring of corners into a triangle list on the device. The ring is checked and
 * cut up on the host in double precision, then corners and index triples are written to two arrays
 * allocated anew on each call. Indices count corners in ring order, so both arrays belong
 * together.
 */
#include "plumo/triangulation.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include <mapbox/earcut.hpp>

#include "device/device_array.hpp"

namespace plumo {

namespace {

using Point = std::array<double, 2>;

bool AllFinite(const std::vector<glm::vec2>& ring) {
  for (const glm::vec2& v : ring) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
  }
  return true;
}

// Positive when a, b, c run counter-clockwise: (0,0), (1,0), (0,1) gives 1, and swapping the last
// two gives -1.
double TwiceSignedArea(const std::vector<Point>& p, int a, int b, int c) {
  return (p[b][0] - p[a][0]) * (p[c][1] - p[a][1]) - (p[c][0] - p[a][0]) * (p[b][1] - p[a][1]);
}

// Earcut's triangles, each turned counter-clockwise; triangles without area are dropped, as they
// cover nothing and would break the orientation promise.
std::vector<int> TriangulateRing(const std::vector<glm::vec2>& ring) {
  if (ring.size() < 3 || !AllFinite(ring)) return {};
  // Earcut takes a list of rings, the outer one first and holes after it; here there are no holes.
  std::vector<std::vector<Point>> polygon(1);
  polygon[0].reserve(ring.size());
  for (const glm::vec2& v : ring) polygon[0].push_back({double(v.x), double(v.y)});
  const std::vector<uint32_t> raw = mapbox::earcut<uint32_t>(polygon);

  std::vector<int> indices;
  indices.reserve(raw.size());
  for (size_t t = 0; t + 2 < raw.size(); t += 3) {
    int a = static_cast<int>(raw[t]), b = static_cast<int>(raw[t + 1]),
        c = static_cast<int>(raw[t + 2]);
    const double area = TwiceSignedArea(polygon[0], a, b, c);
    if (!(area != 0.0)) continue;
    if (area < 0.0) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
  }
  return indices;
}

}  // namespace

void TriangulationHelper::Triangulation(std::vector<glm::vec2> vertices, ti::NdArray<float>& vbo,
                                        ti::NdArray<int>& ibo, ti::Runtime& runtime) {
  const std::vector<int> indices = TriangulateRing(vertices);

  std::vector<float> flat;
  flat.reserve(2 * vertices.size());
  for (const glm::vec2& v : vertices) flat.insert(flat.end(), {v.x, v.y});

  vbo = AllocateArray<float>(runtime, {static_cast<uint32_t>(vertices.size())}, {2}, true);
  // Allocated even without triangles, since PrepareTriangles triangulates again whenever the index
  // array holds no memory.
  ibo = AllocateArray<int>(runtime, {static_cast<uint32_t>(indices.size())}, {}, true);
  if (!flat.empty()) WriteArray(flat, vbo);
  if (!indices.empty()) WriteArray(indices, ibo);
}

}  // namespace plumo
