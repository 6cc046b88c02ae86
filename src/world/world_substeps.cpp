// The length of a frame's substeps: the fixed and adaptive rules, the cap, and the warnings that
// say when a material cannot hold together at the substep the world takes.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "bodies/body_kernel_values.hpp"
#include "world/world_impl.hpp"
#include "world/substep_plan.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

std::string NameBody(int id, const BodyDeviceRow& row) {
  return "body " + std::to_string(id) + " (device E " + ShortNumber(row.E) + ", density " +
         ShortNumber(static_cast<double>(row.p_mass) / row.p_vol) + ")";
}

bool SameMaterial(const BodyDeviceRow& a, const BodyDeviceRow& b) {
  return a.material == b.material && a.E == b.E && a.nu == b.nu && a.p_mass == b.p_mass &&
         a.p_vol == b.p_vol && a.is_mesh == b.is_mesh;
}

}  // namespace

void WorldImpl::SetSubstepCourantNumber(float courant_number) {
  if (!(std::isfinite(courant_number) && courant_number > 0.0f)) {
    PrintWarning("SetSubstepCourantNumber's number is not finite and above 0; it is unchanged.");
    return;
  }
  substeps.settings.courant_number = courant_number;
}

void WorldImpl::SetMaxSubstepsPerFrame(int32_t max_substeps) {
  if (max_substeps < 1 || max_substeps > kMaxSubstepsPerFrame) {
    PrintWarning("SetMaxSubstepsPerFrame's cap is not from 1 to 1048576; it is unchanged.");
    return;
  }
  substeps.settings.max_substeps_per_frame = max_substeps;
}

BodyDeviceRow WorldImpl::RowForSubsteps(const Body& body) const {
  // A pending change reaches the device before the substeps, as ApplyBodyRequests writes it.
  return NextDeviceRow(body, config);
}

SubstepPlan WorldImpl::PlanSubsteps(float dt) {
  const SubstepSettings& settings = substeps.settings;
  if (!settings.adaptive) return FixedSubsteps(dt, config.substep_dt, kMaxSubstepsPerFrame);
  // The fastest wave of any moving body; static bodies' particles never move.
  double wave = 0.0;
  int stiffest = -1;
  BodyDeviceRow stiffest_row;
  for (const auto& [id, body] : bodies) {
    const Mobility mobility =
        body->has_pending_mobility ? body->pending_mobility : body->kinematics.mobility;
    if (mobility == Mobility::Static) continue;
    const BodyDeviceRow row = RowForSubsteps(*body);
    const double speed = WaveSpeed(row, config.lagrangian_force_scale);
    if (speed > wave) {
      wave = speed;
      stiffest = id;
      stiffest_row = row;
    }
  }
  // Impulses reach the particles after the box pass measured their speeds.
  double fastest = substeps.fastest_particle_speed;
  double impulse = 0.0;
  for (const auto& [id, body] : bodies) {
    if (body->has_pending_linear_impulse) {
      impulse = std::fmax(impulse, glm::length(glm::dvec2(body->delta_linear_velocity)));
    }
  }
  if (!(fastest >= 0.0)) fastest = 0.0;  // not known before the first frame
  fastest += impulse;
  const double scale = config.max_allowed_velocity_scale;
  const double stable = StableSubstep(wave, fastest, config.dx, settings.courant_number, scale);
  const SubstepPlan plan =
      AdaptiveSubsteps(dt, config.substep_dt, stable, settings.max_substeps_per_frame);
  if (!plan.capped) {
    substeps.capped_cause.clear();
    return plan;
  }
  const double motion = fastest / (scale > 0.0 ? scale : 1.0);
  const std::string cause =
      wave >= motion && stiffest >= 0
          ? NameBody(stiffest, stiffest_row)
          : "the fastest particle (" + ShortNumber(fastest) + " world units per second)";
  if (cause != substeps.capped_cause) {
    substeps.capped_cause = cause;
    const double share = plan.count * static_cast<double>(plan.substep_dt) / dt;
    PrintWarning("adaptive substeps: " + cause + " needs substeps of " + ShortNumber(stable) +
                 " s, more than " + std::to_string(plan.count) + " a frame; frames run " +
                 std::to_string(plan.count) + " of them and the world runs slowed, at " +
                 ShortNumber(100.0 * share) + " % of real time.");
  }
  return plan;
}

void WorldImpl::WarnIfUnstable(const Body& body) {
  if (substeps.settings.adaptive) return;
  const BodyDeviceRow& row = body.device_row;
  // Where the material comes apart, not the margin the adaptive substeps keep below it.
  const double stable = StableSubstep(WaveSpeed(row, config.lagrangian_force_scale), 0.0, config.dx,
                                      BreakingCourantNumber(row), 1.0);
  if (!(config.substep_dt > stable)) return;
  // One warning per material at a given substep: a stream of equal bodies says nothing new.
  if (substeps.warned_substep_dt != config.substep_dt) {
    substeps.warned_rows.clear();
    substeps.warned_substep_dt = config.substep_dt;
  }
  for (const BodyDeviceRow& warned : substeps.warned_rows) {
    if (SameMaterial(warned, row)) return;
  }
  substeps.warned_rows.push_back(row);
  PrintWarning(NameBody(body.GetBodyId(), row) + " cannot hold together at the substep time " +
               ShortNumber(config.substep_dt) + " s on this grid; its largest stable substep is " +
               ShortNumber(stable) +
               " s. Use a softer material or a shorter substep, or turn on adaptive substeps.");
}

}  // namespace plumo
