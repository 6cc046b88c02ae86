/* What the C test programs share: a check macro with a tally, a small world configuration, and
 * capture of what a call prints on standard output. Include it in one source file per program. */
#ifndef PLUMO_TESTS_C_TEST_H
#define PLUMO_TESTS_C_TEST_H

#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "plumo/plumo.h"

#include "../../support/address_sanitizer.h"

static int failures = 0;
static int checks = 0;

#define CHECK(condition)                                                   \
  do {                                                                     \
    ++checks;                                                              \
    if (!(condition)) {                                                    \
      ++failures;                                                          \
      printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                      \
  } while (0)

/* Prints the tally and gives the program's exit status. */
static inline int report(void) {
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}

/* The program's runtime on the Vulkan device; without one the program fails at once. */
static inline TiRuntime create_test_runtime(void) {
  TiRuntime runtime = ti_create_runtime(TI_ARCH_VULKAN, 0);
  if (runtime == TI_NULL_HANDLE) {
    printf("no Vulkan runtime\n");
    exit(1);
  }
  return runtime;
}

static FILE* capture_file = NULL;
static int saved_stdout = -1;

/* Sends standard output to a file until end_capture. */
static inline void begin_capture(void) {
  fflush(stdout);
  capture_file = tmpfile();
  saved_stdout = dup(fileno(stdout));
  dup2(fileno(capture_file), fileno(stdout));
}

/* Restores standard output and returns what was printed since begin_capture. */
static inline const char* end_capture(void) {
  static char printed[4096];
  size_t n;
  fflush(stdout);
  dup2(saved_stdout, fileno(stdout));
  close(saved_stdout);
  rewind(capture_file);
  n = fread(printed, 1, sizeof printed - 1, capture_file);
  printed[n] = '\0';
  fclose(capture_file);
  return printed;
}

/* Number of lines in a captured text. */
static inline int count_lines(const char* text) {
  int n = 0;
  for (; *text != '\0'; ++text) n += *text == '\n';
  return n;
}

/* A 32 x 32 world of extent 1 at the origin with small capacities, gravity down, query off. */
static inline PmWorldConfig small_config(void) {
  PmWorldConfig c;
  memset(&c, 0, sizeof c);
  c.max_n_particles = 1024;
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

/* A dynamic pose at (x, y), at rest. */
static inline PmKinematics dynamic_at(float x, float y) {
  PmKinematics k;
  memset(&k, 0, sizeof k);
  k.center.x = x;
  k.center.y = y;
  k.mobility = PM_MOBILITY_DYNAMIC;
  return k;
}

/* The default elastic material. */
static inline PmMaterial elastic(void) {
  PmMaterial m;
  m.type = PM_MATERIAL_TYPE_ELASTIC;
  m.density = 1.0f;
  m.youngs_modulus = 1000.0f;
  m.poisson_ratio = 0.2f;
  return m;
}

static inline PmShape circle(float radius) {
  PmShape s;
  memset(&s, 0, sizeof s);
  s.type = PM_SHAPE_TYPE_CIRCLE;
  s.data.circle.radius = radius;
  return s;
}

static inline PmShape box(float half_x, float half_y) {
  PmShape s;
  memset(&s, 0, sizeof s);
  s.type = PM_SHAPE_TYPE_BOX;
  s.data.box.half_extent.x = half_x;
  s.data.box.half_extent.y = half_y;
  return s;
}

#endif
