// Whether a body is stiff enough to hold its own shape under gravity.
#pragma once

#include <glm/glm.hpp>

#include "plumo/body.hpp"
#include "plumo/world_config.hpp"

namespace plumo {

/// What gravity asks of a body's stiffness. A column of height h and density rho on the floor is
/// squashed by its own weight by rho |g| h / (2 E) of its height on average (the linear estimate):
/// below E = rho |g| h it loses half its height or more, so that is the modulus that holds it.
struct BodySag {
  double effective_E = 0.0;  ///< the modulus its particles feel, in pascals
  double holding_E = 0.0;    ///< rho |g| h
  double height = 0.0;       ///< its extent along gravity
  bool too_soft() const { return effective_E < holding_E; }
};

/// The stiffness gravity asks of a body as the device holds it (`body.device_row`), or nothing
/// (holding_E 0) for a body that keeps no shape of its own: fluid and sand, a static body, a
/// world without gravity.
BodySag MeasureBodySag(const Body& body, const WorldConfig& config);

}  // namespace plumo
