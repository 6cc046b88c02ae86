/* A C host reading the particles of the last step with world query on into arrays of its own,
 * from a C99 program on the real runtime: the size asked first, then the arrays filled, and
 * nothing written to arrays one entry too short. */
#include "support/c_test.h"
#include "support/world_probe.h"

#define ROOM 4
#define UNTOUCHED (-7)

static PmWorld world_of_three_particles(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world;
  PmMaterial material = elastic();
  PmKinematics at = dynamic_at(0.25f, 0.5f);
  PmVec2 points[3] = {{0.0f, 0.0f}, {0.125f, 0.0f}, {0.0f, 0.25f}};
  c.enable_world_query = 1;
  world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  pm_create_custom_body(world, &material, &at, 3, points, 5);
  probe_step_without_substeps(world); /* adds the particles, moves nothing */
  return world;
}

/* The caller's arrays, each entry UNTOUCHED until a read writes it. */
typedef struct Room {
  PmVec2 positions[ROOM];
  int32_t body_ids[ROOM], tags[ROOM];
  PmParticleArrays arrays;
} Room;

static void prepare(Room* room) {
  int i;
  memset(&room->arrays, 0, sizeof room->arrays);
  room->arrays.positions = room->positions;
  room->arrays.body_ids = room->body_ids;
  room->arrays.tags = room->tags;
  for (i = 0; i < ROOM; ++i) {
    room->positions[i].x = room->positions[i].y = (float)UNTOUCHED;
    room->body_ids[i] = room->tags[i] = UNTOUCHED;
  }
}

static int untouched(const Room* room) {
  int i;
  for (i = 0; i < ROOM; ++i) {
    if (room->positions[i].x != (float)UNTOUCHED || room->body_ids[i] != UNTOUCHED ||
        room->tags[i] != UNTOUCHED)
      return 0;
  }
  return 1;
}

static void the_size_is_asked_and_the_arrays_are_filled(TiRuntime runtime) {
  PmWorld world = world_of_three_particles(runtime);
  Room room;
  prepare(&room);

  CHECK(pm_read_particles(world, NULL, 0) == 3);
  CHECK(pm_read_particles(world, &room.arrays, 0) == 3);
  CHECK(pm_read_particles(world, &room.arrays, 2) == 3); /* one short: nothing written */
  CHECK(untouched(&room));
  CHECK(pm_read_particles(world, &room.arrays, 3) == 3);
  CHECK(room.positions[0].x == 0.25f && room.positions[0].y == 0.5f);
  CHECK(room.positions[1].x == 0.375f && room.positions[2].y == 0.75f);
  CHECK(room.body_ids[0] == 0 && room.body_ids[2] == 0 && room.tags[1] == 5);
  CHECK(room.positions[3].x == (float)UNTOUCHED && room.body_ids[3] == UNTOUCHED);
  pm_destroy_world(world);
}

static void a_null_world_or_one_without_particles_reads_none(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world;
  Room room;
  prepare(&room);
  CHECK(pm_read_particles(NULL, &room.arrays, ROOM) == 0);
  c.enable_world_query = 1;
  world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  CHECK(pm_read_particles(world, &room.arrays, ROOM) == 0);
  pm_step(world, 1.0f / 60.0f);
  CHECK(pm_read_particles(world, &room.arrays, ROOM) == 0);
  CHECK(untouched(&room));
  pm_destroy_world(world);
}

int main(void) {
  TiRuntime runtime = create_test_runtime();
  the_size_is_asked_and_the_arrays_are_filled(runtime);
  a_null_world_or_one_without_particles_reads_none(runtime);
  ti_destroy_runtime(runtime);
  return report();
}
