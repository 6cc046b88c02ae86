#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "plumo/shapes.hpp"

namespace plumo {

/// The area a shape covers in its own frame: what its particles weigh together, times density.
/// A polygon's is the area its ring encloses (either winding).
double ShapeArea(const Shape& shape);

/// How far the shape reaches from its origin along x and y (half the sides of the box about the
/// origin that holds it).
glm::dvec2 ShapeReach(const Shape& shape);

/// The summed area of the triangles of a mesh: each whole triple of `indices` (in range) names
/// three of `vertices`.
double MeshArea(const std::vector<glm::vec2>& vertices, const std::vector<int>& indices);

}  // namespace plumo
