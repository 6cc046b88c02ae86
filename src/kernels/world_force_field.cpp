// Force fields: a one-frame push over a disk of grid nodes, recorded by the host and spread over
// the substeps of the next step.
#include "plumo/world.hpp"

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
  kernels.apply_force_field.Clear()
      .PushF32(force_field.force.x)
      .PushF32(force_field.force.y)
      .PushF32(force_field.center.x)
      .PushF32(force_field.center.y)
      .PushF32(force_field.radius)
      .PushF32(force_field.duration / static_cast<float>(substeps))
      .PushF32(config.dx)
      .PushF32(config.offset.x)
      .PushF32(config.offset.y)
      .PushArray(grid_v)
      .PushArray(grid_v_int);
}

}  // namespace plumo
