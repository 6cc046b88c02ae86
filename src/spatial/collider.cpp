/*
 * Adds contact parameters to a spatial body and edits its motion in place: Move shifts the centre
 * at once, while a velocity shows only when Update integrates it.
 */
#include "plumo/collider.hpp"

#include "device/input_checks.hpp"

namespace plumo {

Collider::Collider(const Kinematics& kinematics, const Shape& shape,
                   const CollisionParameter& parameter)
    : SpatialBody(kinematics, shape), collision_parameter(parameter) {}

// A position still pending from SetPosition overwrites the centre at the next Update, and this
// shift is lost with it.
void Collider::Move(glm::vec2 delta) { kinematics.center += delta; }

void Collider::MoveUseVelocity(glm::vec2 velocity) {
  if (AcceptSpeed(velocity, "MoveUseVelocity's velocity", "the velocity is unchanged")) {
    kinematics.linear_velocity = velocity;
  }
}

void Collider::SetAngularVelocity(float angular_velocity) {
  if (AcceptSpeed(angular_velocity, "SetAngularVelocity's angular velocity",
                  "the angular velocity is unchanged")) {
    kinematics.angular_velocity = angular_velocity;
  }
}

}  // namespace plumo
