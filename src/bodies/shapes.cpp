#include "plumo/shapes.hpp"

namespace plumo {

// Out of line so that the vtables and type information live in the library once.
Shape::~Shape() = default;

std::unique_ptr<Shape> BoxShape::clone() const { return std::make_unique<BoxShape>(*this); }

std::unique_ptr<Shape> CircleShape::clone() const { return std::make_unique<CircleShape>(*this); }

std::unique_ptr<Shape> EllipseShape::clone() const { return std::make_unique<EllipseShape>(*this); }

std::unique_ptr<Shape> CapsuleShape::clone() const { return std::make_unique<CapsuleShape>(*this); }

std::unique_ptr<Shape> PolygonShape::clone() const { return std::make_unique<PolygonShape>(*this); }

}  // namespace plumo
