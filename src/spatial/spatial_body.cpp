/*
 * Keeps a body's own clone of its shape and advances its pose step by step. SetPosition and
 * SetRotation only store a target, and the next Update puts it into the kinematics.
 */
#include "plumo/spatial_body.hpp"

#include "device/input_checks.hpp"

namespace plumo {

SpatialBody::SpatialBody(const Kinematics& kinematics, const Shape& shape)
    : shape(shape.clone()), kinematics(kinematics) {}

void SpatialBody::SetPosition(const glm::vec2& position) {
  if (!AcceptFinite(position, "SetPosition's position", "the position is unchanged")) return;
  new_position = position;
  has_new_position = true;
}

void SpatialBody::SetRotation(float rotation) {
  if (!AcceptFinite(rotation, "SetRotation's rotation", "the rotation is unchanged")) return;
  new_rotation = rotation;
  has_new_rotation = true;
}

void SpatialBody::Update(float dt) {
  const bool moves = kinematics.mobility != Mobility::Static;
  // A target replaces this step's motion and also applies to a static body: from 2 at velocity 3,
  // dt 0.1 gives 2.3, but a target of 5 gives exactly 5.
  if (has_new_position) {
    kinematics.center = new_position;
    has_new_position = false;
  } else if (moves) {
    kinematics.center += kinematics.linear_velocity * dt;
  }
  if (has_new_rotation) {
    kinematics.rotation = new_rotation;
    has_new_rotation = false;
  } else if (moves) {
    kinematics.rotation += kinematics.angular_velocity * dt;
  }
}

}  // namespace plumo
