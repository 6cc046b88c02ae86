#pragma once

#include <cstdint>

namespace plumo {

/// How the grid velocity is treated where it meets a collider.
enum class CollisionType : int32_t {
  Sticky = 0,    ///< velocity becomes zero, even next to a moving collider
  Sliding = 1,   ///< the normal component relative to the collider is removed
  Separate = 2,  ///< only an inward normal component is removed; friction and restitution apply
};

/// Contact behaviour of a collider or of the domain border.
struct CollisionParameter {
  CollisionType type = CollisionType::Separate;  ///< becomes the cell's collision type
  /// Coulomb friction for Sliding and Separate: where the grid presses into the collider, its
  /// sliding speed loses friction times the inward speed, never more than it has. A body sliding
  /// on a level floor decelerates at friction * g, whatever the substep; above 1 it still grows.
  float friction_coeff = 0.0f;
  float restitution_coeff = 0.0f;                ///< used by Separate only

  CollisionParameter() = default;
  explicit CollisionParameter(CollisionType type) : type(type) {}
  CollisionParameter(float friction, float restitution)
      : friction_coeff(friction), restitution_coeff(restitution) {}
  CollisionParameter(CollisionType type, float friction, float restitution)
      : type(type), friction_coeff(friction), restitution_coeff(restitution) {}
};

}  // namespace plumo
