#include "plumo/body.hpp"

#include "device/input_checks.hpp"

namespace plumo {

Body::~Body() = default;

void Body::SetCenter(glm::vec2 center) {
  if (AcceptFinite(center, "SetCenter's center", "the center is unchanged")) {
    kinematics.center = center;
  }
}

std::shared_ptr<Body> Body::create_shared() {
  // make_shared needs a public constructor; this local subclass lends it one, so the body and its
  // reference count still share one allocation.
  struct Constructible : Body {};
  return std::make_shared<Constructible>();
}

}  // namespace plumo
