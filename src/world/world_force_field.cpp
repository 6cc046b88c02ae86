// Force fields: a one-frame push over a disk of grid nodes, recorded by the host and spread over
// the substeps of the next step.
#include <algorithm>
#include <cmath>

#include "kernels/argument_names.hpp"
#include "world/world_impl.hpp"
#include "device/input_checks.hpp"
#include "device/kernel_call.hpp"
#include "device/warning.hpp"

namespace plumo {

void WorldImpl::AddForceField(glm::vec2 force, float duration, glm::vec2 center, float radius) {
  if (!IsFinite(force) || !IsFinite(center) || !std::isfinite(duration) || !std::isfinite(radius)) {
    PrintWarning("AddForceField was given a value that is not finite; no field is added.");
    return;
  }
  // In double: force times duration may leave the float range.
  const double impulse = std::max(std::abs(static_cast<double>(force.x) * duration),
                                  std::abs(static_cast<double>(force.y) * duration));
  if (impulse > kMaxImpulse) {
    PrintWarning(
        "AddForceField's impulse (force times duration) is above 1e10 on an axis; the force is "
        "scaled down to that.");
    force = glm::vec2(glm::dvec2(force) * (kMaxImpulse / impulse));
  }
  force_field.pending = true;
  force_field.force = force;
  force_field.duration = duration;
  force_field.center = center;
  force_field.radius = radius;
}

void WorldImpl::FillForceFieldArguments(int substeps) {
  if (!force_field.pending || substeps <= 0) return;
  // Each substep adds force * duration / n, so a step adds force * duration whatever n is.
  KernelCall(kernels.apply_force_field, *this)
      .Set(arg::force, force_field.force)
      .Set(arg::center, force_field.center)
      .Set(arg::radius, force_field.radius)
      .Set(arg::world_dt, force_field.duration / static_cast<float>(substeps))
      .Fill();
}

}  // namespace plumo
