/*
 * Computes areas and reaches of shapes in their own frame, in double precision although the shapes
 * store floats. `ShapeArea` and `ShapeReach` switch on the shape kind and give zero for an unknown
 * one, while `MeshArea` sums over an index list.
 */
#include "bodies/shape_measures.hpp"

#include <algorithm>
#include <cmath>

namespace plumo {

namespace {

constexpr double kPi = 3.14159265358979323846;

double TwiceSignedArea(glm::dvec2 a, glm::dvec2 b, glm::dvec2 c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

}  // namespace

double ShapeArea(const Shape& shape) {
  switch (shape.GetShapeType()) {
    case ShapeType::Box: {
      const glm::dvec2 he = static_cast<const BoxShape&>(shape).half_extent;
      return 4.0 * he.x * he.y;
    }
    case ShapeType::Circle: {
      const double r = static_cast<const CircleShape&>(shape).radius;
      return kPi * r * r;
    }
    case ShapeType::Ellipse: {
      const auto& e = static_cast<const EllipseShape&>(shape);
      return kPi * static_cast<double>(e.radius_a) * e.radius_b;
    }
    case ShapeType::Capsule: {
      const auto& c = static_cast<const CapsuleShape&>(shape);
      const double r = c.cap_radius;
      // A rectangle of 2 * half length by 2 * r plus two half discs: half length 2 and radius 1
      // give 8 + pi.
      return 4.0 * static_cast<double>(c.rect_half_length) * r + kPi * r * r;
    }
    case ShapeType::Polygon: {
      const std::vector<glm::vec2>& v = static_cast<const PolygonShape&>(shape).vertices;
      double twice = 0.0;
      for (size_t i = 0; i < v.size(); ++i) {
        const glm::dvec2 a = v[i], b = v[(i + 1) % v.size()];
        // Shoelace sum: the unit square adds up to 2, hence area 1. Winding only sets the sign,
        // but oppositely wound loops of a self-crossing ring cancel each other.
        twice += a.x * b.y - b.x * a.y;
      }
      return 0.5 * std::fabs(twice);
    }
  }
  return 0.0;
}

// The farthest distance from the origin along each axis, not half the width: a polygon spanning x
// from 2 to 3 reaches 3.
glm::dvec2 ShapeReach(const Shape& shape) {
  switch (shape.GetShapeType()) {
    case ShapeType::Box:
      return glm::abs(glm::dvec2(static_cast<const BoxShape&>(shape).half_extent));
    case ShapeType::Circle:
      return glm::dvec2(std::fabs(static_cast<const CircleShape&>(shape).radius));
    case ShapeType::Ellipse: {
      const auto& e = static_cast<const EllipseShape&>(shape);
      return glm::abs(glm::dvec2(e.radius_a, e.radius_b));
    }
    case ShapeType::Capsule: {
      const auto& c = static_cast<const CapsuleShape&>(shape);
      const double r = std::fabs(c.cap_radius);
      return {std::fabs(c.rect_half_length) + r, r};
    }
    case ShapeType::Polygon: {
      glm::dvec2 reach(0.0);
      for (const glm::vec2& p : static_cast<const PolygonShape&>(shape).vertices) {
        reach = glm::max(reach, glm::abs(glm::dvec2(p)));
      }
      return reach;
    }
  }
  return glm::dvec2(0.0);
}

double MeshArea(const std::vector<glm::vec2>& vertices, const std::vector<int>& indices) {
  double twice = 0.0;
  const int n = static_cast<int>(vertices.size());
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const int a = indices[t], b = indices[t + 1], c = indices[t + 2];
    // Skips triangles with an index outside the vertices, which would read out of bounds.
    if (std::min({a, b, c}) < 0 || std::max({a, b, c}) >= n) continue;
    // The absolute value is taken per triangle, so mixed windings do not cancel; overlapping
    // triangles count in full each.
    twice += std::fabs(TwiceSignedArea(vertices[a], vertices[b], vertices[c]));
  }
  return 0.5 * twice;
}

}  // namespace plumo
