#pragma once

#include "plumo/world_config.hpp"

namespace plumo::testing {

/// A 16 x 16 world over the unit square at `offset`, super_sampling 2 (32 x 32 fine cells), four
/// rows of every capacity but 16 particles and `outline_lines` outline segments, no walls.
inline WorldConfig DebugWorldConfig(bool debug = true, int outline_lines = 4,
                                    glm::vec2 offset = {0.0f, 0.0f}) {
  WorldConfig config;
  config.n_grid = {16, 16};
  config.super_sampling = 2;
  config.offset = offset;
  config.max_n_particles = 16;
  config.max_n_bodies = 4;
  config.max_n_triggers = 4;
  config.max_n_elements = 4;
  config.max_n_constraints = 4;
  config.max_n_outline_lines = outline_lines;
  config.has_initial_wall_boundary = false;
  config.enable_debug = debug;
  config.UpdateDerivedFields();
  return config;
}

}  // namespace plumo::testing
