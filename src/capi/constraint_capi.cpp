// C functions for ropes and pulleys: the world's constraints, particles named by slot.
#include "capi/value_records.hpp"
#include "capi/world_handle.hpp"
#include "plumo/plumo.h"

// A null world is ignored without a warning, here and in the other setters below. The slots go to
// the world as given, and no result comes back to the caller.
void pm_add_distance_constraint(PmWorld world, int32_t particle_a, int32_t particle_b,
                                float length) {
  if (world != nullptr) {
    world->world->AddDistanceConstraintParticleParticle(particle_a, particle_b, length);
  }
}

void pm_add_distance_constraint_to_point(PmWorld world, int32_t particle, const PmVec2* point,
                                         float length) {
  // The point is dereferenced in the call below, so a null one has to stop here; nothing is added
  // then.
  if (world != nullptr && point != nullptr) {
    world->world->AddDistanceConstraintParticlePoint(particle, plumo::Vec2FromRecord(*point),
                                                     length);
  }
}

void pm_add_pulley_constraint(PmWorld world, int32_t particle_a, int32_t particle_b,
                              const PmVec2* wheel_a, const PmVec2* wheel_b, float length) {
  // Both wheels must be present: if either is null, no pulley is added.
  if (world != nullptr && wheel_a != nullptr && wheel_b != nullptr) {
    world->world->AddPulleyConstraint(particle_a, particle_b, plumo::Vec2FromRecord(*wheel_a),
                                      plumo::Vec2FromRecord(*wheel_b), length);
  }
}

void pm_set_constraint_iterations(PmWorld world, int32_t iterations) {
  if (world != nullptr) world->world->SetConstraintIteration(iterations);
}

int32_t pm_get_distance_constraint_count(PmWorld world) {
  // Zero is the answer for a null world as well as for a world without distance constraints, so
  // the count alone does not tell the two apart.
  return world != nullptr ? world->world->GetDistanceConstraintCount() : 0;
}

int32_t pm_get_pulley_constraint_count(PmWorld world) {
  return world != nullptr ? world->world->GetPulleyConstraintCount() : 0;
}
