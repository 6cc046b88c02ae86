#pragma once

#include <glm/glm.hpp>

#include "plumo/kinematics.hpp"

namespace plumo::testing {

/// A body pose at `center`, unrotated and at rest, dynamic unless told otherwise.
inline Kinematics At(glm::vec2 center, Mobility mobility = Mobility::Dynamic) {
  return Kinematics(center, 0.0f, glm::vec2(0.0f), 0.0f, mobility);
}

}  // namespace plumo::testing
