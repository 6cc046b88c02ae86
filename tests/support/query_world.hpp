#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "plumo/world_config.hpp"
#include "tiny_world.hpp"

namespace plumo::testing {

/// A small world over the unit square with world query on, no gravity, no walls and no debug
/// output: particles stay where they are put unless given a velocity. Super-sampling 2, six
/// trigger rows.
inline WorldConfig QueryWorldConfig(glm::ivec2 n_grid, int32_t max_particles) {
  return TinyWorld()
      .Grid(n_grid.x, n_grid.y)
      .SuperSampling(2)
      .Particles(max_particles)
      .Triggers(6)
      .Query()
      .NoGravity();
}

}  // namespace plumo::testing
