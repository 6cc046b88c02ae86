#pragma once

#include <cstdint>

namespace plumo {

/// A software device (Mesa's lavapipe) ends any loop of one invocation after this many iterations,
/// outer and inner loops counted together, and the invocation's later work is lost without a
/// word. A loop that one thread runs must stay below it: longer work is split over more threads or
/// over several launches.
inline constexpr int64_t kMaxLoopIterationsPerInvocation = 65535;

}  // namespace plumo
