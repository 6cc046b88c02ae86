#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "plumo/world.hpp"

namespace plumo::testing {

/// Body parameters written straight into the world's per-body arrays.
struct RawBody {
  int material = 1;  // Elastic
  int mobility = 1;  // Dynamic
  float p_mass = 1.0f;
  float p_vol = 1.0f;
  float E = 1000.0f;
  float nu = 0.2f;
};

/// Puts particles of body row 0 straight into the world's arrays, at rest with F = I and Jp = 1,
/// without going through the body builder.
void PlaceParticles(World& world, const std::vector<glm::vec2>& positions,
                    const RawBody& body = {});

}  // namespace plumo::testing
