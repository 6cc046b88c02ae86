#pragma once

// Whether a polygon's ring crosses itself, in time near its length: the triangulation of a
// crossing ring takes time quadratic in it, so large ones are refused before it.
#include <vector>

#include <glm/glm.hpp>

namespace plumo {

/// Largest ring that is triangulated although it crosses itself (well under a millisecond).
inline constexpr int kMaxCrossingRingVertices = 256;

/// True when two edges of the closed ring that share no corner intersect, or when the ring is too
/// tangled to tell within a budget of 64 edge tests per edge (counted as crossing).
bool RingMayCrossItself(const std::vector<glm::vec2>& ring);

}  // namespace plumo
