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

/** Straight middle part from (-rect_half_length, 0) to (+rect_half_length, 0), caps of cap_radius.
 */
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
  PM_MATERIAL_TYPE_RIGID = 4,
  PM_MATERIAL_TYPE_MAX_ENUM = 0x7fffffff
} PmMaterialType;

/** Material of a body; 16 bytes. The create functions take a type outside 0 to 4 as
 *  PM_MATERIAL_TYPE_ELASTIC; pm_set_body_material passes the type on unchanged. */
typedef struct PmMaterial {
  int32_t type;
  float density;
  float youngs_modulus; /**< pascals with PmWorldConfig.youngs_modulus_in_pascals */
  float poisson_ratio;
} PmMaterial;

/** Values of PmCollisionParameter.type. */
typedef enum PmCollisionType {
  PM_COLLISION_TYPE_STICKY = 0,  /**< grid velocity becomes zero at the collider */
  PM_COLLISION_TYPE_SLIDING = 1, /**< the normal velocity relative to the collider is removed */
  PM_COLLISION_TYPE_SEPARATE =
      2, /**< only an inward normal velocity is removed; friction and restitution apply */
  PM_COLLISION_TYPE_MAX_ENUM = 0x7fffffff
} PmCollisionType;

/** Contact behaviour of a collider; 12 bytes. The type is passed on unchanged: a value other than
 *  0, 1 or 2 acts as PM_COLLISION_TYPE_SEPARATE without restitution. Friction is Coulomb's: where
 *  the grid presses in, its sliding speed loses friction times the inward speed, never more than
 *  it has (a body sliding on a level floor decelerates at friction * g). */
typedef struct PmCollisionParameter {
  int32_t type;
  float friction_coeff;
  float restitution_coeff;
} PmCollisionParameter;

/** One particle handed to a PmParticleCallback; 28 bytes. Only tag and remove are read back. */
typedef struct PmParticle {
  int32_t id;     /**< the particle's id, stable across steps */
  float x, y;     /**< position at the end of the last step, world units */
  float vx, vy;   /**< velocity at the end of the last step, world units per second */
  int32_t tag;    /**< the particle's tag; the value left here becomes its tag */
  int32_t remove; /**< 0 on entry; leave it non-zero to remove the particle at the next step */
} PmParticle;

/** Called with count records (count may be 0); it may change tag and remove of any of them. */
typedef void (*PmParticleCallback)(PmParticle* particles, int64_t count);

/* ---- Messages --------------------------------------------------------------------------- */

/** Severity of a message: 0 information, 1 warning (a request refused or adjusted), 2 error (a
 *  world cannot work). */
#define PM_MESSAGE_INFO 0
#define PM_MESSAGE_WARNING 1
#define PM_MESSAGE_ERROR 2
/** Receives one message: its severity, its text as one line (no colour codes, no line end, no
 *  "Warning: " prefix, which the severity tells; valid during the call only) and the user data
 *  given with the callback. */
typedef void (*PmMessageCallback)(int32_t severity, const char* text, void* user_data);
/** Every message of the library, from any world, goes to callback instead of standard output;
 *  NULL restores the output. Process-wide. The callback runs on the thread that caused the
 *  message, and may call any pm_ function (also pm_destroy_world): a world hands the messages of
 *  a call (a step, an add pass, a restore) to the callback when the call is done, and a message
 *  raised by the callback's own calls waits until it returns (see SetMessageHook in
 *  plumo/messages.hpp). */
PLUMO_API void pm_set_message_callback(PmMessageCallback callback, void* user_data);

/* ---- Creating worlds -------------------------------------------------------------------- */

/** Settings of a world created through the C interface: 21 four-byte fields, no gaps. Booleans are
 *  32-bit integers (non-zero is true). Worlds made from it by pm_create_world have no wall
 *  colliders; pm_create_world_with_walls gives them walls. Start from pm_default_world_config():
 *  the fields a zeroed record leaves at 0 then keep their defaults. */
typedef struct PmWorldConfig {
  int32_t max_n_particles;
  int32_t max_n_bodies;
  int32_t max_n_elements;
  int32_t max_n_triggers;
  int32_t grid_resolution; /**< cells along the extent's longer side (the shorter side gets as many
                            square cells as span it); reported back as the larger dimension */
  PmVec2 offset;
  PmVec2 extent;
  float substep_dt;
  PmVec2 gravity;
  int32_t out_world_boundary_policy;
  int32_t enable_debug;
  int32_t enable_world_query;
  /** Scale of the triangle forces of mesh bodies (1e-6 by default, which with the default E
   *  scaling states a mesh body's E in pascals); set to 1 by youngs_modulus_in_pascals. */
  float mesh_body_force_scale;
  float particle_collider_collision_penalty_force_scale_along_collider_normal_dir;
  float particle_collider_collision_penalty_force_scale_along_particle_velocity_dir;
  int32_t super_sampling;
  /** Non-zero allocates the rope and pulley buffers and runs the constraint solver. */
  int32_t enable_constraints;
  /** Non-zero: every material's youngs_modulus is in pascals, for particle and mesh bodies alike
   *  (mesh_body_force_scale becomes 1). 0, the default: a particle body's E is multiplied by 1e6
   *  (megapascals) and a mesh body's forces by mesh_body_force_scale. */
  int32_t youngs_modulus_in_pascals;
} PmWorldConfig;

/** A world and the runtime reference it was created with. Opaque. */
typedef struct PmWorld_T* PmWorld;

/** Creates a world on the caller's runtime, which the world never destroys. Device resources are
 *  created by the first step. Returns NULL when the world cannot be created (nothing is left
 *  behind), when runtime is NULL or when config is NULL. Non-finite fields of config are replaced
 *  by their defaults with a warning (see WorldConfig).
 *  Every world function below is a no-op on a NULL world or a NULL vector argument, and the
 *  getters then return a zeroed record. */
PLUMO_API PmWorld pm_create_world(TiArch arch, TiRuntime runtime, const PmWorldConfig* config);
/** The record of the library's defaults (grid resolution 128, extent 1 x 1, capacities,
 *  substep, gravity, scales): start from it and change what you need. */
PLUMO_API PmWorldConfig pm_default_world_config(void);
/** As pm_create_world, and the domain is surrounded by four static wall colliders whose contact is
 *  *walls (NULL: the default contact, separating without friction); the same contact applies at
 *  the grid's border. */
PLUMO_API PmWorld pm_create_world_with_walls(TiArch arch, TiRuntime runtime,
                                             const PmWorldConfig* config,
                                             const PmCollisionParameter* walls);
/** Destroys the world; NULL is a no-op. The runtime stays valid. */
PLUMO_API void pm_destroy_world(PmWorld world);
/** Keeps one loaded copy of the library's kernel modules for the runtime, for every world created
 *  on it while the cache exists. Worlds alive at the same time share their modules anyway; but the
 *  runtime keeps every kernel it compiles until it is destroyed, so without a cache each world
 *  created when no other world is alive adds its compiled kernels (about 18 MiB on a software
 *  device) to the runtime's memory for good. Create one right after the runtime when worlds come
 *  and go (level loads, restarts), destroy it before the runtime. Returns NULL for a NULL runtime
 *  or when the runtime already has a cache (with a warning). Opaque. */
typedef struct PmKernelModuleCache_T* PmKernelModuleCache;
PLUMO_API PmKernelModuleCache pm_create_kernel_module_cache(TiArch arch, TiRuntime runtime);
/** Destroys the cache; worlds still alive keep the modules they use. NULL is a no-op. */
PLUMO_API void pm_destroy_kernel_module_cache(PmKernelModuleCache cache);

/* ---- Configuring a world ---------------------------------------------------------------- */

PLUMO_API PmWorldConfig pm_get_world_config(PmWorld world);
PLUMO_API PmIVec2 pm_get_world_grid_resolution(PmWorld world);
PLUMO_API void pm_set_gravity(PmWorld world, const PmVec2* gravity);
PLUMO_API void pm_set_substep_timestep(PmWorld world, float substep_dt);
/** New domain from the current offset to offset + extent; the grid is rebuilt at once. */
PLUMO_API void pm_set_world_extent(PmWorld world, const PmVec2* extent);
/** The offset takes effect at the start of the next step. */
PLUMO_API void pm_set_world_offset(PmWorld world, const PmVec2* offset);
PLUMO_API void pm_set_world_query_enabled(PmWorld world, int32_t enabled);

/* ---- Handles of bodies, colliders and triggers ------------------------------------------ */

/* Opaque pointer-sized values that are not addresses. NULL names nothing. A handle whose object is
 * gone (a body removed by a step or refused when the step added it, a collider or trigger removed
 * by a step, any of them after its world was destroyed) is stale: every call given it prints one
 * warning, does nothing and returns zeros, and it never reaches an object made later. A call given
 * NULL does the same without the warning. A handle of one kind passed as another is stale too.
 * Emitter handles (PmBodyEmitter, below) follow the same rules. */
typedef struct PmBody_T* PmBody;
typedef struct PmCollider_T* PmCollider;
typedef struct PmTrigger_T* PmTrigger;

/* ---- Bodies ----------------------------------------------------------------------------- */

/* Creation returns at once; the next step samples the body and adds its particles (or refuses it
 * with "Too many particles!", which makes the handle stale). Records are read during the call only.
 * A NULL world gives NULL; a NULL record, an unknown shape type, a negative count or a NULL array
 * with a positive count is refused with a warning and gives NULL. */

/** A body sampled inside shape (world units, in the frame of kinematics) with the given tag. */
PLUMO_API PmBody pm_create_body(PmWorld world, const PmMaterial* material,
                                const PmKinematics* kinematics, const PmShape* shape, int32_t tag);
/** A body of one particle per local position (n of them; n = 0 makes a body without particles
 *  that still takes an id). */
PLUMO_API PmBody pm_create_custom_body(PmWorld world, const PmMaterial* material,
                                       const PmKinematics* kinematics, int32_t n,
                                       const PmVec2* positions, int32_t tag);
/** A body of one particle per vertex and one triangle per three indices into the vertices. */
PLUMO_API PmBody pm_create_mesh_body(PmWorld world, const PmMaterial* material,
                                     const PmKinematics* kinematics, int32_t n_vertices,
                                     const PmVec2* vertices, int32_t n_indices,
                                     const int32_t* indices, int32_t tag);
/** Removes the body and its particles at the start of the next step; the handle stays valid until
 *  then. A body still waiting to be added then (created since the last step) is dropped instead
 *  and never adds particles. */
PLUMO_API void pm_destroy_body(PmBody body);
/** 1 while the handle names a body of a live world, else 0 (never warns). */
PLUMO_API int32_t pm_body_is_valid(PmBody body);
/** The body's id (its row in the world's per-body arrays, from 0); -1 for NULL or a stale handle.
 */
PLUMO_API int32_t pm_get_body_id(PmBody body);
/* The changes below reach a body at the next step, once a step has added it: a body created since
 * the last step ignores them (the impulses with a warning). */
/** Sets type, density, Young's modulus and Poisson's ratio as given (the type unchecked: one
 *  outside 0 to 4 matches none of the five models). NULL material: nothing. */
PLUMO_API void pm_set_body_material(PmBody body, const PmMaterial* material);
/** Changes only the material type and keeps density, Young's modulus and Poisson's ratio: a phase
 *  change, such as water freezing into ice; the particles start the new model's plastic state
 *  afresh. A type outside 0 to 3 is refused with a warning. */
PLUMO_API void pm_set_body_material_type(PmBody body, int32_t type);
/** PM_MOBILITY_STATIC gives the body's particles the mass 1e20 and freezes them; DYNAMIC and
 *  KINEMATIC move them with density x particle area. Also lifts an out-of-domain freeze. Another
 *  value is refused with a warning. */
PLUMO_API void pm_set_body_mobility(PmBody body, int32_t mobility);
/** Gives every particle of the body the tag (the body keeps its creation tag for itself). */
PLUMO_API void pm_set_body_tag(PmBody body, int32_t tag);
/** Makes velocity (world units per second) the mean velocity of the body's particles now, keeping
 *  their relative motion; waits for the device. A body not yet on the device takes it when it is
 *  added. A velocity not finite or above 1e10 per second is ignored. NULL: nothing. */
PLUMO_API void pm_set_body_linear_velocity(PmBody body, const PmVec2* velocity);
/** Makes angular_velocity (radians per second, counter-clockwise) the spin of the body's particles
 *  about their centroid now; same rules. */
PLUMO_API void pm_set_body_angular_velocity(PmBody body, float angular_velocity);
/** Adds the velocity change (world units per second) to every particle of the body; calls before
 *  a step add up, and a non-finite impulse is ignored. NULL impulse: nothing. */
PLUMO_API void pm_apply_linear_impulse(PmBody body, const PmVec2* impulse);
/** Adds a spin (radians per second) about the centroid of the body's particles; calls before a
 *  step add up, and a non-finite impulse is ignored. */
PLUMO_API void pm_apply_angular_impulse(PmBody body, float impulse);
/** A rigid body's (PM_MATERIAL_TYPE_RIGID) centre of mass, angle, linear and angular velocity
 *  after the last step, and its mobility, into *kinematics; 1 when written, 0 (and *kinematics
 *  unchanged) for a body that a step has not added as rigid, NULL or stale. Waits for the device.
 */
PLUMO_API int32_t pm_get_rigid_body_kinematics(PmBody body, PmKinematics* kinematics);
/** Now: every particle of the rigid body moves with linear_velocity and turns at angular_velocity
 *  about its centroid. A body that is not rigid, or a velocity not finite or above 1e10, is
 *  refused with a warning. NULL velocity: nothing. */
PLUMO_API void pm_set_rigid_body_velocity(PmBody body, const PmVec2* linear_velocity,
                                          float angular_velocity);
/** During the next step, gives every grid node within radius (world units) of center, its rim
 *  included, the momentum impulse; radius 0 reaches only a node exactly on the center. A second
 *  call before the step replaces the first. NULL vectors: nothing. */
PLUMO_API void pm_apply_impulse_in_circular_area(PmWorld world, const PmVec2* impulse,
                                                 const PmVec2* center, float radius);
/** During the next step, pushes every grid node within radius of center (its rim included) with
 *  force for a total of duration seconds (a node's momentum grows by force x duration). A second
 *  call before the step replaces the first. A non-finite value is refused with a warning; a push
 *  above 1e10 on an axis is scaled down to it, with a warning. NULL vectors: nothing. */
PLUMO_API void pm_add_force_field(PmWorld world, const PmVec2* force, float duration,
                                  const PmVec2* center, float radius);
/** Scale of the triangle forces of mesh bodies, from the next step on (1 for a world whose moduli
 *  are in pascals). */
PLUMO_API void pm_set_mesh_body_force_scale(PmWorld world, float scale);

/* ---- Emitters --------------------------------------------------------------------------- */

/* An emitter adds a copy of its body every `frequency` frames of its window of frames, and each
 * copy is removed after its lifetime. Emitters live as long as their world; a handle
 * whose world is gone is stale (one warning per call, nothing done). */
typedef struct PmBodyEmitter_T* PmBodyEmitter;

/** A new emitter of the world: emitting every frame from frame 0 on, once given a body, whose
 *  copies live one step. NULL for a NULL world. */
PLUMO_API PmBodyEmitter pm_create_body_emitter(PmWorld world);
/** 1 while the handle names an emitter of a live world, else 0 (never warns). */
PLUMO_API int32_t pm_body_emitter_is_valid(PmBodyEmitter emitter);
/** The body each emission adds, sampled inside shape as pm_create_body does. A NULL record or an
 *  unknown shape type is refused with a warning and leaves the emitter as it was; values
 *  pm_create_body refuses make every emission refused, each with its warning. */
PLUMO_API void pm_set_body_emitter_body(PmBodyEmitter emitter, const PmMaterial* material,
                                        const PmKinematics* kinematics, const PmShape* shape,
                                        int32_t tag);
/** The body each emission adds: a mesh as pm_create_mesh_body makes it (n_indices 0: one particle
 *  per vertex, no triangles). Refused as pm_create_mesh_body refuses. */
PLUMO_API void pm_set_body_emitter_mesh_body(PmBodyEmitter emitter, const PmMaterial* material,
                                             const PmKinematics* kinematics, int32_t n_vertices,
                                             const PmVec2* vertices, int32_t n_indices,
                                             const int32_t* indices, int32_t tag);
/** Emits in the frames from first_frame up to end_frame, not including it (by the world's frame
 *  count, which the first step starts at 0). */
PLUMO_API void pm_set_body_emitter_frames(PmBodyEmitter emitter, int32_t first_frame,
                                          int32_t end_frame);
/** Frames between emissions (the sign does not matter); 0 never emits by itself. */
PLUMO_API void pm_set_body_emitter_frequency(PmBodyEmitter emitter, int32_t frames);
/** Steps each emitted body lives; 1 or less means one step. */
PLUMO_API void pm_set_body_emitter_lifetime(PmBodyEmitter emitter, int32_t steps);
/** One emission now, whatever the frame, once the emitter has a body. */
PLUMO_API void pm_emit_body(PmBodyEmitter emitter);

/* ---- Ropes and pulleys ------------------------------------------------------------------ */

/* They need a world created with enable_constraints; without it each call warns and adds nothing.
 * Particles are named by their slot as pm_read_particles lists them now; a rope follows its
 * particles when the arrays are compacted and stops acting when either is removed. A slot that
 * holds no live particle, a length or point that is not finite, a point beyond 1e10, or a full
 * constraint capacity is refused with a warning. */

/** A rope of at most length between the particles in slots particle_a and particle_b. */
PLUMO_API void pm_add_distance_constraint(PmWorld world, int32_t particle_a, int32_t particle_b,
                                          float length);
/** A rope of at most length from the particle in slot particle to the fixed point. NULL point:
 *  nothing. */
PLUMO_API void pm_add_distance_constraint_to_point(PmWorld world, int32_t particle,
                                                   const PmVec2* point, float length);
/** A rope of total length from particle_a over the fixed wheel_a, then over wheel_b, to
 *  particle_b. NULL wheels: nothing. */
PLUMO_API void pm_add_pulley_constraint(PmWorld world, int32_t particle_a, int32_t particle_b,
                                        const PmVec2* wheel_a, const PmVec2* wheel_b, float length);
/** Passes of the constraint forces per substep (1 by default); 0 or less switches them off. */
PLUMO_API void pm_set_constraint_iterations(PmWorld world, int32_t iterations);
/** Ropes and pulleys added so far. */
PLUMO_API int32_t pm_get_distance_constraint_count(PmWorld world);
PLUMO_API int32_t pm_get_pulley_constraint_count(PmWorld world);

/* ---- Colliders -------------------------------------------------------------------------- */

/** A collider with the next collider id (from 0), put on the grid by the next step. A NULL world
 *  gives NULL; a NULL record or an unknown shape type is refused with a warning and gives NULL. */
PLUMO_API PmCollider pm_create_collider(PmWorld world, const PmKinematics* kinematics,
                                        const PmShape* shape,
                                        const PmCollisionParameter* parameter);
/** Takes the collider off the grid and destroys it at the start of the next step; until then the
 *  handle stays valid and its setters still act on the collider. */
PLUMO_API void pm_destroy_collider(PmCollider collider);
/** 1 while the handle names a collider of a live world, else 0 (never warns). */
PLUMO_API int32_t pm_collider_is_valid(PmCollider collider);
/** Current centre in world units (a pending position is not reported). */
PLUMO_API PmVec2 pm_get_collider_position(PmCollider collider);
/** Current rotation in radians, counter-clockwise (a pending rotation is not reported). */
PLUMO_API float pm_get_collider_rotation(PmCollider collider);
/** Linear velocity in world units per second. */
PLUMO_API PmVec2 pm_get_collider_linear_velocity(PmCollider collider);
/** Angular velocity in radians per second. */
PLUMO_API float pm_get_collider_angular_velocity(PmCollider collider);
/** Moves the collider there at the next step (the later of two calls wins). NULL: nothing. */
PLUMO_API void pm_set_collider_position(PmCollider collider, const PmVec2* position);
/** Turns the collider to rotation radians at the next step. */
PLUMO_API void pm_set_collider_rotation(PmCollider collider, float rotation);
/** Sets the linear velocity now; a non-static collider moves by it every step. NULL: nothing. */
PLUMO_API void pm_set_collider_linear_velocity(PmCollider collider, const PmVec2* velocity);
/** Sets the angular velocity now; a non-static collider turns by it every step. */
PLUMO_API void pm_set_collider_angular_velocity(PmCollider collider, float angular_velocity);

/* ---- Triggers --------------------------------------------------------------------------- */

/** A trigger with the next trigger id (from 1), put on the grid by the next step. Prints "Trigger
 *  won't be working when world_query is disabled!" when world query is off. NULL when refused:
 *  "Too many triggers" at capacity, or a NULL record or unknown shape type (with a warning); a NULL
 *  world gives NULL. */
PLUMO_API PmTrigger pm_create_trigger(PmWorld world, const PmKinematics* kinematics,
                                      const PmShape* shape);
/** Takes the trigger off the grid and destroys it at the start of the next step; until then the
 *  handle stays valid. */
PLUMO_API void pm_destroy_trigger(PmTrigger trigger);
/** 1 while the handle names a trigger of a live world, else 0 (never warns). */
PLUMO_API int32_t pm_trigger_is_valid(PmTrigger trigger);
/** Current centre in world units (a pending position is not reported). */
PLUMO_API PmVec2 pm_get_trigger_position(PmTrigger trigger);
/** Current rotation in radians (a pending rotation is not reported). */
PLUMO_API float pm_get_trigger_rotation(PmTrigger trigger);
/** Moves the trigger there at the next step (the later of two calls wins). NULL: nothing. */
PLUMO_API void pm_set_trigger_position(PmTrigger trigger, const PmVec2* position);
/** Turns the trigger to rotation radians at the next step. */
PLUMO_API void pm_set_trigger_rotation(PmTrigger trigger, float rotation);
/** 1 when a particle reached the trigger's grid cells in the last substep of the last step with
 *  world query on, else 0. */
PLUMO_API int32_t pm_query_trigger_overlapped(PmTrigger trigger);

/* ---- Stepping --------------------------------------------------------------------------- */

/** Advances the world by one frame of dt seconds; a non-finite dt, or one that would need more
 *  than 1048576 substeps, skips the frame with a warning, and a dt of 0 or below runs nothing (a
 *  paused frame: no setting changes and the frame count stays). */
PLUMO_API void pm_step(PmWorld world, float dt);
/** Substeps of the last frame: how many, and the length of each. */
typedef struct PmFrameSubsteps {
  int32_t count;
  float substep_dt;
  float simulated_dt; /**< count * substep_dt: below the frame's dt when capped or dropped */
} PmFrameSubsteps;

/** Non-zero turns on adaptive substeps (off by default): each frame takes the largest substep that
 *  is stable for its stiffest material and fastest particle, never above the configured substep,
 *  and runs n = ceil(dt / substep) substeps of dt / n. See plumo::SubstepSettings for the rule. */
PLUMO_API void pm_set_adaptive_substeps(PmWorld world, int32_t enabled);
/** The Courant number of the stable substep (0.3 by default); refused with a warning unless it is
 *  finite and above 0. */
PLUMO_API void pm_set_substep_courant_number(PmWorld world, float courant_number);
/** Most substeps an adaptive frame runs (1000 by default); beyond it the frame runs slowed, with a
 *  warning. Refused with a warning unless it lies from 1 to 1048576. */
PLUMO_API void pm_set_max_substeps_per_frame(PmWorld world, int32_t max_substeps);
PLUMO_API PmFrameSubsteps pm_get_last_frame_substeps(PmWorld world);

/** The last frame's profile (`World::GetProfile`): per phase, the host time in milliseconds and,
 *  with device timing on, the time until the device finished the phase's work (0 otherwise). The
 *  phases are update (removals, emitters, new bodies, colliders, triggers), lifetime (bounds,
 *  removal mask, lifetime pass, compaction), substeps, read_back (trigger states and host mirrors)
 *  and queries (answered since the step); frame is the step with its queries, the sum of the five.
 *  Counts: substeps, compute dispatches of the step, and the world's live particles, bodies,
 *  colliders and triggers after it. */
typedef struct PmWorldProfile {
  float update_host_ms, update_device_ms;
  float lifetime_host_ms, lifetime_device_ms;
  float substeps_host_ms, substeps_device_ms;
  float read_back_host_ms, read_back_device_ms;
  float queries_host_ms, queries_device_ms;
  float frame_host_ms, frame_device_ms;
  int32_t device_timed; /**< 1 when the device times were measured */
  int32_t substep_count;
  int32_t dispatch_count;
  int32_t particle_count;
  int32_t body_count;
  int32_t collider_count;
  int32_t trigger_count;
} PmWorldProfile;
/** Fills `profile` (all zeros for a NULL world or before the first step); a NULL record is a
 *  no-op. */
PLUMO_API void pm_get_world_profile(PmWorld world, PmWorldProfile* profile);
/** enabled != 0: each step waits for the device at the end of every phase to time it. */
PLUMO_API void pm_set_profile_device_times(PmWorld world, int32_t enabled);

/** Snapshots (format in plumo/world_snapshot.hpp). pm_save_state writes the world's snapshot to
 *  buffer when capacity holds it, and always its size to *size; it returns 0 when it wrote it,
 *  2 when capacity is too small (call again with *size bytes), 1 when the world has no device state
 *  yet, -1 for a NULL world or size. pm_restore_state returns 0 when the world took the snapshot,
 *  otherwise why it refused (the world is then unchanged): 1 no device state yet, 2 truncated, 3
 * not a snapshot, 4 another format version, 5 corrupted, 6 another configuration, 7 NULL data with
 * a size, 8 a value the world refuses (the warning names it); -1 for a NULL world. A restore of the
 * world's own snapshot makes every handle of an object alive at the save name it again, and the
 * handles of objects made since stale. */
PLUMO_API int32_t pm_save_state(PmWorld world, void* buffer, uint64_t capacity, uint64_t* size);
PLUMO_API int32_t pm_restore_state(PmWorld world, const void* data, uint64_t size);
/** 1: the same calls give the same bits in every world on the same device and build (what a replay
 *  from a snapshot needs); 0 (the default, faster): the scatter uses float atomics. */
PLUMO_API void pm_set_deterministic_stepping(PmWorld world, int32_t enabled);

/* ---- Particles in triggers -------------------------------------------------------------- */

/* The particles of a trigger are those inside its shape at its current pose, borders included (a
 * polygon's as the even-odd rule puts them), from the host copy of the particles the last step with
 * world query on took; every shape finds particles. A particle matches (tag, mask) when its tag
 * AND mask equals tag: mask 0 and tag 0 match every particle, mask 0 and another tag none. */

/** 1 when some particle in the trigger matches (tag, mask), else 0. */
PLUMO_API int32_t pm_query_trigger_overlapped_by_tag(PmTrigger trigger, int32_t tag, int32_t mask);
/** Number of particles in the trigger. */
PLUMO_API int32_t pm_query_particle_num_in_trigger(PmTrigger trigger);
/** Number of particles in the trigger that match (tag, mask). */
PLUMO_API int32_t pm_query_particle_num_in_trigger_by_tag(PmTrigger trigger, int32_t tag,
                                                          int32_t mask);
/** Removes every particle in the trigger at the start of the next step. */
PLUMO_API void pm_remove_particles_in_trigger(PmTrigger trigger);
/** Removes the particles in the trigger that match (tag, mask) at the start of the next step. */
PLUMO_API void pm_remove_particles_in_trigger_by_tag(PmTrigger trigger, int32_t tag, int32_t mask);
/** Calls callback once with one record per particle in the trigger (also with none), then gives
 *  each particle the tag left in its record (-1 leaves it unchanged) now, and removes the particles
 *  whose remove is not 0 at the start of the next step. Position and velocity changes are ignored.
 *  If the callback steps the trigger's world, destroys the trigger or its world, nothing is applied
 *  (with a warning). A NULL callback does nothing. */
PLUMO_API void pm_manipulate_particles_in_trigger(PmTrigger trigger, PmParticleCallback callback);

/* ---- Particles read back ---------------------------------------------------------------- */

/** The caller's arrays pm_read_particles fills, one entry per particle slot; a NULL member is left
 *  out. Each non-NULL member holds at least as many entries as the capacity given with it. */
typedef struct PmParticleArrays {
  PmVec2* positions;  /**< world units */
  PmVec2* velocities; /**< world units per second */
  int32_t* body_ids;  /**< the id of the body owning the particle */
  int32_t* tags;
  int32_t* ids; /**< particle ids, which travel with their particles through compaction */
} PmParticleArrays;
/** Copies the live particles as the last step with world query on read them back (one entry per
 *  slot, in slot order) into the non-NULL arrays of *arrays and returns their number. Nothing is
 *  written when that number is above capacity: call again with room for it (a NULL arrays or a
 *  capacity of 0 asks for the size). Waits for nothing: a copy from host memory. 0 for a NULL
 *  world and before the first step with world query on. */
PLUMO_API int32_t pm_read_particles(PmWorld world, const PmParticleArrays* arrays,
                                    int32_t capacity);

/* ---- Buffers and textures --------------------------------------------------------------- */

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
