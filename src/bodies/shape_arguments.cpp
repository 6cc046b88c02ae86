#include "bodies/shape_arguments.hpp"

#include "bodies/ring_crossing.hpp"

#include <algorithm>
#include <string>

#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "plumo/triangulation.hpp"
#include "device/warning.hpp"

namespace plumo {

Kernel* KernelForShape(const ShapeKernels& kernels, const Shape& shape) {
  const int32_t kind = static_cast<int32_t>(shape.GetShapeType());
  return kind >= 0 && kind < static_cast<int32_t>(kernels.size()) ? kernels[kind] : nullptr;
}

int64_t MaxPolygonTriangles(int64_t items) {
  const int64_t per_invocation =
      std::max<int64_t>(1, (items + kMeshKernelInvocations - 1) / kMeshKernelInvocations);
  // Each item costs one outer iteration and one inner iteration per triangle.
  return kMaxLoopIterationsPerInvocation / per_invocation - 1;
}

namespace {

// Why a ring is refused before its triangulation, or empty: a ring of n corners has n - 2
// triangles, and a ring that crosses itself triangulates in time quadratic in its length.
std::string RingProblem(const std::vector<glm::vec2>& ring, int64_t items) {
  const int64_t n = static_cast<int64_t>(ring.size());
  if (n - 2 > MaxPolygonTriangles(items)) {
    return "of " + std::to_string(n - 2) + " triangles has more than the " +
           std::to_string(MaxPolygonTriangles(items)) + " this grid can test";
  }
  if (n > kMaxCrossingRingVertices && RingMayCrossItself(ring)) {
    return "of " + std::to_string(n) +
           " vertices crosses itself (a ring that does may have at most " +
           std::to_string(kMaxCrossingRingVertices) + " vertices)";
  }
  return {};
}

}  // namespace

bool PrepareTriangles(const Shape& shape, ti::NdArray<float>& vertices, ti::NdArray<int>& indices,
                      ti::Runtime& runtime, int64_t items, const char* what) {
  if (shape.GetShapeType() != ShapeType::Polygon) return true;
  if (!HoldsMemory(indices)) {
    const std::vector<glm::vec2>& ring = static_cast<const PolygonShape&>(shape).vertices;
    const std::string problem = RingProblem(ring, items);
    if (!problem.empty()) {
      PrintWarning("a polygon " + std::string(what) + " " + problem + "; it draws nothing.");
      // An empty list of its own: later draws of the polygon find it and draw nothing, silently.
      vertices = ti::NdArray<float>();
      indices = AllocateArray<int>(runtime, {0});
      return false;
    }
    TriangulationHelper::Triangulation(ring, vertices, indices, runtime);
  }
  return indices.scalar_count() > 0;  // a degenerate ring covers nothing
}

void SetShapeArguments(KernelCall& call, const Shape& shape, float scale,
                       const ti::NdArray<float>& vbo, const ti::NdArray<int>& ibo) {
  switch (shape.GetShapeType()) {
    case ShapeType::Box:
      call.Set(arg::he, static_cast<const BoxShape&>(shape).half_extent / scale);
      return;
    case ShapeType::Circle:
      call.Set(arg::radius, static_cast<const CircleShape&>(shape).radius / scale);
      return;
    case ShapeType::Ellipse: {
      const auto& ellipse = static_cast<const EllipseShape&>(shape);
      call.Set(arg::radius_a, ellipse.radius_a / scale)
          .Set(arg::radius_b, ellipse.radius_b / scale);
      return;
    }
    case ShapeType::Capsule: {
      const auto& capsule = static_cast<const CapsuleShape&>(shape);
      call.Set(arg::hrl, capsule.rect_half_length / scale).Set(arg::cr, capsule.cap_radius / scale);
      return;
    }
    case ShapeType::Polygon: call.Set(arg::vbo, vbo).Set(arg::ibo, ibo); return;
  }
}

}  // namespace plumo
