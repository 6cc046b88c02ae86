/* The world functions of the C interface, from a C99 program, on the real runtime. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "plumo/plumo.h"

static int failures = 0;
static int checks = 0;

#define CHECK(condition)                                               \
  do {                                                                 \
    ++checks;                                                          \
    if (!(condition)) {                                                \
      ++failures;                                                      \
      printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                  \
  } while (0)

/* Runs create with standard output sent to a file, and returns what was printed. */
static PmWorld create_capturing_output(TiRuntime runtime, const PmWorldConfig* c, char* out,
                                       size_t size) {
  FILE* capture = tmpfile();
  int saved = dup(fileno(stdout));
  PmWorld world;
  size_t n;
  fflush(stdout);
  dup2(fileno(capture), fileno(stdout));
  world = pm_create_world(TI_ARCH_VULKAN, runtime, c);
  fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  rewind(capture);
  n = fread(out, 1, size - 1, capture);
  out[n] = '\0';
  fclose(capture);
  return world;
}

static PmWorldConfig small_config(void) {
  PmWorldConfig c;
  memset(&c, 0, sizeof c);
  c.max_n_particles = 256;
  c.max_n_bodies = 8;
  c.max_n_elements = 8;
  c.max_n_triggers = 8;
  c.grid_resolution = 32;
  c.extent.x = 1.0f;
  c.extent.y = 1.0f;
  c.substep_dt = 1e-4f;
  c.gravity.y = -9.8f;
  c.enable_debug = 0;
  c.enable_world_query = 0;
  c.mesh_body_force_scale = 1e-6f;
  c.particle_collider_collision_penalty_force_scale_along_collider_normal_dir = 0.1f;
  c.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir = 0.1f;
  c.super_sampling = 2;
  return c;
}

static void test_destroy_null_is_a_no_op(void) { pm_destroy_world(NULL); }

static void test_null_config_gives_null_world(TiRuntime runtime) {
  CHECK(pm_create_world(TI_ARCH_VULKAN, runtime, NULL) == NULL);
}

static void test_small_grid_is_raised_and_reported(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world;
  PmIVec2 grid;
  PmWorldConfig back;
  char printed[512];
  c.grid_resolution = 8;
  c.enable_debug = 5;
  world = create_capturing_output(runtime, &c, printed, sizeof printed);
  CHECK(world != NULL);
  CHECK(strcmp(printed,
               "\x1b[31mWarning: world_n_grid is too small, which may cause instability. Please "
               "increase it to at least 16.\x1b[0m\n") == 0);
  grid = pm_get_world_grid_resolution(world);
  CHECK(grid.x == 64 && grid.y == 64);
  back = pm_get_world_config(world);
  CHECK(back.grid_resolution == 64);
  CHECK(back.enable_debug == 1);
  CHECK(back.enable_world_query == 0);
  CHECK(back.max_n_particles == 256 && back.max_n_triggers == 8 && back.super_sampling == 2);
  pm_destroy_world(world);
}

static void test_setters_reach_the_configuration(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  PmVec2 gravity = {1.0f, -2.0f};
  PmWorldConfig back;
  pm_set_gravity(world, &gravity);
  pm_set_substep_timestep(world, 2e-4f);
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
  CHECK(grid.x == 128 && grid.y == 64);
  back = pm_get_world_config(world);
  CHECK(back.extent.x == 2.0f && back.extent.y == 1.0f);
  pm_step(world, 1e-4f);
  back = pm_get_world_config(world);
  CHECK(back.offset.x == -1.0f && back.offset.y == 0.0f);
  pm_destroy_world(world);
}

static void test_step_clamps_the_substep_from_the_next_frame(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  pm_step(world, 5e-5f);
  CHECK(pm_get_world_config(world).substep_dt == 5e-5f);
  pm_step(world, 0.0f);
  CHECK(pm_get_world_config(world).substep_dt == 0.0f);
  pm_destroy_world(world);
}

static void test_runtime_survives_destroyed_worlds(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  int i;
  for (i = 0; i < 3; ++i) {
    PmWorld world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
    pm_step(world, 1e-4f);
    pm_destroy_world(world);
  }
  {
    TiMemoryAllocateInfo info;
    TiMemory memory;
    memset(&info, 0, sizeof info);
    info.size = 64;
    info.usage = TI_MEMORY_USAGE_STORAGE_BIT;
    memory = ti_allocate_memory(runtime, &info);
    CHECK(memory != TI_NULL_HANDLE);
    ti_free_memory(runtime, memory);
  }
}

int main(void) {
  TiRuntime runtime = ti_create_runtime(TI_ARCH_VULKAN, 0);
  if (runtime == TI_NULL_HANDLE) {
    printf("no Vulkan runtime\n");
    return 1;
  }
  test_destroy_null_is_a_no_op();
  test_null_config_gives_null_world(runtime);
  test_small_grid_is_raised_and_reported(runtime);
  test_setters_reach_the_configuration(runtime);
  test_extent_and_offset(runtime);
  test_step_clamps_the_substep_from_the_next_frame(runtime);
  test_runtime_survives_destroyed_worlds(runtime);
  ti_destroy_runtime(runtime);
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
