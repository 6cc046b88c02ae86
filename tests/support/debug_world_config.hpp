#pragma once

#include <glm/glm.hpp>

#include "plumo/world_config.hpp"
#include "tiny_world.hpp"

namespace plumo::testing {

/// A 16 x 16 world over the unit square at `offset`, super_sampling 2 (32 x 32 fine cells), four
/// rows of every capacity but 16 particles and `outline_lines` outline segments, no walls.
inline WorldConfig DebugWorldConfig(bool debug = true, int outline_lines = 4,
                                    glm::vec2 offset = {0.0f, 0.0f}) {
  return TinyWorld()
      .SuperSampling(2)
      .Offset(offset)
      .Particles(16)
      .Bodies(4)
      .Triggers(4)
      .Elements(4)
      .Constraints(4)
      .OutlineLines(outline_lines)
      .Debug(debug);
}

}  // namespace plumo::testing
