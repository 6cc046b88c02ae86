#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "plumo/export.h"
#include "plumo/kinematics.hpp"
#include "plumo/object.hpp"
#include "plumo/shapes.hpp"

namespace plumo {

/// What colliders and triggers share: an owned shape, a pose with velocities, and a pose change
/// waiting for the next frame. The object only holds state; the world puts it on the grid.
/// Move-only: moving takes over the shape and copies everything else.
struct PLUMO_API SpatialBody {
  std::unique_ptr<Shape> shape;        ///< the object's own copy of the shape given at construction
  Kinematics kinematics;               ///< current pose, velocities and mobility
  bool has_new_position = false;       ///< a `SetPosition` waits for the next frame
  glm::vec2 new_position{0.0f, 0.0f};  ///< the position that frame applies
  bool has_new_rotation = false;       ///< a `SetRotation` waits for the next frame
  float new_rotation = 0.0f;           ///< the rotation that frame applies
  uint64_t serial = NewObjectSerial();  ///< the object's identity across snapshots

  /// Clones `shape` and copies `kinematics`; nothing is pending.
  SpatialBody(const Kinematics& kinematics, const Shape& shape);
  SpatialBody(SpatialBody&&) noexcept = default;
  SpatialBody& operator=(SpatialBody&&) noexcept = default;
  SpatialBody(const SpatialBody&) = delete;
  SpatialBody& operator=(const SpatialBody&) = delete;
  ~SpatialBody() = default;

  /// The next frame moves the centre to `position`; nothing changes now.
  void SetPosition(const glm::vec2& position);
  /// The next frame turns the object to `rotation` radians; nothing changes now.
  void SetRotation(float rotation);
  /// One frame of `dt` seconds: a pending pose wins, otherwise a non-static object moves by its
  /// velocities. Position and rotation are treated separately.
  void Update(float dt);
};

}  // namespace plumo
