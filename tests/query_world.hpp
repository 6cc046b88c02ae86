#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "plumo/world_config.hpp"

namespace plumo::testing {

/// A small world over the unit square with world query on, no gravity, no walls and no debug
/// output: particles stay where they are put unless given a velocity. Super-sampling 2.
inline WorldConfig QueryWorldConfig(glm::ivec2 n_grid, int32_t max_particles) {
  WorldConfig c;
  c.n_grid = n_grid;
  c.super_sampling = 2;
  c.max_n_particles = max_particles;
  c.max_n_bodies = 8;
  c.max_n_triggers = 6;
  c.max_n_elements = 8;
  c.max_n_constraints = 8;
  c.max_n_outline_lines = 8;
  c.has_initial_wall_boundary = false;
  c.enable_debug = false;
  c.enable_world_query = true;
  c.gravity = {0.0f, 0.0f};
  c.UpdateDerivedFields();
  return c;
}

}  // namespace plumo::testing
