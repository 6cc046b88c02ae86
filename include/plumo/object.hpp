#pragma once

namespace plumo {

/// Base of `Body`: records whether the world has already sampled the body and added it.
struct Object {
  bool is_initialized = false;  ///< set once the body's add path has run
};

}  // namespace plumo
