#pragma once

#include <cstdint>

#include <glm/glm.hpp>

namespace plumo {

/// Whether an object moves. Only the comparison with `Static` matters anywhere in the library.
enum class Mobility : int32_t {
  Static = 0,   ///< bodies keep their particles in place; colliders and triggers ignore velocities
  Dynamic = 1,  ///< simulated normally; colliders and triggers move by their velocities
  Kinematic = 2,  ///< same as `Dynamic`
};

/// Pose, velocities and mobility of a body, collider or trigger. A local point l is placed at
/// center + R(rotation) l and starts with linear_velocity + angular_velocity * (-r.y, r.x), r = R
/// l. Same layout as the C record `PmKinematics`.
struct Kinematics {
  glm::vec2 center{0.0f, 0.0f};           ///< position of the local origin, world units
  float rotation = 0.0f;                  ///< turn of the local frame, radians, counter-clockwise
  glm::vec2 linear_velocity{0.0f, 0.0f};  ///< world units per second
  float angular_velocity = 0.0f;          ///< radians per second, counter-clockwise
  Mobility mobility = Mobility::Static;   ///< never carries the device's out-of-domain bit

  /// A static object at the origin, unturned and at rest (all bytes zero).
  Kinematics() = default;
  /// Stores the given values in field order.
  Kinematics(const glm::vec2& center, float rotation, const glm::vec2& linear_velocity,
             float angular_velocity, Mobility mobility)
      : center(center),
        rotation(rotation),
        linear_velocity(linear_velocity),
        angular_velocity(angular_velocity),
        mobility(mobility) {}
};

static_assert(sizeof(Kinematics) == 28, "Kinematics must match the 28-byte PmKinematics");

}  // namespace plumo
