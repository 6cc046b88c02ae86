/* What a level needs from the C interface: emitters, ropes and pulleys, force fields, body changes
 * and the modulus settings, from a C99 program on the real runtime; and warnings that name the C
 * call. */
#include "support/c_test.h"

#include <math.h>

#include "support/world_probe.h"

/* Set by main before the first test and destroyed after the last. The tests create their worlds on
   it and destroy them again before they return, so no world outlives it. */
static TiRuntime runtime;

/* A world whose moduli are in pascals: the elastic material holds at the small world's substep. */
static PmWorld world_of(PmWorldConfig c) {
  /* c is a copy, so this changes nothing in the caller's record. */
  c.youngs_modulus_in_pascals = 1;
  return pm_create_world(TI_ARCH_VULKAN, runtime, &c);
}

/* With no gravity, a body at rest stays at rest, so motion a test sees comes from the call it
   makes. The force field test relies on this when it expects a mean velocity of exactly 0. */
static PmWorldConfig weightless(void) {
  PmWorldConfig c = small_config();
  c.gravity.y = 0.0f;
  return c;
}

/* The body has no particles until a step adds them. Callers that read or push its particles must
   step first; the last test leaves the step out on purpose. */
static PmBody circle_body(PmWorld world, float x, float y) {
  PmMaterial m = elastic();
  PmKinematics k = dynamic_at(x, y);
  PmShape s = circle(0.06f);
  return pm_create_body(world, &m, &k, &s, 0);
}

/* The mean vertical velocity of the live particles. */
static float mean_velocity_y(PmWorld world) {
  /* 1024 is max_n_particles in small_config, so no live particle is left out of the mean. */
  static PmVec2 v[1024];
  const int32_t n = probe_particle_velocities(world, v, 1024);
  double sum = 0.0;
  int32_t i;
  for (i = 0; i < n; ++i) sum += v[i].y;
  return n > 0 ? (float)(sum / n) : 0.0f;
}

/* Two single-particle bodies, in particle slots 0 and 1 once the step this makes has added them;
 * returns the second. */
static PmBody two_particles(PmWorld world, float x0, float x1) {
  /* The single point of each body is its own origin, so the particle lands on the body's centre:
     x0 = 0.4 and x1 = 0.5 put the two 0.1 apart. The constraint calls name particles by slot,
     which is why the particles must exist before this returns. */
  PmMaterial m = elastic();
  PmKinematics k0 = dynamic_at(x0, 0.5f), k1 = dynamic_at(x1, 0.5f);
  PmVec2 origin = {0.0f, 0.0f};
  PmBody second;
  pm_create_custom_body(world, &m, &k0, 1, &origin, 0);
  second = pm_create_custom_body(world, &m, &k1, 1, &origin, 0);
  pm_step(world, 1e-4f);
  return second;
}

static void test_youngs_modulus_in_pascals_reaches_the_world(void) {
  PmWorldConfig back;
  PmWorld world = world_of(small_config());
  back = pm_get_world_config(world);
  CHECK(back.youngs_modulus_in_pascals == 1);
  CHECK(back.mesh_body_force_scale == 1.0f); /* a mesh body's E is in pascals too */
  pm_destroy_world(world);
  /* The default record keeps the scaling: megapascals for particle bodies, 1e-6 for meshes. */
  back = pm_default_world_config();
  CHECK(back.youngs_modulus_in_pascals == 0 && back.mesh_body_force_scale == 1e-6f);
  CHECK(back.enable_constraints == 0);
}

static void test_emitter_adds_bodies_in_its_frames_and_each_lives_its_lifetime(void) {
  PmWorld world = world_of(weightless());
  PmBodyEmitter emitter = pm_create_body_emitter(world);
  PmMaterial m = elastic();
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  PmShape s = circle(0.05f);
  int32_t one_body, frame;
  /* A NULL world gives a NULL emitter. */
  CHECK(pm_create_body_emitter(NULL) == NULL);
  CHECK(emitter != NULL && pm_body_emitter_is_valid(emitter) == 1);
  pm_set_body_emitter_body(emitter, &m, &k, &s, 0);
  /* The end frame is exclusive. With start 0, end 4 and frequency 2, frames 0 and 2 emit and frame
     4 does not, which makes two bodies after the six steps below. */
  pm_set_body_emitter_frames(emitter, 0, 4);
  pm_set_body_emitter_frequency(emitter, 2);
  /* The lifetime must outlast the counts below: the body of frame 0 still has to be there at frame
     6, when the third one is counted. */
  pm_set_body_emitter_lifetime(emitter, 10);
  pm_step(world, 1e-4f); /* frame 0 emits */
  /* The number of particles in one circle is measured rather than written down, so the later
     checks count in whole bodies and do not depend on how a shape is sampled. */
  one_body = probe_particle_count(world);
  CHECK(one_body > 0);
  for (frame = 1; frame < 6; ++frame) pm_step(world, 1e-4f); /* frame 2 emits, 4 is the end */
  CHECK(probe_particle_count(world) == 2 * one_body);
  pm_emit_body(emitter); /* one more now, whatever the frame */
  pm_step(world, 1e-4f);
  CHECK(probe_particle_count(world) == 3 * one_body);
  /* Frames 7 to 18. The youngest body came at frame 6, so twelve more steps take it past its
     lifetime of 10 too. */
  for (frame = 0; frame < 12; ++frame) pm_step(world, 1e-4f); /* every lifetime is up */
  CHECK(probe_particle_count(world) == 0);
  pm_destroy_world(world);
}

static void test_emitter_refuses_missing_records_and_goes_stale_with_its_world(void) {
  PmWorld world = world_of(weightless());
  PmBodyEmitter emitter = pm_create_body_emitter(world);
  PmMaterial m = elastic();
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  PmShape bad = circle(0.05f);
  PmVec2 v = {0.0f, 0.0f};
  const char* printed;
  /* 77 is no shape type, so the second setter call has a valid material and pose and only the
     shape to refuse. */
  bad.type = 77;
  /* No CHECK may run between begin_capture and end_capture: its failure line would land in the
     captured text and change the line count. */
  begin_capture();
  pm_set_body_emitter_body(emitter, NULL, &k, &bad, 0);
  pm_set_body_emitter_body(emitter, &m, &k, &bad, 0);
  pm_set_body_emitter_mesh_body(emitter, &m, &k, -1, &v, 0, NULL, 0);
  pm_emit_body(emitter); /* no body set: nothing */
  pm_step(world, 1e-4f);
  printed = end_capture();
  /* One line for each of the three refused setters: the missing material, the unknown shape type
     and the vertex count of -1. Emitting with no body set and the step print nothing. */
  CHECK(count_lines(printed) == 3);
  CHECK(strstr(printed, "pm_set_body_emitter_body") != NULL);
  CHECK(strstr(printed, "pm_set_body_emitter_mesh_body") != NULL);
  CHECK(probe_particle_count(world) == 0);
  pm_destroy_world(world);
  CHECK(pm_body_emitter_is_valid(emitter) == 0);
  /* end_capture returns the same static buffer each time, so the checks on the first text have to
     come before this second capture ends. */
  begin_capture();
  pm_set_body_emitter_body(emitter, &m, &k, &bad, 0);
  pm_set_body_emitter_mesh_body(emitter, &m, &k, 1, &v, 0, NULL, 0);
  pm_set_body_emitter_frames(emitter, 0, 9);
  pm_set_body_emitter_frequency(emitter, 1);
  pm_set_body_emitter_lifetime(emitter, 1);
  pm_emit_body(emitter);
  printed = end_capture();
  /* The world is gone, but its emitter handle can still be passed in: each of the six calls
     answers with one warning. */
  CHECK(count_lines(printed) == 6);
  CHECK(strstr(printed,
               "Warning: pm_emit_body was given a body emitter handle that names no body "
               "emitter") != NULL);
}

/* Needs enable_world_query, since it reads the positions that the last such step brought back. The
   other array pointers stay NULL because only positions are wanted. A count other than 2 gives -1,
   which no distance can be, so the caller's check above 0 fails. */
static float distance_of_first_two(PmWorld world) {
  PmVec2 p[2];
  PmParticleArrays arrays;
  memset(&arrays, 0, sizeof arrays);
  arrays.positions = p;
  if (pm_read_particles(world, &arrays, 2) != 2) return -1.0f;
  return hypotf(p[1].x - p[0].x, p[1].y - p[0].y);
}

static void test_rope_holds_two_particles_together(void) {
  PmWorldConfig c = weightless();
  PmWorld world;
  PmVec2 apart = {3.0f, 0.0f};
  PmBody second;
  int frame;
  c.enable_constraints = 1;
  c.enable_world_query = 1;
  world = world_of(c);
  second = two_particles(world, 0.4f, 0.5f);
  /* The rope is as long as the particles are apart, 0.5 - 0.4 = 0.1, so it is taut from the start. */
  pm_add_distance_constraint(world, 0, 1, 0.1f);
  CHECK(pm_get_distance_constraint_count(world) == 1);
  pm_set_constraint_iterations(world, 4);
  /* The second particle flies off at 3 units per second; the rope holds it. */
  pm_apply_linear_impulse(second, &apart);
  /* Ten frames of 1/60 s make 1/6 s. Unheld, the second particle would travel 3 / 6 = 0.5 and end
     0.6 away; the check below allows the rope 15 percent of stretch. */
  for (frame = 0; frame < 10; ++frame) pm_step(world, 1.0f / 60.0f);
  CHECK(distance_of_first_two(world) > 0.0f && distance_of_first_two(world) < 0.115f);
  pm_destroy_world(world);
}

static void test_constraints_refuse_hostile_values_with_a_warning_each(void) {
  PmWorldConfig c = weightless();
  PmWorld world, without;
  PmVec2 point = {0.5f, 0.9f}, far = {1e20f, 0.0f};
  const char* printed;
  c.enable_constraints = 1;
  world = world_of(c);
  two_particles(world, 0.4f, 0.6f);
  begin_capture();
  pm_add_distance_constraint(world, 0, 5, 0.1f);             /* no particle in slot 5 */
  pm_add_distance_constraint(world, -1, 1, 0.1f);            /* nor in -1 */
  pm_add_distance_constraint(world, 0, 1, NAN);              /* no length */
  pm_add_distance_constraint_to_point(world, 0, &far, 0.1f); /* beyond 1e10 */
  pm_add_pulley_constraint(world, 0, 1, &point, &far, 0.5f);
  pm_add_distance_constraint_to_point(world, 0, NULL, 0.1f); /* NULL: nothing, silently */
  pm_add_pulley_constraint(world, 0, 1, &point, NULL, 0.5f);
  printed = end_capture();
  /* Three refused distance constraints to a slot or length, one to a far point and one pulley make
     five lines. The two NULL points add none. */
  CHECK(count_lines(printed) == 5);
  CHECK(pm_get_distance_constraint_count(world) == 0 && pm_get_pulley_constraint_count(world) == 0);
  /* The same slots with finite points are accepted, which shows that the arguments were refused
     above and not pulleys as such. Both anchors may be the same point. */
  pm_add_pulley_constraint(world, 0, 1, &point, &point, 0.5f);
  CHECK(pm_get_pulley_constraint_count(world) == 1);
  pm_destroy_world(world);
  /* Without constraint buffers every call says so. */
  without = world_of(weightless());
  two_particles(without, 0.4f, 0.6f);
  begin_capture();
  pm_add_distance_constraint(without, 0, 1, 0.1f);
  printed = end_capture();
  CHECK(strstr(printed, "Constraints won't be working when enable_constraints is disabled!") !=
        NULL);
  CHECK(pm_get_distance_constraint_count(without) == 0);
  CHECK(pm_get_distance_constraint_count(NULL) == 0);
  pm_destroy_world(without);
}

static void test_force_field_pushes_and_refuses_non_finite_values(void) {
  PmWorld world = world_of(weightless());
  PmVec2 up = {0.0f, 1.0f}, nan_force = {NAN, 0.0f}, center = {0.5f, 0.5f};
  const char* printed;
  circle_body(world, 0.5f, 0.5f);
  pm_step(world, 1e-4f);
  begin_capture();
  pm_add_force_field(world, &nan_force, 0.01f, &center, 0.2f);
  pm_add_force_field(world, &up, 0.01f, NULL, 0.2f); /* NULL: nothing, silently */
  printed = end_capture();
  CHECK(count_lines(printed) == 1);
  CHECK(strstr(printed, "Warning: pm_add_force_field was given a value that is not finite") !=
        NULL);
  /* A step after the refused calls: had the NaN force been stored, the mean velocity would no
     longer be exactly 0. */
  pm_step(world, 1e-3f);
  CHECK(mean_velocity_y(world) == 0.0f);
  /* The same world and body with a finite force, centred on the body, so the rise in velocity can
     be put down to the field. */
  pm_add_force_field(world, &up, 1e-3f, &center, 0.2f);
  pm_step(world, 1e-3f);
  CHECK(mean_velocity_y(world) > 0.0f);
  pm_destroy_world(world);
}

/* The mean height of the live particles as the last step with world query on read them. */
static float mean_height(PmWorld world) {
  /* pm_read_particles returns the full count even when the arrays are too short for it. The buffer
     must therefore hold max_n_particles, 1024 in small_config, or the loop below would run past
     its end. */
  static PmVec2 p[1024];
  PmParticleArrays arrays;
  double sum = 0.0;
  int32_t n, i;
  memset(&arrays, 0, sizeof arrays);
  arrays.positions = p;
  n = pm_read_particles(world, &arrays, 1024);
  for (i = 0; i < n; ++i) sum += p[i].y;
  return n > 0 ? (float)(sum / n) : 0.0f;
}

static void test_body_changes_and_their_hostile_values(void) {
  PmWorldConfig c = small_config(); /* gravity down */
  PmWorld world;
  PmBody body;
  PmVec2 velocity = {0.0f, 2.0f}, huge = {1e20f, 0.0f};
  const char* printed;
  float before;
  /* mean_height reads positions, which a step only brings back with the query on. */
  c.enable_world_query = 1;
  world = world_of(c);
  body = circle_body(world, 0.5f, 0.5f);
  pm_step(world, 1e-4f);
  begin_capture();
  pm_set_body_mobility(body, 7);
  pm_set_body_material_type(body, 9);
  pm_set_body_material_type(body, -1);
  pm_set_body_linear_velocity(body, &huge); /* ignored */
  pm_set_body_linear_velocity(body, NULL);
  printed = end_capture();
  /* The mobility 7 and the material types 9 and -1 warn. The huge velocity and the NULL one are
     dropped without a line. */
  CHECK(count_lines(printed) == 3);
  CHECK(strstr(printed, "Warning: pm_set_body_mobility was given the mobility 7") != NULL);
  CHECK(strstr(printed, "Warning: pm_set_body_material_type was given the material type 9") !=
        NULL);
  CHECK(probe_body_material(world, pm_get_body_id(body)) == PM_MATERIAL_TYPE_ELASTIC);
  pm_set_body_linear_velocity(body, &velocity);
  /* No step lies between the setter and this read, so the velocity must already be in the device
     array, and gravity has had no time to change it. */
  CHECK(fabsf(mean_velocity_y(world) - 2.0f) < 1e-3f);
  pm_set_body_material_type(body, PM_MATERIAL_TYPE_SNOW);
  pm_set_body_mobility(body, PM_MOBILITY_STATIC);
  /* Takes up the new material and mobility and refreshes the positions, so before is the height of
     the body already static. */
  pm_step(world, 1e-4f);
  before = mean_height(world);
  pm_step(world, 1e-2f); /* dynamic, it would rise 0.02 */
  CHECK(probe_body_material(world, pm_get_body_id(body)) == PM_MATERIAL_TYPE_SNOW);
  CHECK(fabsf(mean_height(world) - before) < 1e-4f); /* frozen */
  pm_set_body_mobility(body, PM_MOBILITY_DYNAMIC);
  pm_step(world, 1e-2f);
  /* The upward velocity of 2 outlasts the static spell. In 0.01 s it lifts the body by 0.02, less
     about 0.0005 for gravity, and half of that rise is enough to pass. */
  CHECK(mean_height(world) - before > 0.01f);
  pm_destroy_world(world);
}

/* The warnings of the class interface behind a C function name the C function. */
static void test_warnings_name_the_c_call(void) {
  PmWorld world = world_of(small_config());
  /* No step follows before the impulses, so the body, the first of its world and thus number 0,
     has no particles to push. */
  PmBody pending = circle_body(world, 0.5f, 0.5f);
  PmVec2 impulse = {1.0f, 0.0f}, nan_vector = {NAN, 0.0f};
  const char* printed;
  begin_capture();
  pm_apply_linear_impulse(pending, &impulse);
  pm_apply_angular_impulse(pending, 1.0f);
  pm_set_gravity(world, &nan_vector);
  pm_set_substep_timestep(world, NAN);
  pm_set_mesh_body_force_scale(world, INFINITY);
  pm_set_world_offset(world, &nan_vector);
  pm_set_substep_courant_number(world, -1.0f);
  pm_set_max_substeps_per_frame(world, 0);
  pm_step(world, NAN);
  printed = end_capture();
  /* Nine calls, one line each: a call that warned twice or not at all would show here even if its
     text is found below. */
  CHECK(count_lines(printed) == 9);
  CHECK(strstr(printed, "Warning: pm_apply_linear_impulse: body 0 has no particles") != NULL);
  CHECK(strstr(printed, "Warning: pm_apply_angular_impulse: body 0 has no particles") != NULL);
  CHECK(strstr(printed, "Warning: pm_set_gravity's gravity is not finite") != NULL);
  CHECK(strstr(printed, "Warning: pm_set_substep_timestep's time step") != NULL);
  CHECK(strstr(printed, "Warning: pm_set_mesh_body_force_scale's scale") != NULL);
  CHECK(strstr(printed, "Warning: pm_set_world_offset's offset") != NULL);
  CHECK(strstr(printed, "Warning: pm_set_substep_courant_number's number") != NULL);
  CHECK(strstr(printed, "Warning: pm_set_max_substeps_per_frame's cap") != NULL);
  CHECK(strstr(printed, "Warning: pm_step's time step") != NULL);
  /* Names from the class interface must not leak into the text. strstr minds case, so
     pm_set_gravity does not match SetGravity. */
  CHECK(strstr(printed, "ById") == NULL && strstr(printed, "SetGravity") == NULL);
  pm_destroy_world(world);
}

int main(void) {
  runtime = create_test_runtime();
  test_youngs_modulus_in_pascals_reaches_the_world();
  test_emitter_adds_bodies_in_its_frames_and_each_lives_its_lifetime();
  test_emitter_refuses_missing_records_and_goes_stale_with_its_world();
  test_rope_holds_two_particles_together();
  test_constraints_refuse_hostile_values_with_a_warning_each();
  test_force_field_pushes_and_refuses_non_finite_values();
  test_body_changes_and_their_hostile_values();
  test_warnings_name_the_c_call();
  ti_destroy_runtime(runtime);
  return report();
}
