// Settings a game changes while the world runs; each takes effect at the next step.
#include <cmath>

#include "device/input_checks.hpp"
#include "device/warning.hpp"
#include "world/world_impl.hpp"

namespace plumo {

void WorldImpl::SetGravity(glm::vec2 gravity) {
  if (AcceptFinite(gravity, "SetGravity's gravity", "the gravity is unchanged")) {
    config.gravity = gravity;
  }
}

void WorldImpl::SetSubstepTimeStep(float substep_dt) {
  // A substep of no time would freeze the world: every frame would run no substep at all.
  if (!(std::isfinite(substep_dt) && substep_dt > 0.0f)) {
    PrintWarning("SetSubstepTimeStep's time step is not finite and above 0; the time step is "
                 "unchanged.");
    return;
  }
  config.substep_dt = substep_dt;
}

void WorldImpl::SetLagrangianForceScale(float scale) {
  if (AcceptFinite(scale, "SetLagrangianForceScale's scale", "the scale is unchanged")) {
    config.lagrangian_force_scale = scale;
  }
}

}  // namespace plumo
