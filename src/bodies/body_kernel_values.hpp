#pragma once

#include "plumo/body.hpp"
#include "plumo/world_config.hpp"
#include "world/kernel_call.hpp"

namespace plumo {

/// The body's id, pose, motion and material, under the `new_body_*` names the body kernels
/// (`add_particles`, `update_body`) share.
inline KernelCall& SetBodyValues(KernelCall& call, const Body& body, const WorldConfig& config) {
  const Material& m = body.material;
  return call.Set("new_body_id", body.id)
      .SetMotion("new_body", body.kinematics)
      .Set("new_body_material_id", static_cast<int32_t>(m.type))
      .Set("new_body_mobility", static_cast<int32_t>(body.kinematics.mobility))
      .Set("new_body_p_vol", config.p_vol)
      .Set("new_body_p_rho", m.density)
      .Set("new_body_E", config.DeviceYoungsModulus(m.youngs_modulus))
      .Set("new_body_nu", m.poisson_ratio);
}

}  // namespace plumo
