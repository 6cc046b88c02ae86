#pragma once

#include <cstdint>
#include <optional>

#include <glm/glm.hpp>

#include "plumo/world_config.hpp"
#include "world/world_state.hpp"

namespace plumo {

/// The whole grid of `config`.
GridBox WholeGrid(const WorldConfig& config);

/// The smallest box holding both.
GridBox Hull(const GridBox& a, const GridBox& b);

/// The grid nodes that the next `substeps` substeps on two grids can write, for particles inside
/// `particle_box` (low x, low y, high x, high y in world units; low above high when there is no
/// particle) at the frame's start: their stencils, widened on every side by the distance a particle
/// can cover at the grid's speed limit (max_allowed_velocity_scale cells a substep, with room for
/// rounding). Empty when there is no particle.
///
/// Nullopt, for the whole grid, when that is not bounded: a box that is not finite, or a particle
/// whose stencil is not inside the grid (a particle outside keeps its own velocity, which the
/// speed limit never saw, and may come back in from anywhere).
std::optional<GridBox> ReachableNodes(const glm::vec4& particle_box, const WorldConfig& config,
                                      int32_t substeps);

}  // namespace plumo
