/* plumo: flat C interface. Compiles as C99 and as C++. */
#ifndef PLUMO_PLUMO_H
#define PLUMO_PLUMO_H

#include <stdint.h>

#include <taichi/taichi.h>

#include "plumo/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Value records ---------------------------------------------------------------------- */

/** Two 32-bit floats. */
typedef struct PmVec2 {
  float x;
  float y;
} PmVec2;

/** Two 32-bit signed integers. */
typedef struct PmIVec2 {
  int32_t x;
  int32_t y;
} PmIVec2;

/* @value-records: shapes, kinematics and materials follow here. */

/** Values of PmShape.type. */
typedef enum PmShapeType {
  PM_SHAPE_TYPE_BOX = 0,
  PM_SHAPE_TYPE_CIRCLE = 1,
  PM_SHAPE_TYPE_ELLIPSE = 2,
  PM_SHAPE_TYPE_CAPSULE = 3,
  PM_SHAPE_TYPE_POLYGON = 4,
  PM_SHAPE_TYPE_MAX_ENUM = 0x7fffffff
} PmShapeType;

/** Half width (x) and half height (y) of an axis-aligned rectangle. */
typedef struct PmBoxShape {
  PmVec2 half_extent;
} PmBoxShape;

typedef struct PmCircleShape {
  float radius;
} PmCircleShape;

/** Semi-axes along local x (a) and local y (b). */
typedef struct PmEllipseShape {
  float radius_a;
  float radius_b;
} PmEllipseShape;

/** Straight middle part from (-rect_half_length, 0) to (+rect_half_length, 0), caps of cap_radius. */
typedef struct PmCapsuleShape {
  float rect_half_length;
  float cap_radius;
} PmCapsuleShape;

/** One closed ring, first vertex not repeated. The vertices are owned by the caller and read only
 *  during the call; a count of zero or less, or a NULL pointer, gives an empty ring. */
typedef struct PmPolygonShape {
  int32_t n_vertices;
  const PmVec2* vertices;
} PmPolygonShape;

/** A shape tagged by type (a PmShapeType value); 24 bytes on 64-bit targets, the member of data
 *  that type names at offset 8. Other type values build no shape and make the call return NULL. */
typedef struct PmShape {
  int32_t type;
  union {
    PmBoxShape box;
    PmCircleShape circle;
    PmEllipseShape ellipse;
    PmCapsuleShape capsule;
    PmPolygonShape polygon;
  } data;
} PmShape;

/** Values of PmKinematics.mobility; only the comparison with STATIC matters. */
typedef enum PmMobility {
  PM_MOBILITY_STATIC = 0,
  PM_MOBILITY_DYNAMIC = 1,
  PM_MOBILITY_KINEMATIC = 2,
  PM_MOBILITY_MAX_ENUM = 0x7fffffff
} PmMobility;

/** Pose and velocities of a body, collider or trigger; 28 bytes. Angles in radians,
 *  counter-clockwise. A mobility other than 0, 1 or 2 is taken as PM_MOBILITY_STATIC. */
typedef struct PmKinematics {
  PmVec2 center;
  float rotation;
  PmVec2 linear_velocity;
  float angular_velocity;
  int32_t mobility;
} PmKinematics;

/** Values of PmMaterial.type. */
typedef enum PmMaterialType {
  PM_MATERIAL_TYPE_FLUID = 0,
  PM_MATERIAL_TYPE_ELASTIC = 1,
  PM_MATERIAL_TYPE_SNOW = 2,
  PM_MATERIAL_TYPE_SAND = 3,
  PM_MATERIAL_TYPE_MAX_ENUM = 0x7fffffff
} PmMaterialType;

/** Material of a body; 16 bytes. The create functions take a type outside 0 to 3 as
 *  PM_MATERIAL_TYPE_ELASTIC; pm_set_body_material passes the type on unchanged. */
typedef struct PmMaterial {
  int32_t type;
  float density;
  float youngs_modulus;
  float poisson_ratio;
} PmMaterial;

/* ---- Worlds ----------------------------------------------------------------------------- */

/** Settings of a world created through the C interface: 19 four-byte fields, no gaps. Booleans are
 *  32-bit integers (non-zero is true). Worlds made from it have no wall colliders. */
typedef struct PmWorldConfig {
  int32_t max_n_particles;
  int32_t max_n_bodies;
  int32_t max_n_elements;
  int32_t max_n_triggers;
  int32_t grid_resolution; /**< cells per axis; reported back as the larger grid dimension */
  PmVec2 offset;
  PmVec2 extent;
  float substep_dt;
  PmVec2 gravity;
  int32_t out_world_boundary_policy;
  int32_t enable_debug;
  int32_t enable_world_query;
  float mesh_body_force_scale;
  float particle_collider_collision_penalty_force_scale_along_collider_normal_dir;
  float particle_collider_collision_penalty_force_scale_along_particle_velocity_dir;
  int32_t super_sampling;
} PmWorldConfig;

/** A world and the runtime reference it was created with. Opaque. */
typedef struct PmWorld_T* PmWorld;

/** Creates a world on the caller's runtime, which the world never destroys. Device resources are
 *  created by the first step. Returns NULL when the world cannot be created (nothing is left
 *  behind) or when config is NULL. */
PLUMO_API PmWorld pm_create_world(TiArch arch, TiRuntime runtime, const PmWorldConfig* config);
/** Destroys the world; NULL is a no-op. The runtime stays valid. */
PLUMO_API void pm_destroy_world(PmWorld world);
/** Advances the world by one frame of dt seconds. */
PLUMO_API void pm_step(PmWorld world, float dt);
PLUMO_API PmWorldConfig pm_get_world_config(PmWorld world);
PLUMO_API PmIVec2 pm_get_world_grid_resolution(PmWorld world);
PLUMO_API void pm_set_gravity(PmWorld world, const PmVec2* gravity);
PLUMO_API void pm_set_substep_timestep(PmWorld world, float substep_dt);
/** New domain from the current offset to offset + extent; the grid is rebuilt at once. */
PLUMO_API void pm_set_world_extent(PmWorld world, const PmVec2* extent);
/** The offset takes effect at the start of the next step. */
PLUMO_API void pm_set_world_offset(PmWorld world, const PmVec2* offset);
PLUMO_API void pm_set_world_query_enabled(PmWorld world, int32_t enabled);

/* ---- Buffers and textures ------------------------------------------------------------- */

/** World arrays a host can reach without copying (pm_get_buffer) and paint into a texture
 *  (pm_export_buffer_to_texture, ids 5 and 6 only). */
typedef enum PmBufferId {
  PM_BUFFER_PARTICLE_NUM = 0,           /**< i32 [1]: the particle count */
  PM_BUFFER_PARTICLE_POSITION = 1,      /**< f32 [max_n_particles] x 2, live rows first */
  PM_BUFFER_PARTICLE_VELOCITY = 2,      /**< f32 [max_n_particles] x 2 */
  PM_BUFFER_PARTICLE_TAG = 3,           /**< i32 [max_n_particles] */
  PM_BUFFER_PARTICLE_ID = 4,            /**< i32 [max_n_particles] */
  PM_BUFFER_GRID_COLLIDER_NUM_FINE = 5, /**< i32 [fine x, fine y]: colliders covering each cell */
  PM_BUFFER_GRID_TRIGGER_ID_FINE = 6,   /**< i32 [fine x, fine y]: trigger id, -1 for none */
  PM_BUFFER_ELEMENT_INDICES = 7,        /**< i32 [max_n_elements] x 3: triangle particle rows */
  PM_BUFFER_MAX_ENUM = 0x7fffffff
} PmBufferId;

/** Copies the descriptor (memory, shape, element shape and type) of a world array into *ndarray;
 *  no data moves. The world's device resources are created first if no step has yet done so; the
 *  memory is TI_NULL_HANDLE when they could not be. The descriptor stays valid until the world's
 *  boundary changes or the world is destroyed. Any other id, or a NULL pointer, changes nothing. */
PLUMO_API void pm_get_buffer(PmWorld world, uint32_t buffer_id, TiNdArray* ndarray);
/** Paints the fine collider counts (id 5) or the fine trigger ids (id 6) into the texture, texel
 *  (x, y) = scale x cell (x, y), the second axis mirrored when y_flipped is not 0. The texture
 *  must be a 2D TI_FORMAT_R32F storage texture of at least the fine grid's size; another texture
 *  gets a warning and is left alone. Needs debug output. Other ids do nothing. */
PLUMO_API void pm_export_buffer_to_texture(PmWorld world, uint32_t buffer_id, int32_t y_flipped,
                                           float scale, const TiTexture* texture);

#ifdef __cplusplus
}
#endif

#endif /* PLUMO_PLUMO_H */
