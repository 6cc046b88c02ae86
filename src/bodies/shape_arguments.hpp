#pragma once

// The host side of shape dispatch, written once: which kernel of a family of five (one per shape
// kind) a shape uses, and the shape's own arguments. Body sampling (`generate_*`), collider
// rasterisation (`manipulate_*_collider`) and trigger rasterisation (`add_*_trigger`) all take the
// same shape parameters: `he_0`/`he_1`, `radius`, `radius_a`/`radius_b`, `hrl`/`cr`, or the
// triangles `vbo`/`ibo`.
#include <array>
#include <cstdint>

#include <taichi/cpp/taichi.hpp>

#include "device/kernel.hpp"
#include "plumo/shapes.hpp"
#include "device/kernel_call.hpp"
#include "device/loop_limit.hpp"

namespace plumo {

/// One kernel per shape kind, in the order of `ShapeType`: box, circle, ellipse, capsule,
/// polygon (the mesh kernel).
using ShapeKernels = std::array<Kernel*, 5>;

/// The kernel for the shape's kind; null for a shape of an unknown kind.
Kernel* KernelForShape(const ShapeKernels& kernels, const Shape& shape);

/// The mesh kernels (`manipulate_mesh_collider`, `add_mesh_trigger`, `generate_mesh`) test every
/// triangle for each of their items (fine cells, or sample points) on this many invocations; each
/// invocation must stay below `kMaxLoopIterationsPerInvocation` or lose its later items.
inline constexpr int64_t kMeshKernelInvocations = 131072;

/// The most triangles a polygon may have when a mesh kernel tests them for `items` items.
int64_t MaxPolygonTriangles(int64_t items);

/// A polygon's triangles in its own frame, made once into `vertices` and `indices` and kept for
/// every later draw. False when the polygon has no triangle and draws nothing, and when it has more
/// than `MaxPolygonTriangles(items)` triangles for a kernel over `items` items: then it is refused
/// with a warning naming `what`, draws nothing, and keeps no triangles. True for the other kinds,
/// which need none.
bool PrepareTriangles(const Shape& shape, ti::NdArray<float>& vertices, ti::NdArray<int>& indices,
                      ti::Runtime& runtime, int64_t items, const char* what);

/// Sets the shape's own arguments on `call`, lengths divided by `scale`. A polygon passes the
/// triangles `vbo` (vertices) and `ibo` (indices), which the other kinds ignore.
void SetShapeArguments(KernelCall& call, const Shape& shape, float scale,
                       const ti::NdArray<float>& vbo, const ti::NdArray<int>& ibo);

}  // namespace plumo
