#include "plumo/collider.hpp"

namespace plumo {

Collider::Collider(const Kinematics& kinematics, const Shape& shape,
                   const CollisionParameter& parameter)
    : SpatialBody(kinematics, shape), collision_parameter(parameter) {}

void Collider::Move(glm::vec2 delta) { kinematics.center += delta; }

void Collider::MoveUseVelocity(glm::vec2 velocity) { kinematics.linear_velocity = velocity; }

}  // namespace plumo
