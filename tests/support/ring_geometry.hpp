#pragma once

#include "spatial/ring_inside.hpp"

namespace plumo::testing {

/// Even-odd crossing test of a point against a closed ring (either winding).
using plumo::InsideRing;

}  // namespace plumo::testing
