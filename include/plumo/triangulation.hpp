#pragma once

#include <vector>

#include <glm/glm.hpp>
#include <taichi/cpp/taichi.hpp>

#include "plumo/export.h"

namespace plumo {

/// Turns a polygon's vertex ring into the vertex and triangle arrays the sampling and
/// rasterising kernels read.
class PLUMO_API TriangulationHelper {
 public:
  /// Replaces `vbo` with an f32 [n] x [2] array holding the n vertices in input order and `ibo`
  /// with an i32 [3t] array of t counter-clockwise triangles (positive area, y up) indexing into
  /// it, whatever the winding of the ring; both host-visible. A ring of fewer than three vertices,
  /// a collinear ring or one with a non-finite coordinate gives no triangles (`ibo` of shape [0]).
  /// Self-intersecting rings get a best-effort triangulation.
  static void Triangulation(std::vector<glm::vec2> vertices, ti::NdArray<float>& vbo,
                            ti::NdArray<int>& ibo, ti::Runtime& runtime);
};

}  // namespace plumo
