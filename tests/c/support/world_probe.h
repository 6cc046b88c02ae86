/* Read-only views into a C world for the C test programs: what the C interface itself does not
 * report (counts, device arrays), read through the class interface behind the handle. */
#ifndef PLUMO_TESTS_WORLD_PROBE_H
#define PLUMO_TESTS_WORLD_PROBE_H

#include <stdint.h>

#include "plumo/plumo.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Live particles (without initialising pending bodies). */
int32_t probe_particle_count(PmWorld world);
/** Live particles whose body id is body_id. */
int32_t probe_particles_of_body(PmWorld world, int32_t body_id);
/** Copies up to capacity tags of the live particles; returns how many were copied. */
int32_t probe_particle_tags(PmWorld world, int32_t* tags, int32_t capacity);
/** Copies up to capacity velocities of the live particles; returns how many were copied. */
int32_t probe_particle_velocities(PmWorld world, PmVec2* velocities, int32_t capacity);
/** The material type stored on the device for body id (its row of the per-body arrays). */
int32_t probe_body_material(PmWorld world, int32_t body_id);
/** Fine cells whose trigger id is id (-1: cells of no trigger). */
int32_t probe_trigger_cells(PmWorld world, int32_t id);
/** Fine cells covered by at least one collider. */
int32_t probe_collider_cells(PmWorld world);
/** A frame that adds pending bodies and runs the removal passes but no substep: moves nothing. */
void probe_step_without_substeps(PmWorld world);
/** Colliders and triggers the world holds. */
int32_t probe_collider_count(PmWorld world);
int32_t probe_trigger_count(PmWorld world);

#ifdef __cplusplus
}
#endif

#endif
