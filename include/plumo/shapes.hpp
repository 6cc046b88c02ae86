#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/export.h"

namespace plumo {

/// The kind of a concrete shape; values are shared with the C interface.
enum class ShapeType : int32_t {
  Box = 0,      ///< `BoxShape`
  Circle = 1,   ///< `CircleShape`
  Ellipse = 2,  ///< `EllipseShape`
  Capsule = 3,  ///< `CapsuleShape`
  Polygon = 4,  ///< `PolygonShape`
};

/// Outline of a body, collider or trigger in the object's own frame (origin at its center, x axis
/// turned by its rotation). Holders never keep the caller's shape; they keep a `clone`.
struct PLUMO_API Shape {
  ShapeType shape_type;  ///< kind of the concrete shape; set by every concrete constructor

  /// Leaves `shape_type` unset; concrete shapes set it.
  Shape() = default;
  /// Copies `shape_type`.
  Shape(const Shape&) = default;
  /// Copies `shape_type`.
  Shape(Shape&&) = default;
  /// Copies `shape_type` only, whatever the concrete types.
  Shape& operator=(const Shape&) = default;
  /// Copies `shape_type` only, whatever the concrete types.
  Shape& operator=(Shape&&) = default;
  /// Destroys the concrete shape.
  virtual ~Shape();

  /// A new object of the same concrete type with the same fields, owned by the caller.
  virtual std::unique_ptr<Shape> clone() const = 0;
  /// Returns `shape_type`.
  ShapeType GetShapeType() const { return shape_type; }

 protected:
  /// Used by the concrete shapes to record their kind.
  explicit Shape(ShapeType type) : shape_type(type) {}
};

/// Axis-aligned rectangle centred on the local origin.
struct PLUMO_API BoxShape : Shape {
  glm::vec2 half_extent{0.01f, 0.01f};  ///< half the width (x) and half the height (y)

  /// A 0.02 x 0.02 square.
  BoxShape() : Shape(ShapeType::Box) {}
  /// A rectangle of the given half extent.
  explicit BoxShape(const glm::vec2& half_extent)
      : Shape(ShapeType::Box), half_extent(half_extent) {}
  /// Copies `shape_type` and `half_extent`.
  BoxShape(const BoxShape&) = default;
  /// Copies `shape_type` and `half_extent`.
  BoxShape(BoxShape&&) = default;
  /// Copies `shape_type` and `half_extent`.
  BoxShape& operator=(const BoxShape&) = default;
  /// Copies `shape_type` and `half_extent`.
  BoxShape& operator=(BoxShape&&) = default;
  /// A new `BoxShape` equal to this one.
  std::unique_ptr<Shape> clone() const override;
};

/// Disc centred on the local origin.
struct PLUMO_API CircleShape : Shape {
  float radius = 0.01f;  ///< radius of the disc

  /// A disc of radius 0.01.
  CircleShape() : Shape(ShapeType::Circle) {}
  /// A disc of the given radius.
  explicit CircleShape(float radius) : Shape(ShapeType::Circle), radius(radius) {}
  /// Copies `shape_type` and `radius`.
  CircleShape(const CircleShape&) = default;
  /// Copies `shape_type` and `radius`.
  CircleShape(CircleShape&&) = default;
  /// Copies `shape_type` and `radius`.
  CircleShape& operator=(const CircleShape&) = default;
  /// Copies `shape_type` and `radius`.
  CircleShape& operator=(CircleShape&&) = default;
  /// A new `CircleShape` equal to this one.
  std::unique_ptr<Shape> clone() const override;
};

/// Axis-aligned ellipse centred on the local origin.
struct PLUMO_API EllipseShape : Shape {
  float radius_a = 0.02f;  ///< semi-axis along local x
  float radius_b = 0.01f;  ///< semi-axis along local y

  /// An ellipse with semi-axes 0.02 and 0.01.
  EllipseShape() : Shape(ShapeType::Ellipse) {}
  /// An ellipse with the given semi-axes along local x and y.
  EllipseShape(float radius_a, float radius_b)
      : Shape(ShapeType::Ellipse), radius_a(radius_a), radius_b(radius_b) {}
  /// Copies `shape_type` and both semi-axes.
  EllipseShape(const EllipseShape&) = default;
  /// Copies `shape_type` and both semi-axes.
  EllipseShape(EllipseShape&&) = default;
  /// Copies `shape_type` and both semi-axes.
  EllipseShape& operator=(const EllipseShape&) = default;
  /// Copies `shape_type` and both semi-axes.
  EllipseShape& operator=(EllipseShape&&) = default;
  /// A new `EllipseShape` equal to this one.
  std::unique_ptr<Shape> clone() const override;
};

/// Rectangle along local x with a half disc at each end: the union of |x| < rect_half_length,
/// |y| < cap_radius and the discs of radius cap_radius centred at (+-rect_half_length, 0).
struct PLUMO_API CapsuleShape : Shape {
  float rect_half_length = 0.02f;  ///< half the length of the straight middle part
  float cap_radius = 0.01f;        ///< radius of the caps, half the thickness of the middle part

  /// A capsule reaching from x = -0.03 to x = 0.03, 0.02 thick.
  CapsuleShape() : Shape(ShapeType::Capsule) {}
  /// A capsule with the given middle half length and cap radius.
  CapsuleShape(float rect_half_length, float cap_radius)
      : Shape(ShapeType::Capsule), rect_half_length(rect_half_length), cap_radius(cap_radius) {}
  /// Copies `shape_type` and both lengths.
  CapsuleShape(const CapsuleShape&) = default;
  /// Copies `shape_type` and both lengths.
  CapsuleShape(CapsuleShape&&) = default;
  /// Copies `shape_type` and both lengths.
  CapsuleShape& operator=(const CapsuleShape&) = default;
  /// Copies `shape_type` and both lengths.
  CapsuleShape& operator=(CapsuleShape&&) = default;
  /// A new `CapsuleShape` equal to this one.
  std::unique_ptr<Shape> clone() const override;
};

/// One closed ring of vertices in local coordinates, either winding, first vertex not repeated.
/// Rings with fewer than three distinct vertices are accepted and produce no particles.
struct PLUMO_API PolygonShape : Shape {
  std::vector<glm::vec2> vertices;  ///< the ring, in order

  /// An empty ring.
  PolygonShape() : Shape(ShapeType::Polygon) {}
  /// Copies the given ring.
  explicit PolygonShape(const std::vector<glm::vec2>& vertices)
      : Shape(ShapeType::Polygon), vertices(vertices) {}
  /// Copies `shape_type` and the ring.
  PolygonShape(const PolygonShape&) = default;
  /// Copies `shape_type` and moves the ring.
  PolygonShape(PolygonShape&&) = default;
  /// Copies `shape_type` and the ring.
  PolygonShape& operator=(const PolygonShape&) = default;
  /// Copies `shape_type` and moves the ring.
  PolygonShape& operator=(PolygonShape&&) = default;
  /// A new `PolygonShape` with its own copy of the ring.
  std::unique_ptr<Shape> clone() const override;
};

}  // namespace plumo
