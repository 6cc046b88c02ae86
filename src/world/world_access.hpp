#pragma once

#include "plumo/world.hpp"

namespace plumo {

/// The one way past `World`'s interface to its members: for the library's free functions that
/// work on a world's arrays and bookkeeping, and for the tests and benchmarks that inspect them.
struct WorldAccess {
  static WorldState& State(World& world) { return world; }
  static const WorldState& State(const World& world) { return world; }
};

}  // namespace plumo
