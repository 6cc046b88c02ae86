#pragma once

#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/shapes.hpp"

namespace plumo {

/// A shape placed at a pose, as the host-side particle queries test it: a world-axis rectangle that
/// holds the whole shape, and the inside test in the shape's own frame. Borders count as inside
/// (the rasterisation of boxes and capsule bodies on the grid is strict; the queries are not);
/// a polygon's border falls as the even-odd crossing rule puts it.
class ShapeRegion {
 public:
  /// The region of any of the five shapes; none for a shape of another type.
  static std::optional<ShapeRegion> Of(const Shape& shape, glm::vec2 center, float rotation);

  glm::vec2 Low() const { return low_; }
  glm::vec2 High() const { return high_; }
  /// Whether the world point q lies inside the shape.
  bool Contains(glm::vec2 q) const;

 private:
  ShapeRegion(const Shape& shape, glm::vec2 center, float rotation);
  /// q in the shape's frame: the inverse rotation applied to its offset from the centre.
  glm::vec2 Local(glm::vec2 q) const;
  void Bound(glm::vec2 local_half_extent);

  ShapeType type_;
  glm::vec2 center_;
  float cos_ = 1.0f, sin_ = 0.0f;
  glm::vec2 size_{0.0f};         // half extents, radius or radii, or (half length, cap radius)
  std::vector<glm::vec2> ring_;  // a polygon's vertices in its frame
  glm::vec2 low_{0.0f}, high_{0.0f};
};

}  // namespace plumo
