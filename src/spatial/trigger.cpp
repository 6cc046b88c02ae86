/*
 * Builds a trigger by handing its pose and shape to SpatialBody.
 */
#include "plumo/trigger.hpp"

namespace plumo {

Trigger::Trigger(const Kinematics& kinematics, const Shape& shape)
    : SpatialBody(kinematics, shape) {}

}  // namespace plumo
