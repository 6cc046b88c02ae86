// How long a frame's substeps are and how many it runs.
#include "world/substep_plan.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "kernels/constants.hpp"
#include "plumo/material.hpp"

namespace plumo {

std::optional<int32_t> FixedSubstepCount(float dt, float substep_dt, int32_t max_substeps) {
  if (std::isnan(substep_dt) || std::isnan(dt)) return std::nullopt;
  if (!(dt > 0.0f) || !(substep_dt > 0.0f)) return 0;
  const float n = dt / (substep_dt < dt ? substep_dt : dt);
  if (!(n <= static_cast<float>(max_substeps))) return std::nullopt;
  return static_cast<int32_t>(n);
}

SubstepPlan FixedSubsteps(float dt, float substep_dt, int32_t max_substeps) {
  SubstepPlan plan;
  plan.count = FixedSubstepCount(dt, substep_dt, max_substeps).value_or(0);
  if (plan.count > 0) plan.substep_dt = substep_dt < dt ? substep_dt : dt;
  return plan;
}

SubstepPlan AdaptiveSubsteps(float dt, float substep_dt, double stable_dt, int32_t max_substeps) {
  SubstepPlan plan;
  if (!(dt > 0.0f) || !(substep_dt > 0.0f) || max_substeps < 1) return plan;
  const double limit = std::isnan(stable_dt) ? substep_dt : std::fmin(stable_dt, substep_dt);
  const double n = std::ceil(static_cast<double>(dt) / limit);
  if (!(n <= max_substeps)) {  // a limit of zero too
    plan.count = max_substeps;
    plan.substep_dt = static_cast<float>(limit);
    plan.capped = true;
    return plan;
  }
  plan.count = static_cast<int32_t>(n);
  plan.substep_dt = static_cast<float>(static_cast<double>(dt) / n);
  return plan;
}

double WaveSpeed(const BodyDeviceRow& row, double mesh_force_scale) {
  // A rigid body adds no stress: only its speed bounds the substep.
  if (row.material == static_cast<int32_t>(MaterialType::Rigid)) return 0.0;
  const double E = row.E, nu = row.nu;
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const double mu = E / (2.0 * (1.0 + nu));
  const bool fluid = row.material == static_cast<int32_t>(MaterialType::Fluid);
  double modulus = fluid ? lambda : lambda + 2.0 * mu;
  // Triangle forces are the energy gradient weighted by the triangle's rest area, and the
  // vertices share that area's mass: a mesh of E acts as a material of scale x E.
  if (row.is_mesh != 0) modulus *= std::fabs(mesh_force_scale);
  const double density = static_cast<double>(row.p_mass) / row.p_vol;
  if (!(row.p_vol > 0.0f) || !(density > 0.0) || !(modulus > 0.0)) return 0.0;
  const double speed = std::sqrt(modulus / density);
  return std::isfinite(speed) ? speed : 0.0;
}

double BreakingCourantNumber(const BodyDeviceRow& row) {
  if (row.is_mesh != 0) return 1.0;
  const auto& courant = constants::kMaterialBreakingCourant;
  if (row.material >= 0 && row.material < constants::kMaterialTypeCount) {
    return courant[row.material];
  }
  return *std::min_element(std::begin(courant), std::end(courant));  // an unknown type: the least
}

double StableSubstep(double wave_speed, double speed, double dx, double courant,
                     double speed_limit_scale) {
  const double scale = speed_limit_scale > 0.0 ? speed_limit_scale : 1.0;
  const double motion = speed > 0.0 ? speed / scale : 0.0;  // NaN (not known) counts as still
  const double rate = wave_speed + motion;
  return rate > 0.0 ? courant * dx / rate : std::numeric_limits<double>::infinity();
}

}  // namespace plumo
