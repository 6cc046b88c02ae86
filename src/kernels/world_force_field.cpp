// Force fields: a one-frame push over a disk of grid nodes, recorded by the host and spread over
// the substeps of the next step.
#include "plumo/world.hpp"
#include "world/kernel_call.hpp"

namespace plumo {

void World::AddForceField(glm::vec2 force, float duration, glm::vec2 center, float radius) {
  force_field.pending = true;
  force_field.force = force;
  force_field.duration = duration;
  force_field.center = center;
  force_field.radius = radius;
}

void World::FillForceFieldArguments(int substeps) {
  if (!force_field.pending || substeps <= 0) return;
  // Each substep adds force * duration / n, so a step adds force * duration whatever n is.
  KernelCall(kernels.apply_force_field, *this)
      .Set("force", force_field.force)
      .Set("center", force_field.center)
      .Set("radius", force_field.radius)
      .Set("world_dt", force_field.duration / static_cast<float>(substeps))
      .Fill();
}

}  // namespace plumo
