// pm_get_buffer and pm_export_buffer_to_texture on a world made through the C interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "capi/world_handle.hpp"
#include "plumo/plumo.h"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "texture_probe.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::TestRuntime;

// Checks that the C interface hands out the same array descriptors the C++ world holds, and that
// just two of the buffer ids can be painted into a texture. The fixture makes a fresh world from
// one small record for each test. The tests act through the C functions and reach past the handle,
// by world->world, to get the expected descriptors or to fill the grids. The texture test steps
// once before it fills them.
constexpr int kFine = 32;  // grid 16, super_sampling 2
// Texels start at this value, which neither filled grid holds (they hold 0, 4, -1 and 3), so a
// texel that still has it was not painted.
constexpr float kUntouched = -123.0f;

PmWorldConfig SmallRecord() {
  PmWorldConfig c{};
  c.max_n_particles = 32;
  c.max_n_bodies = 4;
  c.max_n_elements = 6;
  c.max_n_triggers = 4;
  c.grid_resolution = 16;
  c.extent = {1.0f, 1.0f};
  c.substep_dt = 1e-4f;
  c.enable_debug = 1;
  c.super_sampling = 2;
  return c;
}

// A failed creation stops at the assertion in SetUp and the test body is skipped, but TearDown
// still runs, then with the null handle.
class BufferCapi : public ::testing::Test {
 protected:
  void SetUp() override {
    const PmWorldConfig record = SmallRecord();
    world = pm_create_world(TI_ARCH_VULKAN, TestRuntime(), &record);
    ASSERT_NE(world, nullptr);
  }
  void TearDown() override { pm_destroy_world(world); }
  PmWorld world = nullptr;
};

// Comparing bytes covers the memory handle, both shapes and the element type at once, so equal
// means the same device memory and not a copy of it.
bool SameDescriptor(const TiNdArray& a, const TiNdArray& b) {
  return std::memcmp(&a, &b, sizeof(TiNdArray)) == 0;
}

TEST_F(BufferCapi, IdsZeroToSevenGiveTheWorldArraysEvenBeforeTheFirstStep) {
  const World& w = *world->world;
  struct Case {
    uint32_t id;
    const ti::NdArray<int>* i32;
    const ti::NdArray<float>* f32;
  };
  // Each row sets exactly one of the two pointers, by the array's scalar type; the loop takes
  // whichever is not null.
  const std::vector<Case> cases = {
      {PM_BUFFER_PARTICLE_NUM, &w.GetParticleNumNdArray(), nullptr},
      {PM_BUFFER_PARTICLE_POSITION, nullptr, &w.GetParticlePositionNdArray()},
      {PM_BUFFER_PARTICLE_VELOCITY, nullptr, &w.GetParticleVelocityNdArray()},
      {PM_BUFFER_PARTICLE_TAG, &w.GetParticleTagNdArray(), nullptr},
      {PM_BUFFER_PARTICLE_ID, &w.GetParticleIdNdArray(), nullptr},
      {PM_BUFFER_GRID_COLLIDER_NUM_FINE, &w.GetGridColliderNumFineNdarray(), nullptr},
      {PM_BUFFER_GRID_TRIGGER_ID_FINE, &w.GetGridTriggerIdFineNdarray(), nullptr},
      {PM_BUFFER_ELEMENT_INDICES, &w.GetElementIndicesNdarray(), nullptr},
  };
  for (const Case& c : cases) {
    TiNdArray record{};
    pm_get_buffer(world, c.id, &record);
    const TiNdArray& expected = c.i32 ? c.i32->ndarray() : c.f32->ndarray();
    EXPECT_TRUE(record.memory != TI_NULL_HANDLE) << c.id;
    EXPECT_TRUE(SameDescriptor(record, expected)) << c.id;
  }
  TiNdArray fine{};
  pm_get_buffer(world, PM_BUFFER_GRID_TRIGGER_ID_FINE, &fine);
  EXPECT_EQ(fine.shape.dim_count, 2u);
  // Grid resolution 16 times super_sampling 2 gives 32 fine cells a side.
  EXPECT_EQ(fine.shape.dims[0], static_cast<uint32_t>(kFine));
  TiNdArray triangles{};
  pm_get_buffer(world, PM_BUFFER_ELEMENT_INDICES, &triangles);
  // One row for each of the max_n_elements = 6, with three indices in each.
  EXPECT_EQ(triangles.shape.dims[0], 6u);
  EXPECT_EQ(triangles.elem_shape.dims[0], 3u);
  EXPECT_EQ(triangles.elem_type, TI_DATA_TYPE_I32);
}

TEST_F(BufferCapi, AnIdBeyondSevenLeavesTheRecordUnchanged) {
  for (uint32_t id : {8u, 9u, 0x7fffffffu, 0xffffffffu}) {
    TiNdArray record;
    // A non-zero pattern makes any write show, even one that only clears the record.
    std::memset(&record, 0xab, sizeof record);
    TiNdArray before = record;
    pm_get_buffer(world, id, &record);
    EXPECT_TRUE(SameDescriptor(record, before)) << id;
  }
  pm_get_buffer(world, PM_BUFFER_PARTICLE_NUM, nullptr);  // no record: nothing happens
}

TEST_F(BufferCapi, OnlyIdsFiveAndSixPaintATexture) {
  testing::StepWithoutSubsteps(*world->world);  // initialises the world, runs no substep
  World& w = *world->world;
  std::vector<int> counts(kFine * kFine, 0), ids(kFine * kFine, -1);
  // Cells are stored by first index times 32 plus second: the count 4 sits at 67, the trigger id 3
  // at 161.
  counts[2 * kFine + 3] = 4;
  ids[5 * kFine + 1] = 3;
  testing::Write(TestRuntime(), WorldAccess::State(w).grid_collider_num_fine, counts);
  testing::Write(TestRuntime(), WorldAccess::State(w).grid_trigger, ids);
  testing::TextureProbe probe(TestRuntime());
  ASSERT_TRUE(probe.IsUsable());
  ti::Texture texture = probe.Make(kFine, kFine, kUntouched);
  const TiTexture record = texture.texture();
  // These ids must come before the two that paint, since the one texture is shared and is never
  // reset.
  for (uint32_t id : {0u, 1u, 2u, 3u, 4u, 7u, 8u}) {
    pm_export_buffer_to_texture(world, id, 0, 1.0f, &record);
    const std::vector<float> texels = probe.Read(texture);
    EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](float v) { return v == kUntouched; }))
        << id;
  }
  pm_export_buffer_to_texture(world, PM_BUFFER_GRID_COLLIDER_NUM_FINE, 0, 1.0f, &record);
  EXPECT_EQ(probe.Read(texture)[2 * kFine + 3], 4.0f);
  pm_export_buffer_to_texture(world, PM_BUFFER_GRID_TRIGGER_ID_FINE, 1, 1.0f, &record);
  // With the flag at 1, second index 1 lands at 32 - 2 = 30 while the first stays 5, so the id is
  // read at 190.
  EXPECT_EQ(probe.Read(texture)[5 * kFine + (kFine - 2)], 3.0f);  // row 1, mirrored
  // A null texture has no result to compare; the test passes if the call returns.
  pm_export_buffer_to_texture(world, PM_BUFFER_GRID_TRIGGER_ID_FINE, 0, 1.0f, nullptr);
}

}  // namespace
}  // namespace plumo
