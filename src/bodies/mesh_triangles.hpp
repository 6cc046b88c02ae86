#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace plumo {

/// Keeps the whole index triples of `indices` (vertex indices into `vertices`, all in range) whose
/// triangle has an area, and drops the others: a triangle without area has no rest shape to
/// return to, and its elastic force would not be finite. A triangle counts as without area when
/// twice its area is at most 1e-6 of its longest edge squared. Returns the number dropped,
/// counting an incomplete last triple.
int KeepTrianglesWithArea(std::vector<int>& indices, const std::vector<glm::vec2>& vertices);

}  // namespace plumo
