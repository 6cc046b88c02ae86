/* Handles of bodies, colliders and triggers that outlive their objects: detected, harmless, one
 * warning per call, and never a way to reach an object made later. */
#include "support/c_test.h"

#include <stdint.h>

#include "support/world_probe.h"

/* Drives body, collider and trigger handles through removal, refusal, world destruction and slot
   reuse, and checks that a stale one is reported and has no effect. For each kind, a call_
   function runs the interface on a handle and returns how many calls it made, and a check_stale_
   function captures the output and expects one warning line for each. Removals are followed by a
   step before the handles are checked, except where the whole world is destroyed. All tests share
   this runtime, which main creates before the first test and destroys after the last. */
static TiRuntime runtime;

static PmWorld new_world(void) {
  PmWorldConfig c = small_config();
  c.gravity.y = 0.0f;
  c.enable_world_query = 1;
  return pm_create_world(TI_ARCH_VULKAN, runtime, &c);
}

/* Each circle sits at (0.5, 0.5), so the radius alone sets how much material a body brings. */
static PmBody circle_body(PmWorld world, float radius) {
  PmMaterial m = elastic();
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  PmShape s = circle(radius);
  return pm_create_body(world, &m, &k, &s, 0);
}

static PmCollider box_collider(PmWorld world, float x) {
  PmKinematics k = dynamic_at(x, 0.5f);
  PmShape s = box(0.05f, 0.05f);
  PmCollisionParameter p = {PM_COLLISION_TYPE_STICKY, 0.0f, 0.0f};
  return pm_create_collider(world, &k, &s, &p);
}

/* Every body function given a stale handle prints exactly one warning line naming itself and
 * changes nothing. */
static int call_body_functions(PmBody body) {
  PmMaterial m = elastic();
  PmVec2 impulse = {1.0f, 0.0f};
  CHECK(pm_get_body_id(body) == -1);
  pm_destroy_body(body);
  pm_set_body_material(body, &m);
  pm_set_body_tag(body, 3);
  pm_apply_linear_impulse(body, &impulse);
  pm_apply_angular_impulse(body, 1.0f);
  pm_set_body_material_type(body, PM_MATERIAL_TYPE_SNOW);
  pm_set_body_mobility(body, PM_MOBILITY_STATIC);
  pm_set_body_linear_velocity(body, &impulse);
  pm_set_body_angular_velocity(body, 1.0f);
  /* Counts pm_get_body_id and the nine calls after it. Keep it in step with the list, because
     check_stale_body compares it with the number of printed lines. */
  return 10;
}

/* Expects the handle to be invalid already. The validity check stays outside the capture, so the
   line count covers the body functions alone. It also has an effect: finding a handle stale gives
   its slot back for reuse. */
static void check_stale_body(PmBody body) {
  const char* printed;
  int calls;
  CHECK(pm_body_is_valid(body) == 0);
  begin_capture();
  calls = call_body_functions(body);
  printed = end_capture();
  CHECK(count_lines(printed) == calls);
  /* The line count shows that each call warned; this shows the full text once, with the escape
     codes that switch red on and off. */
  CHECK(strstr(printed,
               "\x1b[31mWarning: pm_destroy_body was given a body handle that names no body "
               "(removed, refused, its world destroyed, or never issued); nothing was "
               "done.\x1b[0m\n") != NULL);
}

/* Getters on a stale handle must answer zero, and setters must do nothing but warn. The same list
   is run with NULL, where the zeros still hold but no line is expected. */
static int call_collider_functions(PmCollider collider) {
  PmVec2 v = {0.1f, 0.1f};
  CHECK(pm_get_collider_position(collider).x == 0.0f &&
        pm_get_collider_position(collider).y == 0.0f);
  CHECK(pm_get_collider_rotation(collider) == 0.0f);
  CHECK(pm_get_collider_linear_velocity(collider).x == 0.0f);
  CHECK(pm_get_collider_angular_velocity(collider) == 0.0f);
  pm_set_collider_position(collider, &v);
  pm_set_collider_rotation(collider, 1.0f);
  pm_set_collider_linear_velocity(collider, &v);
  pm_set_collider_angular_velocity(collider, 1.0f);
  pm_destroy_collider(collider);
  /* The position is read twice, once for x and once for y, and each read warns: five getter calls,
     four setters and the destroy make ten. The y read is skipped if x is not 0, which would also
     make the line count fall short. */
  return 10;
}

static void check_stale_collider(PmCollider collider) {
  const char* printed;
  int calls;
  CHECK(pm_collider_is_valid(collider) == 0);
  begin_capture();
  calls = call_collider_functions(collider);
  printed = end_capture();
  CHECK(count_lines(printed) == calls);
  CHECK(strstr(printed, "pm_destroy_collider was given a collider handle that names no collider") !=
        NULL);
}

static PmTrigger box_trigger(PmWorld world) {
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  PmShape s = box(0.1f, 0.1f);
  return pm_create_trigger(world, &k, &s);
}

/* Reset just before the manipulate call in call_trigger_functions, so that each run counts only
   its own callbacks. */
static int callback_calls = 0;
static void count_calls(PmParticle* particles, int64_t count) {
  (void)particles;
  (void)count;
  ++callback_calls;
}

/* Queries must answer 0 and the callback must not run at all, not even with a count of zero
   particles. */
static int call_trigger_functions(PmTrigger trigger) {
  PmVec2 v = {0.1f, 0.1f};
  CHECK(pm_get_trigger_position(trigger).x == 0.0f && pm_get_trigger_rotation(trigger) == 0.0f);
  pm_set_trigger_position(trigger, &v);
  pm_set_trigger_rotation(trigger, 1.0f);
  CHECK(pm_query_trigger_overlapped(trigger) == 0);
  CHECK(pm_query_trigger_overlapped_by_tag(trigger, 0, 0) == 0);
  CHECK(pm_query_particle_num_in_trigger(trigger) == 0);
  CHECK(pm_query_particle_num_in_trigger_by_tag(trigger, 0, 0) == 0);
  pm_remove_particles_in_trigger(trigger);
  pm_remove_particles_in_trigger_by_tag(trigger, 0, 0);
  callback_calls = 0;
  pm_manipulate_particles_in_trigger(trigger, count_calls);
  CHECK(callback_calls == 0);
  pm_destroy_trigger(trigger);
  /* Two getters, two setters, four queries, two removals, one manipulation and the destroy make
     twelve. */
  return 12;
}

/* Looks for the manipulate warning by name, since that call takes a callback and must warn without
   running it. */
static void check_stale_trigger(PmTrigger trigger) {
  const char* printed;
  int calls;
  CHECK(pm_trigger_is_valid(trigger) == 0);
  begin_capture();
  calls = call_trigger_functions(trigger);
  printed = end_capture();
  CHECK(count_lines(printed) == calls);
  CHECK(strstr(printed,
               "pm_manipulate_particles_in_trigger was given a trigger handle that names "
               "no trigger") != NULL);
}

static void test_removed_objects_leave_stale_handles(void) {
  PmWorld world = new_world();
  PmBody body = circle_body(world, 0.05f);
  PmCollider collider = box_collider(world, 0.2f);
  PmTrigger trigger = box_trigger(world);
  /* The first step adds the objects to the world, so the destroy calls below act on added objects
     and not on waiting ones. */
  pm_step(world, 1e-4f);
  pm_destroy_body(body);
  pm_destroy_collider(collider);
  pm_destroy_trigger(trigger);
  /* The handles are checked only after this step, once the removals have been through it. */
  pm_step(world, 1e-4f);
  check_stale_body(body);
  check_stale_collider(collider);
  check_stale_trigger(trigger);
  pm_destroy_world(world);
}

/* A body that does not fit is refused when the step adds it; its handle goes stale then. */
static void test_refused_body_leaves_a_stale_handle(void) {
  PmWorld world = new_world();
  PmBody fits = circle_body(world, 0.05f);
  /* Radius 0.4 against 0.05 is 64 times the area, so this body asks for far more particles than
     the first one. */
  PmBody too_big = circle_body(world, 0.4f);
  const char* printed;
  /* Until a step tries to add it, a body that will not fit still counts as valid. */
  CHECK(pm_body_is_valid(too_big) == 1);
  begin_capture();
  pm_step(world, 1e-4f);
  printed = end_capture();
  CHECK(strstr(printed, "Too many particles!") != NULL);
  /* The refusal must touch only the body that did not fit; the one made before it stays. */
  CHECK(pm_body_is_valid(fits) == 1);
  check_stale_body(too_big);
  pm_destroy_world(world);
}

static void test_destroyed_world_leaves_stale_handles(void) {
  PmWorld world = new_world();
  PmBody added = circle_body(world, 0.05f);
  PmCollider collider = box_collider(world, 0.2f);
  PmTrigger trigger = box_trigger(world);
  PmBody pending;
  PmCollider pending_collider;
  pm_step(world, 1e-4f);
  /* These two are made after the last step, so the world is destroyed while they still wait to be
     added. Their handles must go stale just like those of the added objects. */
  pending = circle_body(world, 0.05f);
  pending_collider = box_collider(world, 0.7f);
  pm_destroy_world(world);
  check_stale_body(added);
  check_stale_body(pending);
  check_stale_collider(collider);
  check_stale_collider(pending_collider);
  check_stale_trigger(trigger);
}

/* Objects made after a handle went stale, in the same world or in a new world that may reuse the
 * old one's memory, are never reached through it. */
static void test_stale_handles_never_reach_later_objects(void) {
  PmWorld world = new_world();
  PmBody old_body = circle_body(world, 0.05f);
  PmCollider old_collider = box_collider(world, 0.2f);
  PmBody new_body;
  PmCollider new_collider;
  PmVec2 elsewhere = {0.9f, 0.9f};
  int32_t n;
  pm_step(world, 1e-4f);
  pm_destroy_body(old_body);
  pm_destroy_collider(old_collider);
  pm_step(world, 1e-4f);
  /* The new objects have the same shape and place as the old ones, so only the handles tell them
     apart. */
  new_body = circle_body(world, 0.05f);
  new_collider = box_collider(world, 0.2f);
  pm_step(world, 1e-4f);
  /* Counted before the stale calls: if one of them removed the new body, the count after the next
     step would differ. */
  n = probe_particle_count(world);
  begin_capture();
  pm_destroy_body(old_body);
  pm_set_collider_position(old_collider, &elsewhere);
  pm_destroy_collider(old_collider);
  /* Ends the capture and drops the text; here only the effect on the new objects matters. */
  end_capture();
  /* Gives any removal wrongly queued by the stale calls the chance to take effect before the
     checks. */
  pm_step(world, 1e-4f);
  CHECK(pm_body_is_valid(new_body) == 1 && probe_particle_count(world) == n);
  CHECK(pm_collider_is_valid(new_collider) == 1);
  CHECK(pm_get_collider_position(new_collider).x == 0.2f);
  pm_destroy_world(world);

  world = new_world();
  old_collider = box_collider(world, 0.2f); /* collider id 0 */
  pm_destroy_world(world);
  world = new_world();
  new_collider = box_collider(world, 0.7f); /* collider id 0 again, in another world */
  begin_capture();
  pm_set_collider_position(old_collider, &elsewhere);
  pm_destroy_collider(old_collider);
  end_capture();
  pm_step(world, 1e-4f);
  CHECK(pm_collider_is_valid(old_collider) == 0);
  CHECK(pm_collider_is_valid(new_collider) == 1);
  CHECK(pm_get_collider_position(new_collider).x == 0.7f);
  pm_destroy_world(world);
}

/* A handle found stale gives its slot back; the next object of the same kind takes that slot, and
 * the old handle still names nothing: it neither answers as valid nor reaches the new object. */
static uintptr_t slot_of(const void* handle) { return (uintptr_t)handle & 0xffffffffu; }

static void test_stale_handle_after_its_slot_is_reused(void) {
  PmWorld world = new_world();
  PmCollider old_collider = box_collider(world, 0.2f);
  PmBody old_body = circle_body(world, 0.05f);
  PmCollider new_collider;
  PmBody new_body;
  PmVec2 elsewhere = {0.9f, 0.9f};
  PmMaterial heavy = elastic();
  const char* printed;
  int32_t n;
  pm_step(world, 1e-4f);
  pm_destroy_collider(old_collider);
  pm_destroy_body(old_body);
  pm_step(world, 1e-4f);
  CHECK(pm_collider_is_valid(old_collider) == 0); /* frees the slot */
  new_collider = box_collider(world, 0.3f);
  /* This check is what frees the body's slot, so it has to come before the next circle_body call,
     or the new body would take another slot. */
  CHECK(pm_body_is_valid(old_body) == 0);
  new_body = circle_body(world, 0.05f);
  pm_step(world, 1e-4f);
  /* Both halves matter: the slot must really have been reused, or the checks below would prove
     nothing about reuse, and the whole handle must still differ. */
  CHECK(new_collider != old_collider && slot_of(new_collider) == slot_of(old_collider));
  CHECK(new_body != old_body && slot_of(new_body) == slot_of(old_body));
  CHECK(pm_collider_is_valid(old_collider) == 0 && pm_collider_is_valid(new_collider) == 1);
  CHECK(pm_body_is_valid(old_body) == 0 && pm_body_is_valid(new_body) == 1);
  n = probe_particle_count(world);
  heavy.density *= 4.0f;
  begin_capture();
  pm_set_collider_position(old_collider, &elsewhere);
  pm_destroy_collider(old_collider);
  pm_set_body_material(old_body, &heavy);
  pm_destroy_body(old_body);
  printed = end_capture();
  /* One line for each of the four stale calls, though their slots now hold live objects. */
  CHECK(count_lines(printed) == 4);
  pm_step(world, 1e-4f);
  CHECK(pm_collider_is_valid(new_collider) == 1);
  CHECK(pm_get_collider_position(new_collider).x == 0.3f);
  CHECK(pm_body_is_valid(new_body) == 1 && probe_particle_count(world) == n);
  pm_destroy_world(world);
}

/* A handle of another kind, or a value never issued, names nothing; NULL names nothing silently. */
static void test_foreign_and_null_handles(void) {
  PmWorld world = new_world();
  PmBody body = circle_body(world, 0.05f);
  PmCollider collider = box_collider(world, 0.2f);
  int local = 0;
  const char* printed;
  PmTrigger trigger = box_trigger(world);
  /* These handles are live, but of another kind, so the kind has to be checked as well as the
     slot. */
  CHECK(pm_collider_is_valid((PmCollider)body) == 0);
  CHECK(pm_trigger_is_valid((PmTrigger)collider) == 0);
  CHECK(pm_body_is_valid((PmBody)trigger) == 0);
  CHECK(pm_body_is_valid((PmBody)collider) == 0);
  /* Values that were never issued: a small number, the address of a local variable and all bits
     set. They must be turned down by value. */
  CHECK(pm_body_is_valid((PmBody)(uintptr_t)0x1234) == 0);
  CHECK(pm_body_is_valid((PmBody)&local) == 0);
  CHECK(pm_collider_is_valid((PmCollider)(uintptr_t)UINTPTR_MAX) == 0);
  check_stale_body((PmBody)&local);
  check_stale_collider((PmCollider)body);
  check_stale_trigger((PmTrigger)body);
  /* The destroy functions for colliders and triggers were just called with this body's handle, so
     the body must have come through them unharmed. */
  CHECK(pm_body_is_valid(body) == 1 && pm_collider_is_valid(collider) == 1);
  CHECK(pm_trigger_is_valid(trigger) == 1);
  CHECK(pm_body_is_valid(NULL) == 0 && pm_collider_is_valid(NULL) == 0);
  CHECK(pm_trigger_is_valid(NULL) == 0);
  begin_capture();
  /* The returned call counts are ignored, because NULL must print nothing; the checks on returned
     values inside still apply. */
  call_body_functions(NULL);
  call_collider_functions(NULL);
  call_trigger_functions(NULL);
  printed = end_capture();
  CHECK(strlen(printed) == 0);
  pm_destroy_world(world);
}

/* Many short-lived objects: their handles stay stale while their slots are reused. */
static void test_many_generations_stay_apart(void) {
  PmWorld world = new_world();
  PmCollider first = box_collider(world, 0.5f);
  PmCollider live = NULL;
  int round;
  /* Destroyed before any step has run, so the handle must go stale even for a collider that was
     still waiting to be added. */
  pm_destroy_collider(first);
  pm_step(world, 1e-4f);
  for (round = 0; round < 300; ++round) {
    /* Each round replaces the collider of the round before, so at most one is wanted at a time
       while 300 are made. */
    if (live != NULL) pm_destroy_collider(live);
    live = box_collider(world, 0.5f);
    /* Steps run in rounds 0, 50, 100, 150, 200 and 250, six in all. Most colliders are therefore
       made and destroyed with no step between, and the others are seen by one. */
    if (round % 50 == 0) pm_step(world, 1e-4f);
  }
  /* Settles what the last 49 rounds left waiting, so that the count below sees the final collider
     and no other. */
  pm_step(world, 1e-4f);
  CHECK(pm_collider_is_valid(first) == 0);
  CHECK(pm_collider_is_valid(live) == 1);
  CHECK(probe_collider_count(world) == 1);
  pm_destroy_world(world);
}

int main(void) {
  runtime = create_test_runtime();
  test_removed_objects_leave_stale_handles();
  test_refused_body_leaves_a_stale_handle();
  test_destroyed_world_leaves_stale_handles();
  test_stale_handles_never_reach_later_objects();
  test_stale_handle_after_its_slot_is_reused();
  test_foreign_and_null_handles();
  test_many_generations_stay_apart();
  ti_destroy_runtime(runtime);
  return report();
}
