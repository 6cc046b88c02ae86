/* The trigger and particle-in-trigger functions of the C interface, from a C99 program, on the
 * real runtime. */
#include "support/c_test.h"

#include "support/world_probe.h"

/* Set once in main before the first test; new_world and test_refusals create their worlds on it. */
static TiRuntime runtime;

/* World query on (triggers report through it), no gravity: bodies stay where they are made. */
static PmWorld new_world(void) {
  PmWorldConfig c = small_config();
  c.gravity.y = 0.0f;
  c.enable_world_query = 1;
  return pm_create_world(TI_ARCH_VULKAN, runtime, &c);
}

static PmBody circle_body(PmWorld world, float x, float y, float radius, int32_t tag) {
  PmMaterial m = elastic();
  PmKinematics k = dynamic_at(x, y);
  PmShape s = circle(radius);
  return pm_create_body(world, &m, &k, &s, tag);
}

/* The shape is passed by value, but a polygon still points at the caller's vertices, which must be
   alive during this call. */
static PmTrigger trigger_at(PmWorld world, float x, float y, PmShape shape) {
  PmKinematics k = dynamic_at(x, y);
  return pm_create_trigger(world, &k, &shape);
}

/* A new pose is stored by the setters and shows only after a later step. Both setters run before
   the first step, which still reports the creation pose (0.5, rotation 0); the second step reports
   (0.3, 0.4) and 0.25. */
static void test_pose_waits_for_the_steps(void) {
  PmWorld world = new_world();
  PmTrigger trigger = trigger_at(world, 0.5f, 0.5f, box(0.1f, 0.1f));
  PmVec2 target = {0.3f, 0.4f};
  CHECK(trigger != NULL && pm_trigger_is_valid(trigger) == 1);
  pm_set_trigger_position(trigger, &target);
  pm_set_trigger_rotation(trigger, 0.25f);
  pm_step(world, 1e-4f); /* the first step draws the trigger where it was made */
  CHECK(pm_get_trigger_position(trigger).x == 0.5f && pm_get_trigger_rotation(trigger) == 0.0f);
  pm_step(world, 1e-4f);
  CHECK(pm_get_trigger_position(trigger).x == 0.3f && pm_get_trigger_position(trigger).y == 0.4f);
  CHECK(pm_get_trigger_rotation(trigger) == 0.25f);
  /* Nothing is checked afterwards: a NULL position only has to be survived. */
  pm_set_trigger_position(trigger, NULL);
  pm_destroy_world(world);
}

static void test_destroy_then_step_clears_its_cells(void) {
  PmWorld world = new_world();
  PmTrigger kept = trigger_at(world, 0.2f, 0.2f, box(0.05f, 0.05f));
  PmTrigger gone = trigger_at(world, 0.7f, 0.7f, circle(0.1f));
  int32_t kept_cells;
  pm_step(world, 1e-4f);
  /* Ids are given from 1 in creation order, so 1 is the kept trigger and 2 the one destroyed
     below. */
  kept_cells = probe_trigger_cells(world, 1);
  CHECK(kept_cells > 0 && probe_trigger_cells(world, 2) > 0);
  CHECK(probe_trigger_count(world) == 2);
  pm_destroy_trigger(gone);
  /* Destruction waits for the step: until then the handle stays valid, and only afterwards do
     validity, cells and count (2 to 1) change. */
  CHECK(pm_trigger_is_valid(gone) == 1);
  pm_step(world, 1e-4f);
  CHECK(probe_trigger_cells(world, 2) == 0);
  /* An unchanged cell count shows that clearing trigger 2 did not eat into the cells of trigger 1. */
  CHECK(probe_trigger_cells(world, 1) == kept_cells);
  CHECK(probe_trigger_count(world) == 1);
  CHECK(pm_trigger_is_valid(gone) == 0 && pm_trigger_is_valid(kept) == 1);
  pm_destroy_world(world);
}

/* Capsule and polygon triggers find their particles as the other shapes do: a body wholly inside
   each, counted, matched by tag and removed. */
static void test_capsule_and_polygon_find_their_particles(void) {
  /* A square of side 0.2 around the trigger's centre. The body made below has radius 0.05 at the
     same centre, so it fits inside this square and inside the capsule, whose cap radius is 0.1.
     Every particle of the world must therefore be found. */
  PmVec2 ring[4] = {{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.1f, 0.1f}, {-0.1f, 0.1f}};
  PmShape shapes[2];
  int i;
  memset(shapes, 0, sizeof shapes);
  shapes[0].type = PM_SHAPE_TYPE_CAPSULE;
  shapes[0].data.capsule.rect_half_length = 0.05f;
  shapes[0].data.capsule.cap_radius = 0.1f;
  shapes[1].type = PM_SHAPE_TYPE_POLYGON;
  shapes[1].data.polygon.n_vertices = 4;
  shapes[1].data.polygon.vertices = ring;
  for (i = 0; i < 2; ++i) {
    PmWorld world = new_world();
    PmTrigger trigger = trigger_at(world, 0.5f, 0.5f, shapes[i]);
    int32_t n;
    circle_body(world, 0.5f, 0.5f, 0.05f, 0);
    pm_step(world, 1e-4f);
    pm_step(world, 1e-4f);
    n = probe_particle_count(world);
    CHECK(n > 0);
    CHECK(pm_query_trigger_overlapped(trigger) == 1);
    CHECK(pm_query_particle_num_in_trigger(trigger) == n);
    CHECK(pm_query_particle_num_in_trigger_by_tag(trigger, 0, 0) == n);
    CHECK(pm_query_trigger_overlapped_by_tag(trigger, 0, 0) == 1);
    /* The body has tag 0, and 0 & 1 is 0, not the wanted 1, so nothing matches. */
    CHECK(pm_query_trigger_overlapped_by_tag(trigger, 1, 1) == 0);
    /* The removal is only requested here; the particles are gone after the next step. */
    pm_remove_particles_in_trigger(trigger);
    pm_step(world, 1e-4f);
    CHECK(probe_particle_count(world) == 0);
    CHECK(pm_query_trigger_overlapped(trigger) == 0);
    pm_destroy_world(world);
  }
}

/* Two bodies in a box trigger, tagged 6 (binary 110) and 1; one body outside it. */
static void test_tag_and_mask(void) {
  PmWorld world = new_world();
  /* Covers x from 0.3 to 0.7 and y from 0.4 to 0.6. The circles of radius 0.03 at x 0.4 and 0.6
     lie wholly inside, while the one at y 0.2 ends at 0.23, well below. */
  PmTrigger trigger = trigger_at(world, 0.5f, 0.5f, box(0.2f, 0.1f));
  PmTrigger empty = trigger_at(world, 0.5f, 0.9f, box(0.05f, 0.05f));
  PmBody six = circle_body(world, 0.4f, 0.5f, 0.03f, 6);
  PmBody one = circle_body(world, 0.6f, 0.5f, 0.03f, 1);
  /* Shares tag 6 with a body inside, so a query that matched tags but ignored the trigger's area
     would count too many. */
  PmBody outside = circle_body(world, 0.5f, 0.2f, 0.03f, 6);
  int32_t n_six, n_one, n_all;
  pm_step(world, 1e-4f);
  n_six = probe_particles_of_body(world, pm_get_body_id(six));
  n_one = probe_particles_of_body(world, pm_get_body_id(one));
  n_all = probe_particle_count(world);
  CHECK(n_all == n_six + n_one + probe_particles_of_body(world, pm_get_body_id(outside)));
  /* Makes sure the outside body really has particles; without them, leaving it out would prove
     nothing. */
  CHECK(n_all > n_six + n_one);
  CHECK(pm_query_particle_num_in_trigger(trigger) == n_six + n_one);
  CHECK(pm_query_particle_num_in_trigger(empty) == 0);
  CHECK(pm_query_particle_num_in_trigger_by_tag(trigger, 0, 0) == n_six + n_one);
  /* A particle matches when its tag & mask equals the wanted tag. Here the mask 0 turns each tag
     into 0, which is not 1, so none match; the wanted tag is not masked itself. */
  CHECK(pm_query_particle_num_in_trigger_by_tag(trigger, 1, 0) == 0);
  /* 6 & 2 is 2 and matches, 1 & 2 is 0 and does not. In the next queries 6 & 1 is 0 and 1 & 1 is
     1, so only the other body matches; mask 7 keeps both tags whole, so 6 finds one body and 7
     finds none. */
  CHECK(pm_query_particle_num_in_trigger_by_tag(trigger, 2, 2) == n_six);
  CHECK(pm_query_particle_num_in_trigger_by_tag(trigger, 1, 1) == n_one);
  CHECK(pm_query_particle_num_in_trigger_by_tag(trigger, 6, 7) == n_six);
  CHECK(pm_query_particle_num_in_trigger_by_tag(trigger, 7, 7) == 0);
  CHECK(pm_query_trigger_overlapped_by_tag(trigger, 0, 0) == 1);
  CHECK(pm_query_trigger_overlapped_by_tag(trigger, 1, 0) == 0);
  CHECK(pm_query_trigger_overlapped_by_tag(trigger, 4, 4) == 1);
  CHECK(pm_query_trigger_overlapped_by_tag(trigger, 8, 8) == 0);
  CHECK(pm_query_trigger_overlapped_by_tag(empty, 0, 0) == 0);
  /* Only the body tagged 1 matches, since 6 & 1 is 0. The unfiltered removal further down then
     takes the body tagged 6, leaving just the outside one. */
  pm_remove_particles_in_trigger_by_tag(trigger, 1, 1);
  pm_step(world, 1e-4f);
  CHECK(probe_particle_count(world) == n_all - n_one);
  CHECK(probe_particles_of_body(world, pm_get_body_id(six)) == n_six);
  pm_remove_particles_in_trigger(trigger);
  pm_step(world, 1e-4f);
  CHECK(probe_particle_count(world) == n_all - n_one - n_six);
  pm_destroy_world(world);
}

/* What the callback saw and what it does to the records. */
static int64_t seen_count = -1;
/* Never reset, so the test expects 1 after the first trigger and 2 after the empty one. */
static int seen_calls = 0;
static int seen_fresh = 0;
static int32_t seen_first_id = -1;

/* Checks each record before changing it: not yet marked, tag 3 as created, x within the trigger's
   0.5 ± 0.2, and no x velocity because the world has no gravity. seen_fresh starts at 1 and a
   single bad record turns it to 0 for good. With no records, seen_first_id keeps its earlier
   value. */
static void remove_and_retag_all(PmParticle* particles, int64_t count) {
  int64_t i;
  ++seen_calls;
  seen_count = count;
  seen_fresh = 1;
  if (count > 0) seen_first_id = particles[0].id;
  for (i = 0; i < count; ++i) {
    seen_fresh &= particles[i].remove == 0 && particles[i].tag == 3 && particles[i].x > 0.3f &&
                  particles[i].x < 0.7f && particles[i].vx == 0.0f;
    particles[i].remove = 1;
    particles[i].tag = 42;
  }
}

/* A callback that removes every record: the tags are rewritten at once, the particles go at the
 * next step. */
static void test_callback_retags_now_and_removes_at_the_step(void) {
  PmWorld world = new_world();
  PmTrigger trigger = trigger_at(world, 0.5f, 0.5f, box(0.2f, 0.2f));
  PmTrigger empty = trigger_at(world, 0.1f, 0.9f, circle(0.05f));
  PmBody inside = circle_body(world, 0.5f, 0.5f, 0.05f, 3);
  /* As large as max_n_particles in small_config, so the probe never cuts the tags short. */
  int32_t tags[1024];
  int32_t n, i, retagged = 0;
  pm_step(world, 1e-4f);
  n = probe_particles_of_body(world, pm_get_body_id(inside));
  pm_manipulate_particles_in_trigger(trigger, remove_and_retag_all);
  CHECK(seen_calls == 1 && seen_count == n && seen_fresh == 1 && seen_first_id >= 0);
  CHECK(probe_particle_tags(world, tags, 1024) == n);
  for (i = 0; i < n; ++i) retagged += tags[i] == 42;
  CHECK(retagged == n);
  /* The new tags are already visible, yet the count is still n: the remove marks wait for the
     step. */
  CHECK(probe_particle_count(world) == n);
  pm_manipulate_particles_in_trigger(empty, remove_and_retag_all);
  /* A trigger holding no particles still calls the callback, with count 0. */
  CHECK(seen_calls == 2 && seen_count == 0);
  /* A NULL callback must be survived, and must not cancel the removals already waiting for the
     step below. */
  pm_manipulate_particles_in_trigger(trigger, NULL);
  pm_step(world, 1e-4f);
  CHECK(probe_particle_count(world) == 0);
  pm_destroy_world(world);
}

/* Callbacks that call back into the library: the records then name nothing the world still has,
 * so nothing is applied, and nothing freed is touched. */
static PmWorld reentry_world = NULL;
static PmTrigger reentry_trigger = NULL;
/* Tells reenter what to do: 0 steps the world, 1 destroys it. The callback receives only the
   records, so the world and the mode reach it through these statics. */
static int reentry_mode = 0;

/* Marks all records before calling back in, so that applying them by mistake would show as lost
   particles. */
static void reenter(PmParticle* particles, int64_t count) {
  int64_t i;
  for (i = 0; i < count; ++i) particles[i].remove = 1;
  if (reentry_mode == 0) pm_step(reentry_world, 1e-4f);
  if (reentry_mode == 1) pm_destroy_world(reentry_world);
}

/* The loop variable is the mode that reenter reads, so each pass makes a fresh world and tries one
   kind of re-entry. Both must print exactly one line naming the function. */
static void test_callback_that_steps_or_destroys_the_world(void) {
  for (reentry_mode = 0; reentry_mode < 2; ++reentry_mode) {
    const char* printed;
    int32_t n;
    reentry_world = new_world();
    reentry_trigger = trigger_at(reentry_world, 0.5f, 0.5f, box(0.2f, 0.2f));
    circle_body(reentry_world, 0.5f, 0.5f, 0.05f, 0);
    pm_step(reentry_world, 1e-4f);
    n = probe_particle_count(reentry_world);
    begin_capture();
    pm_manipulate_particles_in_trigger(reentry_trigger, reenter);
    printed = end_capture();
    CHECK(count_lines(printed) == 1);
    CHECK(strstr(printed, "pm_manipulate_particles_in_trigger") != NULL);
    /* Only in mode 0 is there still a world to look at. In mode 1 the callback has destroyed it,
       so it must be neither probed nor destroyed again. */
    if (reentry_mode == 0) {
      pm_step(reentry_world, 1e-4f);
      /* The extra step would carry out any removal that had been accepted; the count staying at n
         shows the marks were dropped. */
      CHECK(probe_particle_count(reentry_world) == n);
      pm_destroy_world(reentry_world);
    }
  }
}

static void test_refusals(void) {
  PmWorldConfig c = small_config();
  PmWorld quiet;
  PmWorld world = new_world();
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  PmShape s = box(0.05f, 0.05f);
  PmShape unknown = box(0.05f, 0.05f);
  PmTrigger made[7];
  const char* printed;
  int i;
  unknown.type = 5;
  begin_capture();
  CHECK(pm_create_trigger(world, NULL, &s) == NULL);
  CHECK(pm_create_trigger(world, &k, NULL) == NULL);
  CHECK(pm_create_trigger(world, &k, &unknown) == NULL);
  CHECK(pm_create_trigger(NULL, &k, &s) == NULL);
  printed = end_capture();
  CHECK(count_lines(printed) == 3);
  CHECK(strstr(printed, "pm_create_trigger: shape type 5 is none of the five shapes") != NULL);
  /* ids start at 1 and each names a row of the 8 the capacity gives: 7 triggers fit */
  begin_capture();
  for (i = 0; i < 7; ++i) made[i] = pm_create_trigger(world, &k, &s);
  CHECK(pm_create_trigger(world, &k, &s) == NULL);
  printed = end_capture();
  CHECK(strcmp(printed, "Too many triggers\n") == 0);
  /* The refused eighth creation must leave the seven earlier handles valid. */
  for (i = 0; i < 7; ++i) CHECK(pm_trigger_is_valid(made[i]) == 1);
  pm_destroy_world(world);

  /* small_config leaves world query off. The trigger is created all the same, and the warning is
     the only output. */
  quiet = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  begin_capture();
  CHECK(pm_create_trigger(quiet, &k, &s) != NULL);
  printed = end_capture();
  CHECK(strcmp(printed,
               "\x1b[31mTrigger won't be working when world_query is disabled!\x1b[0m\n") == 0);
  pm_destroy_world(quiet);
}

int main(void) {
  /* Must come before the tests, which read this static, and the runtime is destroyed after the
     last of them, once their worlds are gone. */
  runtime = create_test_runtime();
  test_pose_waits_for_the_steps();
  test_destroy_then_step_clears_its_cells();
  test_capsule_and_polygon_find_their_particles();
  test_tag_and_mask();
  test_callback_retags_now_and_removes_at_the_step();
  test_callback_that_steps_or_destroys_the_world();
  test_refusals();
  ti_destroy_runtime(runtime);
  return report();
}
