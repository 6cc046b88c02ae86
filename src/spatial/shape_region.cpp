#include "spatial/shape_region.hpp"

#include <algorithm>
#include <cmath>

#include "spatial/ring_inside.hpp"

namespace plumo {

namespace {

// The inside tests and the bounding rectangle round differently; widening the rectangle by a few
// units in the last place keeps every point the test accepts inside it.
glm::vec2 Widened(glm::vec2 half_extent, glm::vec2 center) {
  const float scale =
      std::max({std::abs(center.x), std::abs(center.y), half_extent.x, half_extent.y, 1e-30f});
  return half_extent + glm::vec2(scale * 1e-5f);
}

}  // namespace

std::optional<ShapeRegion> ShapeRegion::Of(const Shape& shape, glm::vec2 center, float rotation) {
  switch (shape.GetShapeType()) {
    case ShapeType::Box:
    case ShapeType::Circle:
    case ShapeType::Ellipse:
    case ShapeType::Capsule:
    case ShapeType::Polygon: return ShapeRegion(shape, center, rotation);
    default: return std::nullopt;
  }
}

ShapeRegion::ShapeRegion(const Shape& shape, glm::vec2 center, float rotation)
    : type_(shape.GetShapeType()), center_(center) {
  // A circle looks the same at every rotation: its test skips the turn and its rounding.
  if (type_ != ShapeType::Circle) {
    cos_ = std::cos(rotation);
    sin_ = std::sin(rotation);
  }
  switch (type_) {
    case ShapeType::Box:
      size_ = static_cast<const BoxShape&>(shape).half_extent;
      Bound(glm::abs(size_));
      break;
    case ShapeType::Circle: {
      const float r = static_cast<const CircleShape&>(shape).radius;
      size_ = glm::vec2(r);
      Bound(glm::vec2(std::abs(r)));
      break;
    }
    case ShapeType::Ellipse: {
      const auto& ellipse = static_cast<const EllipseShape&>(shape);
      size_ = {ellipse.radius_a, ellipse.radius_b};
      // The rectangle of a turned ellipse, exactly (a box around the radii would do, looser).
      const glm::vec2 r = glm::abs(size_);
      const glm::vec2 half(std::sqrt(r.x * r.x * cos_ * cos_ + r.y * r.y * sin_ * sin_),
                           std::sqrt(r.x * r.x * sin_ * sin_ + r.y * r.y * cos_ * cos_));
      const glm::vec2 w = Widened(half, center_);
      low_ = center_ - w;
      high_ = center_ + w;
      break;
    }
    case ShapeType::Capsule: {
      const auto& capsule = static_cast<const CapsuleShape&>(shape);
      size_ = {capsule.rect_half_length, capsule.cap_radius};
      const float cr = std::abs(size_.y);
      Bound({std::abs(size_.x) + cr, cr});
      break;
    }
    default: {  // polygon
      ring_ = static_cast<const PolygonShape&>(shape).vertices;
      glm::vec2 half(0.0f);
      for (const glm::vec2& v : ring_) half = glm::max(half, glm::abs(v));
      Bound(half);
      break;
    }
  }
}

// The rectangle of a turned local rectangle of half extent h around the centre.
void ShapeRegion::Bound(glm::vec2 h) {
  const float c = std::abs(cos_), s = std::abs(sin_);
  const glm::vec2 w = Widened({c * h.x + s * h.y, s * h.x + c * h.y}, center_);
  low_ = center_ - w;
  high_ = center_ + w;
}

glm::vec2 ShapeRegion::Local(glm::vec2 q) const {
  const glm::vec2 d = q - center_;
  return {cos_ * d.x + sin_ * d.y, -sin_ * d.x + cos_ * d.y};
}

bool ShapeRegion::Contains(glm::vec2 q) const {
  const glm::vec2 l = Local(q);
  switch (type_) {
    case ShapeType::Box: return std::abs(l.x) <= size_.x && std::abs(l.y) <= size_.y;
    case ShapeType::Circle: return std::sqrt(l.x * l.x + l.y * l.y) <= size_.x;
    case ShapeType::Ellipse:
      return l.x * l.x / (size_.x * size_.x) + l.y * l.y / (size_.y * size_.y) <= 1.0f;
    case ShapeType::Capsule: {
      const float hrl = size_.x, cr = size_.y;
      const float left = l.x + hrl, right = l.x - hrl;
      return (std::abs(l.x) <= hrl && std::abs(l.y) <= cr) ||
             std::sqrt(left * left + l.y * l.y) <= cr || std::sqrt(right * right + l.y * l.y) <= cr;
    }
    default: return ring_.size() >= 3 && InsideRing(ring_, l);
  }
}

}  // namespace plumo
