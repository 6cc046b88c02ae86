/* Prints the size of every record the C# bindings mirror and the offset of each of its fields, one
 * per line ("PmShape 24", "PmShape.data.box 8"), for the C# test to compare with its own layouts.
 */
#include <stddef.h>
#include <stdio.h>

#include "plumo/plumo.h"

/* sizeof counts tail padding as well, so the number is also the stride of the record in an array,
   which a C# array of mirrors has to match. The # operator takes the argument as spelled at the
   call, without expanding macros, so the printed name is exactly the one in the list below. */
#define RECORD(type) printf(#type " %zu\n", sizeof(type))
/* The field may be a dotted path, because the same tokens go to # and to offsetof: FIELD(PmShape,
   data.box) prints "PmShape.data.box" with the distance from the start of PmShape, not from data.
   offsetof cannot take a bit-field. */
#define FIELD(type, field) printf(#type "." #field " %zu\n", offsetof(type, field))

/* The list is kept by hand. A listed field that is renamed or removed in the header stops the
   compile here, but an added one prints nothing until it gets a FIELD line, and if it fits into
   padding even the size stays the same. The numbers hold for the compiler and target of this
   build, pointer width included. */
int main(void) {
  RECORD(PmVec2);
  FIELD(PmVec2, x);
  FIELD(PmVec2, y);
  RECORD(PmIVec2);
  FIELD(PmIVec2, x);
  FIELD(PmIVec2, y);
  RECORD(PmBoxShape);
  FIELD(PmBoxShape, half_extent);
  RECORD(PmCircleShape);
  FIELD(PmCircleShape, radius);
  RECORD(PmEllipseShape);
  FIELD(PmEllipseShape, radius_a);
  FIELD(PmEllipseShape, radius_b);
  RECORD(PmCapsuleShape);
  FIELD(PmCapsuleShape, rect_half_length);
  FIELD(PmCapsuleShape, cap_radius);
  RECORD(PmPolygonShape);
  FIELD(PmPolygonShape, n_vertices);
  FIELD(PmPolygonShape, vertices);
  RECORD(PmShape);
  FIELD(PmShape, type);
  FIELD(PmShape, data);
  /* Members that overlap, as in a union, repeat the offset printed for data; a different number on
     one of these lines means that member starts elsewhere. */
  FIELD(PmShape, data.box);
  FIELD(PmShape, data.circle);
  FIELD(PmShape, data.ellipse);
  FIELD(PmShape, data.capsule);
  FIELD(PmShape, data.polygon);
  RECORD(PmKinematics);
  FIELD(PmKinematics, center);
  FIELD(PmKinematics, rotation);
  FIELD(PmKinematics, linear_velocity);
  FIELD(PmKinematics, angular_velocity);
  FIELD(PmKinematics, mobility);
  RECORD(PmMaterial);
  FIELD(PmMaterial, type);
  FIELD(PmMaterial, density);
  FIELD(PmMaterial, youngs_modulus);
  FIELD(PmMaterial, poisson_ratio);
  RECORD(PmCollisionParameter);
  FIELD(PmCollisionParameter, type);
  /* Swapping two fields of equal size leaves the record's size unchanged, so only the offset lines
     can reveal it. */
  FIELD(PmCollisionParameter, friction_coeff);
  FIELD(PmCollisionParameter, restitution_coeff);
  RECORD(PmFrameSubsteps);
  FIELD(PmFrameSubsteps, count);
  FIELD(PmFrameSubsteps, substep_dt);
  FIELD(PmFrameSubsteps, simulated_dt);
  RECORD(PmParticle);
  FIELD(PmParticle, id);
  FIELD(PmParticle, x);
  FIELD(PmParticle, y);
  FIELD(PmParticle, vx);
  FIELD(PmParticle, vy);
  FIELD(PmParticle, tag);
  FIELD(PmParticle, remove);
  RECORD(PmParticleArrays);
  FIELD(PmParticleArrays, positions);
  FIELD(PmParticleArrays, velocities);
  FIELD(PmParticleArrays, body_ids);
  FIELD(PmParticleArrays, tags);
  FIELD(PmParticleArrays, ids);
  RECORD(PmWorldProfile);
  FIELD(PmWorldProfile, update_host_ms);
  FIELD(PmWorldProfile, update_device_ms);
  FIELD(PmWorldProfile, lifetime_host_ms);
  FIELD(PmWorldProfile, lifetime_device_ms);
  FIELD(PmWorldProfile, substeps_host_ms);
  FIELD(PmWorldProfile, substeps_device_ms);
  FIELD(PmWorldProfile, read_back_host_ms);
  FIELD(PmWorldProfile, read_back_device_ms);
  FIELD(PmWorldProfile, queries_host_ms);
  FIELD(PmWorldProfile, queries_device_ms);
  FIELD(PmWorldProfile, frame_host_ms);
  FIELD(PmWorldProfile, frame_device_ms);
  FIELD(PmWorldProfile, device_timed);
  FIELD(PmWorldProfile, substep_count);
  FIELD(PmWorldProfile, dispatch_count);
  FIELD(PmWorldProfile, particle_count);
  FIELD(PmWorldProfile, body_count);
  FIELD(PmWorldProfile, collider_count);
  FIELD(PmWorldProfile, trigger_count);
  RECORD(PmWorldConfig);
  FIELD(PmWorldConfig, max_n_particles);
  FIELD(PmWorldConfig, max_n_bodies);
  FIELD(PmWorldConfig, max_n_elements);
  FIELD(PmWorldConfig, max_n_triggers);
  FIELD(PmWorldConfig, grid_resolution);
  FIELD(PmWorldConfig, offset);
  FIELD(PmWorldConfig, extent);
  FIELD(PmWorldConfig, substep_dt);
  FIELD(PmWorldConfig, gravity);
  FIELD(PmWorldConfig, out_world_boundary_policy);
  FIELD(PmWorldConfig, enable_debug);
  FIELD(PmWorldConfig, enable_world_query);
  FIELD(PmWorldConfig, mesh_body_force_scale);
  FIELD(PmWorldConfig, particle_collider_collision_penalty_force_scale_along_collider_normal_dir);
  FIELD(PmWorldConfig, particle_collider_collision_penalty_force_scale_along_particle_velocity_dir);
  FIELD(PmWorldConfig, super_sampling);
  FIELD(PmWorldConfig, enable_constraints);
  FIELD(PmWorldConfig, youngs_modulus_in_pascals);
  /* The runtime's records that the interface passes or a host needs to read world arrays. */
  RECORD(TiNdShape);
  FIELD(TiNdShape, dim_count);
  FIELD(TiNdShape, dims);
  RECORD(TiNdArray);
  FIELD(TiNdArray, memory);
  /* Only the start of a nested record is printed here; the layout inside it comes from the
     TiNdShape lines above. */
  FIELD(TiNdArray, shape);
  FIELD(TiNdArray, elem_shape);
  FIELD(TiNdArray, elem_type);
  RECORD(TiImageExtent);
  FIELD(TiImageExtent, width);
  FIELD(TiImageExtent, height);
  FIELD(TiImageExtent, depth);
  FIELD(TiImageExtent, array_layer_count);
  RECORD(TiTexture);
  FIELD(TiTexture, image);
  FIELD(TiTexture, sampler);
  FIELD(TiTexture, dimension);
  FIELD(TiTexture, extent);
  FIELD(TiTexture, format);
  RECORD(TiMemoryAllocateInfo);
  FIELD(TiMemoryAllocateInfo, size);
  FIELD(TiMemoryAllocateInfo, host_write);
  FIELD(TiMemoryAllocateInfo, host_read);
  FIELD(TiMemoryAllocateInfo, export_sharing);
  FIELD(TiMemoryAllocateInfo, usage);
  RECORD(TiMemorySlice);
  FIELD(TiMemorySlice, memory);
  FIELD(TiMemorySlice, offset);
  /* A field named size cannot be confused with the record's own size, whose line has no dot after
     the type name. */
  FIELD(TiMemorySlice, size);
  /* The exit status carries no verdict on the layouts, since nothing is compared here. Returning
     from main also flushes stdout, so the last lines reach a reader on a pipe. */
  return 0;
}
