#pragma once

#include "kernels/argument_names.hpp"
#include "kernels/constants.hpp"
#include "plumo/body.hpp"
#include "plumo/kinematics.hpp"
#include "plumo/material.hpp"
#include "plumo/world_config.hpp"
#include "device/kernel_call.hpp"

namespace plumo {

/// The body's id, pose, motion and material, under the `new_body_*` names the body kernels
/// (`add_particles`, `update_body`) share; the particle area is the one of the body's row.
inline KernelCall& SetBodyValues(KernelCall& call, const Body& body, const WorldConfig& config) {
  const Material& m = body.material;
  return call.Set(arg::new_body_id, body.id)
      .SetMotion(arg::new_body, body.kinematics)
      .Set(arg::new_body_material_id, static_cast<int32_t>(m.type))
      .Set(arg::new_body_mobility, static_cast<int32_t>(body.kinematics.mobility))
      .Set(arg::new_body_p_vol, body.device_row.p_vol)
      .Set(arg::new_body_p_rho, m.density)
      .Set(arg::new_body_E, config.DeviceYoungsModulus(m.youngs_modulus))
      .Set(arg::new_body_nu, m.poisson_ratio);
}

/// The particle mass of the particle kernels (the kernels' static mass for a static body).
inline float DeviceParticleMass(Mobility mobility, float density, float p_vol) {
  return mobility == Mobility::Static ? constants::kStaticParticleMass : density * p_vol;
}

/// The device row of a body of material `m` and mobility `mobility` whose particles each stand for
/// the area `p_vol`. The only place a row is made: the world uploads it (`write_body_row`) and
/// keeps it as the body's `device_row`.
inline BodyDeviceRow DeviceRow(const Material& m, Mobility mobility, float p_vol, bool is_mesh,
                               const WorldConfig& config) {
  BodyDeviceRow row;
  row.material = static_cast<int32_t>(m.type);
  row.p_mass = DeviceParticleMass(mobility, m.density, p_vol);
  row.p_vol = p_vol;
  row.E = config.DeviceYoungsModulus(m.youngs_modulus);
  row.nu = m.poisson_ratio;
  row.is_mesh = is_mesh ? 1 : 0;
  return row;
}

/// The row the body will have in the next substeps: its pending material and mobility applied.
inline BodyDeviceRow NextDeviceRow(const Body& body, const WorldConfig& config) {
  if (!body.has_pending_material && !body.has_pending_mobility) return body.device_row;
  return DeviceRow(body.has_pending_material ? body.pending_material : body.material,
                   body.has_pending_mobility ? body.pending_mobility : body.kinematics.mobility,
                   body.device_row.p_vol, body.device_row.is_mesh != 0, config);
}

/// Writes `row` into row `bid` of the per-body device arrays (mobility, density and id aside).
inline void UploadDeviceRow(Kernel& write_body_row, const ArgumentSource& world, int32_t bid,
                            const BodyDeviceRow& row) {
  KernelCall(write_body_row, world)
      .Set(arg::bid, bid)
      .Set(arg::row_material, row.material)
      .Set(arg::row_p_mass, row.p_mass)
      .Set(arg::row_p_vol, row.p_vol)
      .Set(arg::row_E, row.E)
      .Set(arg::row_nu, row.nu)
      .Set(arg::row_is_mesh, row.is_mesh)
      .Launch();
}

}  // namespace plumo
