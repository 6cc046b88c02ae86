// Settings a game changes while the world runs; each takes effect at the next step.
#include "world/world_impl.hpp"
#include "device/input_checks.hpp"

namespace plumo {

void WorldImpl::SetGravity(glm::vec2 gravity) {
  if (AcceptFinite(gravity, "SetGravity's gravity", "the gravity is unchanged")) {
    config.gravity = gravity;
  }
}

void WorldImpl::SetSubstepTimeStep(float substep_dt) {
  if (AcceptFinite(substep_dt, "SetSubstepTimeStep's time step", "the time step is unchanged")) {
    config.substep_dt = substep_dt;
  }
}

void WorldImpl::SetLagrangianForceScale(float scale) {
  if (AcceptFinite(scale, "SetLagrangianForceScale's scale", "the scale is unchanged")) {
    config.lagrangian_force_scale = scale;
  }
}

}  // namespace plumo
