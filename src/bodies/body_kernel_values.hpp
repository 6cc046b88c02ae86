#pragma once

#include "kernels/constants.hpp"
#include "plumo/body.hpp"
#include "plumo/kinematics.hpp"
#include "plumo/material.hpp"
#include "plumo/world_config.hpp"
#include "world/kernel_call.hpp"

namespace plumo {

/// The body's id, pose, motion and material, under the `new_body_*` names the body kernels
/// (`add_particles`, `update_body`) share; the particle area is the one of the body's row.
inline KernelCall& SetBodyValues(KernelCall& call, const Body& body, const WorldConfig& config) {
  const Material& m = body.material;
  return call.Set("new_body_id", body.id)
      .SetMotion("new_body", body.kinematics)
      .Set("new_body_material_id", static_cast<int32_t>(m.type))
      .Set("new_body_mobility", static_cast<int32_t>(body.kinematics.mobility))
      .Set("new_body_p_vol", body.device_row.p_vol)
      .Set("new_body_p_rho", m.density)
      .Set("new_body_E", config.DeviceYoungsModulus(m.youngs_modulus))
      .Set("new_body_nu", m.poisson_ratio);
}

/// The particle mass of the particle kernels (the kernels' static mass for a static body).
inline float DeviceParticleMass(Mobility mobility, float density, float p_vol) {
  return mobility == Mobility::Static ? constants::kStaticParticleMass : density * p_vol;
}

/// The row `add_particles` writes for `body` whose particles each stand for the area `p_vol`
/// (the values `SetBodyValues` passes once it is the body's `device_row`).
inline BodyDeviceRow RowOnAdd(const Body& body, const WorldConfig& config, float p_vol) {
  const Material& m = body.material;
  BodyDeviceRow row;
  row.material = static_cast<int32_t>(m.type);
  row.p_mass = DeviceParticleMass(body.kinematics.mobility, m.density, p_vol);
  row.p_vol = p_vol;
  row.E = config.DeviceYoungsModulus(m.youngs_modulus);
  row.nu = m.poisson_ratio;
  row.is_mesh = body.is_mesh ? 1 : 0;
  return row;
}

/// The row `update_body_parameters` leaves from `row` for material `m` and mobility `mobility`.
inline BodyDeviceRow RowAfterParameterUpdate(BodyDeviceRow row, const Material& m,
                                             Mobility mobility, const WorldConfig& config) {
  row.material = static_cast<int32_t>(m.type);
  row.p_mass = DeviceParticleMass(mobility, m.density, row.p_vol);
  row.E = config.DeviceYoungsModulus(m.youngs_modulus);
  row.nu = m.poisson_ratio;
  return row;
}

}  // namespace plumo
