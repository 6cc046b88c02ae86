#include "plumo/body.hpp"

namespace plumo {

Body::~Body() = default;

std::shared_ptr<Body> Body::create_shared() {
  // make_shared needs a public constructor; this local subclass lends it one, so the body and its
  // reference count still share one allocation.
  struct Constructible : Body {};
  return std::make_shared<Constructible>();
}

}  // namespace plumo
