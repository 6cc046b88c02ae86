/* The body functions of the C interface, from a C99 program, on the real runtime. */
#include "support/c_test.h"

#include <math.h>

#include "support/world_probe.h"

/* Creates, changes and destroys bodies through the C functions and reads the outcome back with
   probes for particle counts, tags, velocities and materials. Nearly every test follows the same
   path: make a world, queue a change, call pm_step so that it takes effect, then probe. The worlds
   belong to their tests, while the runtime is shared, so main creates it before the first test and
   destroys it after the last. The value main returns comes from report(). */
static TiRuntime runtime;

/* Gravity is zero along y so that the velocities the tests read come from the impulses they apply,
   and a resting particle can be compared with exactly 0. */
static PmWorld new_world(void) {
  PmWorldConfig c = small_config();
  c.gravity.y = 0.0f;
  return pm_create_world(TI_ARCH_VULKAN, runtime, &c);
}

/* The material, pose and shape are locals passed by address, gone once this returns; the particles
   appear at the next pm_step. */
static PmBody circle_body(PmWorld world, float x, float y, float radius, int32_t tag) {
  PmMaterial m = elastic();
  PmKinematics k = dynamic_at(x, y);
  PmShape s = circle(radius);
  return pm_create_body(world, &m, &k, &s, tag);
}

/* On a 128 x 128 grid the sample table holds 53770 points per unit area of a shape (its density
   per grid cell is the same on every grid). */
static void test_circle_adds_its_sample_count_at_the_next_step(void) {
  PmWorldConfig c = small_config();
  PmWorld world;
  c.grid_resolution = 128;
  world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  PmBody body = circle_body(world, 0.5f, 0.5f, 0.05f, 0);
  /* Area times density: 3.14159 * 0.0025 * 53770 is about 422 particles. The 3 percent band below
     then accepts 410 to 434, as the exact count depends on which sample points fall inside the
     circle. */
  const float expected = 3.14159265f * 0.05f * 0.05f * 53770.0f;
  int32_t n;
  CHECK(body != NULL);
  /* Creation alone puts nothing in the world; the particles are added by the step that follows. */
  CHECK(probe_particle_count(world) == 0);
  pm_step(world, 1e-4f);
  n = probe_particles_of_body(world, pm_get_body_id(body));
  CHECK(n == probe_particle_count(world));
  CHECK(n > 0.97f * expected && n < 1.03f * expected);
  pm_destroy_world(world);
}

/* A count of 0 makes a valid body even with NULL points, and it takes id 0, so the next body gets
   id 1. The total of one particle shows that the empty body added none. */
static void test_custom_body_without_particles_takes_an_id(void) {
  PmWorld world = new_world();
  PmMaterial m = elastic();
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  /* A single point at offset zero, which is the body's own position. */
  PmVec2 one = {0.0f, 0.0f};
  PmBody empty = pm_create_custom_body(world, &m, &k, 0, NULL, 0);
  PmBody single = pm_create_custom_body(world, &m, &k, 1, &one, 0);
  pm_step(world, 1e-4f);
  CHECK(empty != NULL && pm_body_is_valid(empty) == 1);
  CHECK(pm_get_body_id(empty) == 0);
  CHECK(pm_get_body_id(single) == 1);
  CHECK(probe_particles_of_body(world, 1) == 1);
  CHECK(probe_particle_count(world) == 1);
  pm_destroy_world(world);
}

/* The second count is the length of the index array, so 3 means one triangle. The particle count
   follows the vertices, not the triangles. */
static void test_mesh_body_adds_one_particle_per_vertex(void) {
  PmWorld world = new_world();
  PmMaterial m = elastic();
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  PmVec2 vertices[3] = {{0.0f, 0.0f}, {0.05f, 0.0f}, {0.0f, 0.05f}};
  int32_t indices[3] = {0, 1, 2};
  PmBody mesh = pm_create_mesh_body(world, &m, &k, 3, vertices, 3, indices, 0);
  pm_step(world, 1e-4f);
  CHECK(pm_body_is_valid(mesh) == 1);
  CHECK(probe_particles_of_body(world, pm_get_body_id(mesh)) == 3);
  pm_destroy_world(world);
}

/* Every refused creation prints one warning, returns NULL and uses up no id. */
static void test_bad_arguments_are_refused_with_one_warning(void) {
  PmWorld world = new_world();
  PmMaterial m = elastic();
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  PmShape s = circle(0.05f);
  PmShape unknown = circle(0.05f);
  PmShape negative = circle(0.05f);
  PmVec2 points[3] = {{0.0f, 0.0f}, {0.01f, 0.0f}, {0.0f, 0.01f}};
  int32_t indices[3] = {0, 1, 2};
  PmBody refused[12];
  const char* printed;
  int i;
  /* One type above the known shapes and one below zero, so both ends of the range check are
     reached. */
  unknown.type = 5;
  negative.type = -1;
  begin_capture();
  /* Each of the twelve calls has a single bad argument, so its refusal can come from that argument
     alone. A negative count is refused even with good pointers, and a NULL array is refused when
     its count is positive. */
  refused[0] = pm_create_body(world, NULL, &k, &s, 0);
  refused[1] = pm_create_body(world, &m, NULL, &s, 0);
  refused[2] = pm_create_body(world, &m, &k, NULL, 0);
  refused[3] = pm_create_body(world, &m, &k, &unknown, 0);
  refused[4] = pm_create_body(world, &m, &k, &negative, 0);
  refused[5] = pm_create_custom_body(world, &m, &k, -1, points, 0);
  refused[6] = pm_create_custom_body(world, &m, &k, 3, NULL, 0);
  refused[7] = pm_create_custom_body(world, NULL, &k, 3, points, 0);
  refused[8] = pm_create_mesh_body(world, &m, &k, -3, points, 3, indices, 0);
  refused[9] = pm_create_mesh_body(world, &m, &k, 3, points, -3, indices, 0);
  refused[10] = pm_create_mesh_body(world, &m, &k, 3, points, 3, NULL, 0);
  refused[11] = pm_create_mesh_body(world, &m, NULL, 3, points, 3, indices, 0);
  printed = end_capture();
  for (i = 0; i < 12; ++i) CHECK(refused[i] == NULL);
  /* One line for each of the twelve calls: a call that warned twice or stayed silent would change
     the sum. */
  CHECK(count_lines(printed) == 12);
  CHECK(strstr(printed,
               "\x1b[31mWarning: pm_create_body: shape type 5 is none of the five shapes; "
               "no body was created.\x1b[0m\n") != NULL);
  CHECK(strstr(printed, "pm_create_custom_body") != NULL);
  CHECK(strstr(printed, "pm_create_mesh_body") != NULL);
  /* A NULL world is a separate case: the result is still NULL, but nothing is printed. */
  begin_capture();
  CHECK(pm_create_body(NULL, &m, &k, &s, 0) == NULL);
  CHECK(pm_create_custom_body(NULL, &m, &k, 3, points, 0) == NULL);
  CHECK(pm_create_mesh_body(NULL, &m, &k, 3, points, 3, indices, 0) == NULL);
  CHECK(strlen(end_capture()) == 0);
  /* The first accepted body gets id 0, which shows that none of the refused calls advanced the id
     counter. */
  CHECK(pm_get_body_id(pm_create_body(world, &m, &k, &s, 0)) == 0);
  pm_destroy_world(world);
}

/* A polygon whose count is negative is an empty ring: a body without particles. */
static void test_polygon_with_negative_count_is_empty(void) {
  PmWorld world = new_world();
  PmMaterial m = elastic();
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  PmVec2 ring[3] = {{0.0f, 0.0f}, {0.1f, 0.0f}, {0.0f, 0.1f}};
  PmShape polygon;
  PmBody body;
  memset(&polygon, 0, sizeof polygon);
  polygon.type = PM_SHAPE_TYPE_POLYGON;
  /* The ring pointer is good, so the negative count alone makes the polygon empty. Unlike
     pm_create_custom_body with -1, this creation succeeds and returns a body. */
  polygon.data.polygon.n_vertices = -3;
  polygon.data.polygon.vertices = ring;
  body = pm_create_body(world, &m, &k, &polygon, 0);
  pm_step(world, 1e-4f);
  CHECK(body != NULL);
  CHECK(probe_particle_count(world) == 0);
  pm_destroy_world(world);
}

/* Destroying a body marks it for the next step: the handle stays valid until then, and that step
   removes its particles and ends the handle. */
static void test_destroyed_body_goes_at_the_next_step(void) {
  PmWorld world = new_world();
  PmBody kept = circle_body(world, 0.3f, 0.5f, 0.05f, 0);
  PmBody gone = circle_body(world, 0.7f, 0.5f, 0.05f, 0);
  int32_t n_kept;
  pm_step(world, 1e-4f);
  /* Taken while both bodies are present, so that the total after the removal can be compared with
     the kept body's share. */
  n_kept = probe_particles_of_body(world, pm_get_body_id(kept));
  pm_destroy_body(gone);
  CHECK(pm_body_is_valid(gone) == 1);
  pm_step(world, 1e-4f);
  CHECK(pm_body_is_valid(gone) == 0);
  CHECK(probe_particle_count(world) == n_kept);
  CHECK(pm_body_is_valid(kept) == 1);
  pm_destroy_world(world);
}

/* Creation and destruction fall between the same two steps, so they cancel out. The handle still
   answers as valid until the step has dealt with both. */
static void test_body_destroyed_before_its_first_step_is_never_added(void) {
  PmWorld world = new_world();
  PmBody kept = circle_body(world, 0.3f, 0.5f, 0.05f, 0);
  PmBody gone;
  int32_t n_kept, gone_id;
  pm_step(world, 1e-4f);
  n_kept = probe_particle_count(world);
  gone = circle_body(world, 0.7f, 0.5f, 0.05f, 0);
  /* Read before the step, because a handle whose body is gone no longer gives its id. */
  gone_id = pm_get_body_id(gone);
  pm_destroy_body(gone);
  CHECK(pm_body_is_valid(gone) == 1);
  pm_step(world, 1e-4f);
  CHECK(pm_body_is_valid(gone) == 0);
  /* A further step shows that the cancelled body is not added one step late either. */
  pm_step(world, 1e-4f);
  CHECK(probe_particle_count(world) == n_kept);
  CHECK(probe_particles_of_body(world, gone_id) == 0);
  CHECK(probe_particles_of_body(world, pm_get_body_id(kept)) == n_kept);
  pm_destroy_world(world);
}

/* Material type 7: taken as elastic by creation, stored unchanged by a material change. */
static void test_material_types_at_creation_and_change(void) {
  PmWorld world = new_world();
  PmMaterial odd = elastic();
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  PmShape s = circle(0.05f);
  PmBody body;
  odd.type = 7;
  body = pm_create_body(world, &odd, &k, &s, 0);
  pm_step(world, 1e-4f);
  CHECK(probe_body_material(world, pm_get_body_id(body)) == PM_MATERIAL_TYPE_ELASTIC);
  pm_set_body_material(body, &odd);
  /* The NULL has to be ignored: the probe below still finds the 7 that the call before it stored. */
  pm_set_body_material(body, NULL);
  pm_step(world, 1e-4f);
  CHECK(probe_body_material(world, pm_get_body_id(body)) == 7);
  pm_destroy_world(world);
}

/* Tags reach every particle of an added body at the next step; a body created in the same frame
 * ignores the change. */
static void test_tag_change_reaches_added_bodies_only(void) {
  PmWorld world = new_world();
  PmBody added = circle_body(world, 0.3f, 0.5f, 0.05f, 1);
  PmBody fresh;
  int32_t tags[1024];
  int32_t n, i, sevens = 0, ones = 0;
  pm_step(world, 1e-4f);
  /* Created after the step, so this body is still waiting to be added when both tag changes are
     made. */
  fresh = circle_body(world, 0.7f, 0.5f, 0.05f, 1);
  pm_set_body_tag(added, 7);
  pm_set_body_tag(fresh, 7);
  pm_step(world, 1e-4f);
  n = probe_particle_tags(world, tags, 1024);
  for (i = 0; i < n; ++i) {
    sevens += tags[i] == 7;
    ones += tags[i] == 1;
  }
  CHECK(sevens == probe_particles_of_body(world, pm_get_body_id(added)));
  CHECK(ones == probe_particles_of_body(world, pm_get_body_id(fresh)));
  /* The sum leaves no particle with a third tag, and the two positive counts keep the equalities
     above from passing on empty bodies. */
  CHECK(sevens > 0 && ones > 0 && sevens + ones == n);
  pm_destroy_world(world);
}

/* Two linear impulses of (1, 0) before a step raise every particle's x velocity by 2; an angular
 * impulse spins the body about its centroid without moving it. */
static void test_impulses_add_up_before_a_step(void) {
  PmWorld world = new_world();
  PmBody pushed = circle_body(world, 0.3f, 0.5f, 0.05f, 0);
  PmBody spun = circle_body(world, 0.7f, 0.5f, 0.05f, 0);
  PmVec2 impulse = {1.0f, 0.0f};
  PmVec2 v[1024];
  int32_t n, i, n_pushed, fast = 0, spinning = 0;
  float mean_spun_x = 0.0f;
  pm_step(world, 1e-4f);
  n_pushed = probe_particles_of_body(world, pm_get_body_id(pushed));
  pm_apply_linear_impulse(pushed, &impulse);
  pm_apply_linear_impulse(pushed, &impulse);
  /* A NULL impulse adds nothing; the expected velocity stays 1 + 1 = 2. */
  pm_apply_linear_impulse(pushed, NULL);
  pm_apply_angular_impulse(spun, 2.0f);
  pm_step(world, 1e-4f);
  n = probe_particle_velocities(world, v, 1024);
  /* particles are grouped by body id, the pushed body first */
  for (i = 0; i < n_pushed; ++i) fast += fabsf(v[i].x - 2.0f) < 1e-3f && fabsf(v[i].y) < 1e-3f;
  for (i = n_pushed; i < n; ++i) {
    /* Particles near the vertical line through the centroid have almost no y velocity when the
       body spins, so the check below asks for more than half of them and not for all. */
    spinning += fabsf(v[i].y) > 1e-3f;
    mean_spun_x += v[i].x / (float)(n - n_pushed);
  }
  CHECK(fast == n_pushed);
  CHECK(spinning > (n - n_pushed) / 2);
  /* In a pure spin the x velocities above and below the centroid cancel, so a mean away from zero
     would mean that the body was pushed. */
  CHECK(fabsf(mean_spun_x) < 1e-3f);
  pm_destroy_world(world);
}

/* With radius 0 only a grid node exactly on the centre is pushed: a particle next to that node
 * moves, one five cells away does not, and a centre between nodes pushes nothing. */
static void test_impulse_in_a_circle_of_radius_zero(void) {
  /* The cell width of the grid. 0.5 is then 16 cells, exactly on a node, and half a cell more lies
     between two nodes. */
  const float dx = 1.0f / 32.0f;
  const float on_node[2] = {0.5f, 0.5f + 0.5f * dx};
  int off;
  for (off = 0; off < 2; ++off) {
    PmWorld world = new_world();
    PmMaterial m = elastic();
    PmKinematics k = dynamic_at(0.5f, 0.5f);
    /* The first particle is 0.2 of a cell from the node and takes part in its velocity; the second
       is five cells off, too far to feel it. */
    PmVec2 points[2] = {{0.2f * dx, 0.0f}, {5.0f * dx, 0.0f}};
    PmVec2 impulse = {0.0f, 1.0f};
    PmVec2 center;
    PmVec2 v[2];
    center.x = 0.5f;
    center.y = on_node[off];
    pm_create_custom_body(world, &m, &k, 2, points, 0);
    /* The particles have to be in the world before the impulse. Without gravity they are still at
       rest after this step. */
    pm_step(world, 1e-4f);
    pm_apply_impulse_in_circular_area(world, &impulse, &center, 0.0f);
    pm_apply_impulse_in_circular_area(world, NULL, &center, 0.0f);
    pm_step(world, 1e-4f);
    CHECK(probe_particle_velocities(world, v, 2) == 2);
    /* v[0] is the near particle and v[1] the far one, in the order of the points array. Exact
       zeros are fair here because nothing else acts on them. */
    if (off == 0) CHECK(v[0].y > 0.0f);
    if (off == 1) CHECK(v[0].y == 0.0f);
    CHECK(v[1].x == 0.0f && v[1].y == 0.0f);
    pm_destroy_world(world);
  }
}

/* The new scale is visible in the configuration at once, without a step. The call on a NULL world
   just has to return. */
static void test_mesh_force_scale_reaches_the_configuration(void) {
  PmWorld world = new_world();
  pm_set_mesh_body_force_scale(world, 2.5f);
  CHECK(pm_get_world_config(world).mesh_body_force_scale == 2.5f);
  pm_set_mesh_body_force_scale(NULL, 1.0f);
  pm_destroy_world(world);
}

int main(void) {
  runtime = create_test_runtime();
  test_circle_adds_its_sample_count_at_the_next_step();
  test_custom_body_without_particles_takes_an_id();
  test_mesh_body_adds_one_particle_per_vertex();
  test_bad_arguments_are_refused_with_one_warning();
  test_polygon_with_negative_count_is_empty();
  test_destroyed_body_goes_at_the_next_step();
  test_body_destroyed_before_its_first_step_is_never_added();
  test_material_types_at_creation_and_change();
  test_tag_change_reaches_added_bodies_only();
  test_impulses_add_up_before_a_step();
  test_impulse_in_a_circle_of_radius_zero();
  test_mesh_force_scale_reaches_the_configuration();
  ti_destroy_runtime(runtime);
  return report();
}
