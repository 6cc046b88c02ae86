/* A C host reaching world arrays through pm_get_buffer, from a C99 program on the real runtime:
 * the particle count read through its own mapping, the positions copied device to device into
 * memory of the host's own. */
#include "support/c_test.h"
#include "support/world_probe.h"

/* Plays a C host that reads world arrays through the descriptors pm_get_buffer fills in. The first
   test adds a three-point body, maps the count directly, then copies the positions into its own
   host-readable memory and maps that. Each mapping follows a ti_wait, so that submitted device
   work has finished before the host reads. The second test checks that an unknown id writes
   nothing. */
static void custom_positions_are_read_through_the_descriptors(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  PmMaterial material = elastic();
  PmKinematics at = dynamic_at(0.25f, 0.5f);
  PmVec2 points[3] = {{0.0f, 0.0f}, {0.125f, 0.0f}, {0.0f, 0.25f}};
  TiNdArray count, positions;
  TiMemoryAllocateInfo info;
  TiMemory mine;
  TiMemorySlice from, to;
  const int32_t* mapped_count;
  const float* xy;

  pm_create_custom_body(world, &material, &at, 3, points, 0);
  probe_step_without_substeps(world); /* adds the particles, moves nothing */
  pm_get_buffer(world, PM_BUFFER_PARTICLE_NUM, &count);
  pm_get_buffer(world, PM_BUFFER_PARTICLE_POSITION, &positions);
  CHECK(positions.shape.dims[0] == 1024u && positions.elem_shape.dims[0] == 2u);
  CHECK(positions.elem_type == TI_DATA_TYPE_F32);

  ti_wait(runtime);
  mapped_count = (const int32_t*)ti_map_memory(runtime, count.memory);
  CHECK(mapped_count != NULL && mapped_count[0] == 3);
  ti_unmap_memory(runtime, count.memory);

  memset(&info, 0, sizeof info);
  /* Three points of two floats make 24 bytes, just the start of the position array, which has room
     for 1024 particles. */
  info.size = 3 * 2 * sizeof(float);
  /* Without host read access the copy could not be mapped below. */
  info.host_read = 1;
  info.usage = TI_MEMORY_USAGE_STORAGE_BIT;
  mine = ti_allocate_memory(runtime, &info);
  from.memory = positions.memory;
  from.offset = 0;
  from.size = info.size;
  to.memory = mine;
  to.offset = 0;
  to.size = info.size;
  /* The destination slice comes before the source. */
  ti_copy_memory_device_to_device(runtime, &to, &from);
  ti_wait(runtime);
  xy = (const float*)ti_map_memory(runtime, mine);
  /* Each position is the body's place plus its point: 0.25 + 0.125 = 0.375 and 0.5 + 0.25 = 0.75.
     These values are exact in binary, so == is sound. */
  CHECK(xy != NULL && xy[0] == 0.25f && xy[1] == 0.5f && xy[2] == 0.375f && xy[5] == 0.75f);
  ti_unmap_memory(runtime, mine);
  ti_free_memory(runtime, mine);
  pm_destroy_world(world);
}

static void an_unknown_id_leaves_the_record_alone(TiRuntime runtime) {
  PmWorldConfig c = small_config();
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, runtime, &c);
  TiNdArray record, before;
  memset(&record, 0x5a, sizeof record);
  /* The copy is taken before the call, so the comparison shows any byte that the call changes. */
  before = record;
  pm_get_buffer(world, 8u, &record);
  CHECK(memcmp(&record, &before, sizeof record) == 0);
  pm_destroy_world(world);
}

int main(void) {
  TiRuntime runtime = create_test_runtime();
  custom_positions_are_read_through_the_descriptors(runtime);
  an_unknown_id_leaves_the_record_alone(runtime);
  ti_destroy_runtime(runtime);
  return report();
}
