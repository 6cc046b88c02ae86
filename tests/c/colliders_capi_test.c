/* The collider functions of the C interface, from a C99 program, on the real runtime. */
#include "support/c_test.h"

#include <math.h>

#include "support/world_probe.h"

/* Creates colliders through the C functions and follows their pose, velocities and handles over
   the steps. The tests set a value, read it before pm_step to see whether it waits, then step and
   read it again. Probes for the number of colliders and of covered grid cells show what the world
   holds apart from what a handle reports. The runtime is shared by all tests and lives from the
   start of main to its end; the worlds belong to the tests. */
static TiRuntime runtime;

static PmWorld new_world(void) {
  PmWorldConfig c = small_config();
  return pm_create_world(TI_ARCH_VULKAN, runtime, &c);
}

/* The kinematics come by value, so a caller can go on changing its own record after the call. */
static PmCollider box_collider(PmWorld world, PmKinematics k) {
  PmShape s = box(0.1f, 0.05f);
  PmCollisionParameter p = {PM_COLLISION_TYPE_SEPARATE, 0.2f, 0.0f};
  return pm_create_collider(world, &k, &s, &p);
}

/* For poses a step has computed, where float rounding enters. Values that are stored and returned
   unchanged are compared with ==. */
static int near(float a, float b) { return fabsf(a - b) < 1e-5f; }

/* No step runs here: the getters have to answer for a collider that is still waiting to be added,
   with the exact values it was created with. */
static void test_getters_report_the_creation_pose(void) {
  PmWorld world = new_world();
  PmKinematics k = dynamic_at(0.4f, 0.6f);
  PmCollider collider;
  k.rotation = 0.3f;
  k.linear_velocity.x = -1.0f;
  k.angular_velocity = 2.0f;
  collider = box_collider(world, k);
  CHECK(collider != NULL && pm_collider_is_valid(collider) == 1);
  CHECK(pm_get_collider_position(collider).x == 0.4f &&
        pm_get_collider_position(collider).y == 0.6f);
  CHECK(pm_get_collider_rotation(collider) == 0.3f);
  CHECK(pm_get_collider_linear_velocity(collider).x == -1.0f);
  CHECK(pm_get_collider_angular_velocity(collider) == 2.0f);
  pm_destroy_world(world);
}

/* Position and rotation wait for the next step; velocities change at once and move a dynamic
 * collider by one frame, but not a static one. */
static void test_pose_setters_wait_for_the_step(void) {
  PmWorld world = new_world();
  PmKinematics fixed = dynamic_at(0.5f, 0.5f);
  PmCollider moving = box_collider(world, dynamic_at(0.5f, 0.5f));
  PmCollider still;
  PmVec2 target = {0.3f, 0.2f};
  PmVec2 velocity = {1.0f, -2.0f};
  fixed.mobility = PM_MOBILITY_STATIC;
  still = box_collider(world, fixed);
  /* Adds both colliders first, so the setters below act on colliders in the world. Their
     velocities are zero so far and this step does not move them. */
  pm_step(world, 1e-2f);
  pm_set_collider_position(moving, &target);
  pm_set_collider_rotation(moving, 0.5f);
  CHECK(pm_get_collider_position(moving).x == 0.5f);
  CHECK(pm_get_collider_rotation(moving) == 0.0f);
  pm_step(world, 1e-2f);
  /* The step lands exactly on the target because the velocity is still zero. */
  CHECK(pm_get_collider_position(moving).x == 0.3f && pm_get_collider_position(moving).y == 0.2f);
  CHECK(pm_get_collider_rotation(moving) == 0.5f);
  pm_set_collider_linear_velocity(moving, &velocity);
  pm_set_collider_angular_velocity(moving, 3.0f);
  /* The static collider takes the same call, yet its position after the step is unchanged. */
  pm_set_collider_linear_velocity(still, &velocity);
  CHECK(pm_get_collider_linear_velocity(moving).y == -2.0f);
  CHECK(pm_get_collider_angular_velocity(moving) == 3.0f);
  pm_step(world, 1e-2f);
  /* One frame of 0.01: 0.3 + 1 * 0.01 = 0.31, 0.2 - 2 * 0.01 = 0.18, and the rotation 0.5 + 3 *
     0.01 = 0.53. */
  CHECK(near(pm_get_collider_position(moving).x, 0.31f) &&
        near(pm_get_collider_position(moving).y, 0.18f));
  CHECK(near(pm_get_collider_rotation(moving), 0.53f));
  CHECK(pm_get_collider_position(still).x == 0.5f);
  /* NULL is ignored by both setters; the old velocity of -2 has to survive. */
  pm_set_collider_position(moving, NULL);
  pm_set_collider_linear_velocity(moving, NULL);
  CHECK(pm_get_collider_linear_velocity(moving).y == -2.0f);
  pm_destroy_world(world);
}

/* A destroyed collider keeps its handle and its cells until the next step, which removes it even
 * when a position was set in between. */
static void test_destroy_then_set_position_before_the_step(void) {
  PmWorld world = new_world();
  PmCollider collider = box_collider(world, dynamic_at(0.5f, 0.5f));
  PmVec2 elsewhere = {0.2f, 0.2f};
  pm_step(world, 1e-4f);
  /* Makes sure that the collider covered some cells, or the zero after its removal would prove
     nothing. */
  CHECK(probe_collider_cells(world) > 0);
  pm_destroy_collider(collider);
  /* The later position must not cancel the pending removal or bring the collider back. */
  pm_set_collider_position(collider, &elsewhere);
  CHECK(pm_collider_is_valid(collider) == 1);
  CHECK(probe_collider_count(world) == 1);
  pm_step(world, 1e-4f);
  CHECK(pm_collider_is_valid(collider) == 0);
  CHECK(probe_collider_count(world) == 0);
  CHECK(probe_collider_cells(world) == 0);
  pm_destroy_world(world);
}

static void test_bad_arguments_are_refused_with_one_warning(void) {
  PmWorld world = new_world();
  PmKinematics k = dynamic_at(0.5f, 0.5f);
  PmShape s = box(0.1f, 0.1f);
  PmShape unknown = box(0.1f, 0.1f);
  PmCollisionParameter p = {PM_COLLISION_TYPE_STICKY, 0.0f, 0.0f};
  const char* printed;
  /* A type that is none of the shapes; the other arguments of that call are good, so the warning
     has to name 99. */
  unknown.type = 99;
  begin_capture();
  CHECK(pm_create_collider(world, NULL, &s, &p) == NULL);
  CHECK(pm_create_collider(world, &k, NULL, &p) == NULL);
  CHECK(pm_create_collider(world, &k, &s, NULL) == NULL);
  CHECK(pm_create_collider(world, &k, &unknown, &p) == NULL);
  printed = end_capture();
  CHECK(count_lines(printed) == 4);
  CHECK(strstr(printed,
               "Warning: pm_create_collider: shape type 99 is none of the five shapes; no "
               "collider was created.") != NULL);
  begin_capture();
  /* With a NULL world the refusal is silent. */
  CHECK(pm_create_collider(NULL, &k, &s, &p) == NULL);
  CHECK(strlen(end_capture()) == 0);
  /* None of the refused calls left a collider behind. */
  CHECK(probe_collider_count(world) == 0);
  pm_destroy_world(world);
}

int main(void) {
  runtime = create_test_runtime();
  test_getters_report_the_creation_pose();
  test_pose_setters_wait_for_the_step();
  test_destroy_then_set_position_before_the_step();
  test_bad_arguments_are_refused_with_one_warning();
  ti_destroy_runtime(runtime);
  return report();
}
