/* The world functions of the C interface, from a C99 program, on the real runtime. */
#include "support/c_test.h"

#include <math.h>

/* Runs create with standard output captured; *printed is what it printed. */
static PmWorld create_capturing_output(TiRuntime runtime, const PmWorldConfig* c,
                                       const char** printed) {
  /* *printed points into end_capture's static buffer, so it holds only until the next capture
     ends. */
  PmWorld world;
  begin_capture();
  world = pm_create_world(TI_ARCH_VULKAN, runtime, c);
  *printed = end_capture();
  return world;
}

/* There is nothing to check: the test passes by returning. */
static void test_destroy_null_is_a_no_op(void) { pm_destroy_world(NULL); }

static void test_null_config_gives_null_world(TiRuntime runtime) {
  CHECK(pm_create_world(TI_ARCH_VULKAN, runtime, NULL) == NULL);
}

static void test_null_runtime_gives_null_world(void) {
  PmWorldConfig c = small_config();
  CHECK(pm_create_world(TI_ARCH_VULKAN, TI_NULL_HANDLE, &c) == NULL);
}

/* Every world function on a NULL world, and every NULL vector on a live one, does nothing. */
static void test_null_arguments_are_no_ops(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorldConfig zero, back;
  PmIVec2 grid;
  PmVec2 v = {1.0f, 1.0f};
  PmWorld world;
  memset(&zero, 0, sizeof zero);
  /* The setters return nothing, so for them coming back at all is the test. The getters must give
     records of zeros. */
  pm_step(NULL, 1e-4f);
  back = pm_get_world_config(NULL);
  CHECK(memcmp(&back, &zero, sizeof back) == 0);
  grid = pm_get_world_grid_resolution(NULL);
  CHECK(grid.x == 0 && grid.y == 0);
  pm_set_gravity(NULL, &v);
  pm_set_substep_timestep(NULL, 1e-3f);
  pm_set_world_extent(NULL, &v);
  pm_set_world_offset(NULL, &v);
  pm_set_world_query_enabled(NULL, 1);

  world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  pm_set_gravity(world, NULL);
  pm_set_world_extent(world, NULL);
  pm_set_world_offset(world, NULL);
  /* An offset only takes effect at the next step, so this step comes before the record is read: a
     NULL offset wrongly taken up would otherwise not show yet. */
  pm_step(world, 1e-4f);
  back = pm_get_world_config(world);
  CHECK(back.gravity.x == c.gravity.x && back.gravity.y == c.gravity.y);
  CHECK(back.extent.x == c.extent.x && back.offset.x == c.offset.x);
  CHECK(pm_get_world_grid_resolution(world).x == c.grid_resolution);
  pm_destroy_world(world);
}

/* Non-finite fields of the record get their defaults, each with a warning. */
static void test_non_finite_record_fields_get_defaults(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorldConfig back;
  PmWorld world;
  const char* printed;
  /* One bad value for each way a field can fail: NaN, plus infinity and minus infinity, and a NaN
     in just one component of the extent. */
  c.gravity.y = NAN;
  c.substep_dt = INFINITY;
  c.mesh_body_force_scale = -INFINITY;
  c.extent.x = NAN;
  world = create_capturing_output(runtime, &c, &printed);
  CHECK(world != NULL);
  /* The warnings name the record's fields, as the game knows them. */
  CHECK(strstr(printed, "Warning: PmWorldConfig.gravity is not finite; its default is used.") !=
        NULL);
  CHECK(strstr(printed, "Warning: PmWorldConfig.substep_dt is not finite") != NULL);
  CHECK(strstr(printed, "Warning: PmWorldConfig.mesh_body_force_scale is not finite") != NULL);
  CHECK(strstr(printed, "Warning: PmWorldConfig.extent does not give") != NULL);
  back = pm_get_world_config(world);
  /* Gravity and extent are replaced as whole vectors. The bad values are gone from the record, so
     what is read back is what the world runs with. */
  CHECK(back.gravity.x == 0.0f && back.gravity.y == -9.8f);
  CHECK(back.substep_dt == 1e-4f && back.mesh_body_force_scale == 1e-6f);
  CHECK(back.extent.x == 1.0f && back.extent.y == 1.0f);
  /* The repaired configuration must also carry a step, not just read back well. */
  pm_step(world, 1e-4f);
  pm_destroy_world(world);
}

static void test_small_grid_is_raised_and_reported(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world;
  PmIVec2 grid;
  PmWorldConfig back;
  const char* printed;
  /* 8 lies below the 16 that the warning names, yet the grid is raised to 64, as the checks below
     expect. */
  c.grid_resolution = 8;
  /* A flag takes any nonzero number and reads back as 1. */
  c.enable_debug = 5;
  world = create_capturing_output(runtime, &c, &printed);
  CHECK(world != NULL);
  /* The whole text is compared, colour codes included, so a second message of any kind would fail
     this too. */
  CHECK(strcmp(printed,
               "\x1b[31mWarning: world_n_grid is too small, which may cause instability. Please "
               "increase it to at least 16.\x1b[0m\n") == 0);
  grid = pm_get_world_grid_resolution(world);
  CHECK(grid.x == 64 && grid.y == 64);
  back = pm_get_world_config(world);
  CHECK(back.grid_resolution == 64);
  CHECK(back.enable_debug == 1);
  CHECK(back.enable_world_query == 0);
  CHECK(back.max_n_particles == 1024 && back.max_n_triggers == 8 && back.super_sampling == 2);
  pm_destroy_world(world);
}

static void test_setters_reach_the_configuration(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  PmVec2 gravity = {1.0f, -2.0f};
  PmWorldConfig back;
  pm_set_gravity(world, &gravity);
  pm_set_substep_timestep(world, 2e-4f);
  /* 7 turns the query on and reads back as 1. */
  pm_set_world_query_enabled(world, 7);
  back = pm_get_world_config(world);
  CHECK(back.gravity.x == 1.0f && back.gravity.y == -2.0f);
  CHECK(back.substep_dt == 2e-4f);
  CHECK(back.enable_world_query == 1);
  pm_destroy_world(world);
}

static void test_extent_and_offset(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world;
  PmVec2 offset = {-1.0f, 0.0f};
  PmVec2 extent = {2.0f, 1.0f};
  PmIVec2 grid;
  PmWorldConfig back;
  world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  pm_set_world_offset(world, &offset);
  back = pm_get_world_config(world);
  CHECK(back.offset.x == 0.0f); /* pending until the next step */
  pm_step(world, 1e-4f);
  back = pm_get_world_config(world);
  CHECK(back.offset.x == -1.0f && back.offset.y == 0.0f);
  pm_set_world_extent(world, &extent);
  grid = pm_get_world_grid_resolution(world);
  /* The grid started at 32 for an extent of 1. The new extent gives 64 cells per unit on both
     axes, 2 x 64 by 1 x 64, so the cells stay square. */
  CHECK(grid.x == 128 && grid.y == 64);
  back = pm_get_world_config(world);
  CHECK(back.extent.x == 2.0f && back.extent.y == 1.0f);
  /* The offset was set before the extent changed; this step shows that the change did not reset
     it. */
  pm_step(world, 1e-4f);
  back = pm_get_world_config(world);
  CHECK(back.offset.x == -1.0f && back.offset.y == 0.0f);
  pm_destroy_world(world);
}

/* A short frame runs one substep of its own length and a paused one runs nothing; neither
 * changes the configured substep. */
static void test_short_and_paused_frames_keep_the_substep(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  PmFrameSubsteps frame;
  /* Half of the configured substep of 1e-4. */
  pm_step(world, 5e-5f);
  frame = pm_get_last_frame_substeps(world);
  CHECK(frame.count == 1 && frame.substep_dt == 5e-5f);
  CHECK(pm_get_world_config(world).substep_dt == 1e-4f);
  pm_step(world, 0.0f);
  CHECK(pm_get_world_config(world).substep_dt == 1e-4f);
  /* The paused frame ran no substep, so the report is still that of the short frame before it. */
  CHECK(pm_get_last_frame_substeps(world).substep_dt == 5e-5f);
  pm_destroy_world(world);
}

/* Adaptive frames of an empty world run whole: ceil(dt / substep) substeps of dt / n. */
static void test_adaptive_substeps(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world;
  PmFrameSubsteps frame, zero;
  const char* printed;
  /* 1.05e-2 / 1e-3 is 10.5 substeps. Being midway between two whole numbers, it keeps float
     rounding from deciding whether the count is 10 or 11. */
  c.substep_dt = 1e-3f;
  world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  pm_set_adaptive_substeps(world, 1);
  pm_step(world, 1.05e-2f);
  frame = pm_get_last_frame_substeps(world);
  /* 10.5 is rounded up to 11 substeps of about 9.545e-4, so the frame is simulated to its end and
     no substep is longer than the configured one. */
  CHECK(frame.count == 11);
  CHECK(fabsf(frame.count * frame.substep_dt - 1.05e-2f) < 1e-8f);
  CHECK(frame.simulated_dt == frame.count * frame.substep_dt);
  pm_set_max_substeps_per_frame(world, 5);
  pm_step(world, 1.05e-2f);
  frame = pm_get_last_frame_substeps(world);
  /* The cap cuts the frame short instead of stretching its substeps: five of the full 1e-3 cover
     5e-3 of the 1.05e-2 asked for. */
  CHECK(frame.count == 5 && frame.substep_dt == 1e-3f);
  begin_capture();
  pm_set_max_substeps_per_frame(world, 0);
  pm_set_substep_courant_number(world, -1.0f);
  printed = end_capture();
  CHECK(strstr(printed, "pm_set_max_substeps_per_frame's cap is not from 1 to 1048576") != NULL);
  CHECK(strstr(printed, "pm_set_substep_courant_number's number is not finite and above 0") !=
        NULL);
  pm_set_adaptive_substeps(world, 0);
  pm_step(world, 1.05e-2f);
  /* With adaptive substeps off, only the 10 whole substeps that fit into the frame run. That is
     more than the cap of 5 set above, so the cap does not bind here. */
  CHECK(pm_get_last_frame_substeps(world).count == 10);
  pm_destroy_world(world);
  /* On a NULL world the setters have only to return, and the report is all zeros. */
  pm_set_adaptive_substeps(NULL, 1);
  pm_set_substep_courant_number(NULL, 1.0f);
  pm_set_max_substeps_per_frame(NULL, 1);
  frame = pm_get_last_frame_substeps(NULL);
  memset(&zero, 0, sizeof zero);
  CHECK(memcmp(&frame, &zero, sizeof frame) == 0);
}

/* The profile record: zeros for NULL, then the step's substeps, walls and times that add up. */
static void test_profile_reports_the_last_step(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorldProfile p, zero;
  PmWorld world;
  float sum;
  memset(&zero, 0, sizeof zero);
  /* Filled with ones first, so that the zeros below must have been written by the call. */
  memset(&p, 1, sizeof p);
  pm_get_world_profile(NULL, &p);
  CHECK(memcmp(&p, &zero, sizeof p) == 0);
  world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  /* A NULL record has nowhere to be written; the call must simply return. */
  pm_get_world_profile(world, NULL);
  /* Has to come before the step, whose device times are then measured. */
  pm_set_profile_device_times(world, 1);
  /* Three substeps of 1e-4 and a little more: the extra 1e-6 keeps rounding from leaving just
     under three, which would run only two. */
  pm_step(world, 3e-4f + 1e-6f);
  pm_get_world_profile(world, &p);
  CHECK(p.device_timed == 1);
  CHECK(p.substep_count == 3);
  CHECK(p.collider_count == 0); /* C worlds have no walls */
  CHECK(p.particle_count == 0 && p.body_count == 0 && p.trigger_count == 0);
  /* Even a world without particles sends work to the device. */
  CHECK(p.dispatch_count > 0);
  sum = p.update_device_ms + p.lifetime_device_ms + p.substeps_device_ms + p.read_back_device_ms +
        p.queries_device_ms;
  /* The five parts are timed separately, so their sum may miss the frame's time by up to a tenth. */
  CHECK(p.frame_device_ms > 0.0f && fabsf(sum - p.frame_device_ms) <= 0.1f * p.frame_device_ms);
  CHECK(p.substeps_host_ms > 0.0f && p.substeps_device_ms >= p.substeps_host_ms);
  pm_destroy_world(world);
}

static void test_runtime_survives_destroyed_worlds(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  int i;
  /* Each round steps its world before destroying it, so a world that has run is torn down each
     time and the next one starts on the same runtime. */
  for (i = 0; i < 3; ++i) {
    PmWorld world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
    pm_step(world, 1e-4f);
    pm_destroy_world(world);
  }
  {
    /* An allocation made straight on the runtime, with no world in between, shows that destroying
       the worlds left it usable. */
    TiMemoryAllocateInfo info;
    TiMemory memory;
    /* Zeroed first, so the fields not set below hold zeros and not stack contents. */
    memset(&info, 0, sizeof info);
    info.size = 64;
    info.usage = TI_MEMORY_USAGE_STORAGE_BIT;
    memory = ti_allocate_memory(runtime, &info);
    CHECK(memory != TI_NULL_HANDLE);
    ti_free_memory(runtime, memory);
  }
}

/* One runtime serves all tests, each with worlds of its own. If it cannot be created, the program
   exits with 1 before the first test; otherwise the status is 1 when a check failed. */
int main(void) {
  TiRuntime runtime = create_test_runtime();
  test_destroy_null_is_a_no_op();
  test_null_config_gives_null_world(runtime);
  test_null_runtime_gives_null_world();
  test_null_arguments_are_no_ops(runtime);
  test_non_finite_record_fields_get_defaults(runtime);
  test_small_grid_is_raised_and_reported(runtime);
  test_setters_reach_the_configuration(runtime);
  test_extent_and_offset(runtime);
  test_short_and_paused_frames_keep_the_substep(runtime);
  test_adaptive_substeps(runtime);
  test_profile_reports_the_last_step(runtime);
  test_runtime_survives_destroyed_worlds(runtime);
  ti_destroy_runtime(runtime);
  return report();
}
