#pragma once

#include <glm/glm.hpp>

#include "plumo/world_config.hpp"

namespace plumo::testing {

/// A world over the unit square with `n_grid` cells, room for `particles` particles, eight rows of
/// every other capacity, no walls, no debug buffers.
inline WorldConfig SmallWorldConfig(glm::ivec2 n_grid, int particles) {
  WorldConfig config;
  config.n_grid = n_grid;
  config.max_n_particles = particles;
  config.max_n_bodies = 8;
  config.max_n_triggers = 8;
  config.max_n_elements = 8;
  config.max_n_constraints = 8;
  config.max_n_outline_lines = 8;
  config.has_initial_wall_boundary = false;
  config.enable_debug = false;
  config.UpdateDerivedFields();
  return config;
}

}  // namespace plumo::testing
