// What a C host sets up beyond the plain record: the default record, walls, grids of non-square
// extents, the message callback, and handles that stay stale after their body's row is reused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capi/world_handle.hpp"
#include "plumo/messages.hpp"
#include "plumo/plumo.h"
#include "plumo/world.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

/// A frame that applies the requests made since the last one and runs no substep (a frame of dt 0
/// is a paused frame, which applies nothing).
void StepWithoutSubsteps(PmWorld world) { testing::StepWithoutSubsteps(*world->world); }

using testing::TestRuntime;

PmWorldConfig SmallRecord() {
  PmWorldConfig record = pm_default_world_config();
  record.max_n_particles = 64;
  record.max_n_bodies = 4;
  record.max_n_triggers = 4;
  record.max_n_elements = 4;
  record.grid_resolution = 16;
  record.enable_debug = 0;
  return record;
}

WorldState& StateOf(PmWorld world) { return WorldAccess::State(*world->world); }

TEST(CapiWorldSetup, TheDefaultRecordIsTheLibrarysDefaults) {
  const PmWorldConfig record = pm_default_world_config();
  const WorldConfig& d = DefaultWorldConfig();
  EXPECT_EQ(record.grid_resolution, 128);
  EXPECT_EQ(record.max_n_particles, d.max_n_particles);
  EXPECT_EQ(record.max_n_bodies, d.max_n_bodies);
  EXPECT_EQ(record.substep_dt, d.substep_dt);
  EXPECT_EQ(record.gravity.y, d.gravity.y);
  EXPECT_EQ(record.extent.x, 1.0f);
  EXPECT_EQ(record.super_sampling, d.super_sampling);
  EXPECT_EQ(record.enable_debug, 1);
}

TEST(CapiWorldSetup, AWorldWithWallsGetsFourWallsAndTheirContact) {
  const PmWorldConfig record = SmallRecord();
  const PmCollisionParameter sticky{PM_COLLISION_TYPE_STICKY, 0.5f, 0.0f};
  PmWorld walled = pm_create_world_with_walls(TI_ARCH_VULKAN, TestRuntime(), &record, &sticky);
  PmWorld plain = pm_create_world(TI_ARCH_VULKAN, TestRuntime(), &record);
  ASSERT_NE(walled, nullptr);
  StepWithoutSubsteps(walled);
  StepWithoutSubsteps(plain);
  EXPECT_EQ(StateOf(walled).wall_collider_ids.size(), 4u);
  EXPECT_EQ(StateOf(plain).wall_collider_ids.size(), 0u);
  EXPECT_EQ(StateOf(walled).config.boundary_collision_parameter.type, CollisionType::Sticky);
  EXPECT_EQ(StateOf(walled).config.boundary_collision_parameter.friction_coeff, 0.5f);
  pm_destroy_world(walled);
  pm_destroy_world(plain);
}

// The grid resolution counts cells along the extent's longer side; the shorter one gets as many
// square cells as span it.
TEST(CapiWorldSetup, ANonSquareExtentGetsAGridThatSpansIt) {
  PmWorldConfig record = SmallRecord();
  record.grid_resolution = 64;
  for (const auto& [extent, grid] : std::vector<std::pair<PmVec2, PmIVec2>>{
           {{2.0f, 1.0f}, {64, 32}}, {{1.0f, 4.0f}, {16, 64}}, {{1.0f, 0.3f}, {64, 20}}}) {
    record.extent = extent;
    PmWorld world = pm_create_world(TI_ARCH_VULKAN, TestRuntime(), &record);
    const PmIVec2 n = pm_get_world_grid_resolution(world);
    EXPECT_EQ(n.x, grid.x) << extent.x << " x " << extent.y;
    EXPECT_EQ(n.y, grid.y) << extent.x << " x " << extent.y;
    EXPECT_EQ(pm_get_world_config(world).grid_resolution, 64);
    pm_destroy_world(world);
  }
}

struct Received {
  std::vector<std::pair<int32_t, std::string>> messages;
};

void Collect(int32_t severity, const char* text, void* user_data) {
  static_cast<Received*>(user_data)->messages.emplace_back(severity, text);
}

TEST(MessageHook, ReceivesEachWarningInsteadOfStandardOutput) {
  const PmWorldConfig record = SmallRecord();
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, TestRuntime(), &record);
  Received received;
  pm_set_message_callback(Collect, &received);
  ::testing::internal::CaptureStdout();
  const PmVec2 bad{NAN, 0.0f};
  pm_set_gravity(world, &bad);
  const PmMaterial material{PM_MATERIAL_TYPE_ELASTIC, 1000.0f, 1.0f, 0.2f};
  const PmKinematics at{{0.5f, 0.5f}, 0.0f, {0.0f, 0.0f}, 0.0f, PM_MOBILITY_DYNAMIC};
  std::vector<PmVec2> many(65, PmVec2{0.0f, 0.0f});
  pm_create_custom_body(world, &material, &at, 65, many.data(), 0);
  StepWithoutSubsteps(world);  // the body does not fit
  pm_set_message_callback(nullptr, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(received.messages.size(), 2u);
  EXPECT_EQ(received.messages[0].first, PM_MESSAGE_WARNING);
  // The severity says it is a warning; the text does not say it again.
  EXPECT_EQ(received.messages[0].second,
            "pm_set_gravity's gravity is not finite; the gravity is unchanged.");
  EXPECT_EQ(received.messages[1],
            (std::pair<int32_t, std::string>{PM_MESSAGE_WARNING, "Too many particles!"}));

  // Without the hook the same warning is a red line again; the class interface hook likewise.
  ::testing::internal::CaptureStdout();
  pm_set_gravity(world, &bad);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "\x1b[31mWarning: " + received.messages[0].second + "\x1b[0m\n");
  std::vector<MessageSeverity> severities;
  SetMessageHook([&](MessageSeverity s, const std::string&) { severities.push_back(s); });
  pm_set_gravity(world, &bad);
  SetMessageHook(nullptr);
  EXPECT_EQ(severities, std::vector<MessageSeverity>{MessageSeverity::Warning});
  pm_destroy_world(world);
}

// A destroyed body's handle stays refused once a new body has taken both its row (its id) and its
// handle's slot.
TEST(CapiHandleReuse, AStaleBodyHandleStaysRefusedAfterItsSlotIsReused) {
  const PmWorldConfig record = SmallRecord();
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, TestRuntime(), &record);
  const PmMaterial material{PM_MATERIAL_TYPE_ELASTIC, 1000.0f, 1.0f, 0.2f};
  const PmKinematics at{{0.5f, 0.5f}, 0.0f, {0.0f, 0.0f}, 0.0f, PM_MOBILITY_DYNAMIC};
  const PmVec2 point{0.0f, 0.0f};
  PmBody old = pm_create_custom_body(world, &material, &at, 1, &point, 1);
  StepWithoutSubsteps(world);
  const int32_t id = pm_get_body_id(old);
  pm_destroy_body(old);
  StepWithoutSubsteps(world);
  EXPECT_EQ(pm_body_is_valid(old), 0);  // also frees the handle's slot
  PmBody fresh = pm_create_custom_body(world, &material, &at, 1, &point, 2);
  StepWithoutSubsteps(world);
  ASSERT_EQ(pm_get_body_id(fresh), id) << "the row is reused";
  const auto slot = [](PmBody body) {
    return reinterpret_cast<uintptr_t>(body) & ((uintptr_t{1} << (sizeof(uintptr_t) * 4)) - 1);
  };
  EXPECT_EQ(slot(fresh), slot(old)) << "the handle's slot is reused";
  EXPECT_NE(fresh, old);
  ::testing::internal::CaptureStdout();
  pm_set_body_tag(old, 9);
  pm_destroy_body(old);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("names no body"), std::string::npos);
  StepWithoutSubsteps(world);
  EXPECT_EQ(pm_body_is_valid(fresh), 1);
  EXPECT_EQ(pm_get_body_id(old), -1);
  EXPECT_EQ(testing::ReadBack(world->world->Runtime(), StateOf(world).particle_tag)[0], 2);
  pm_destroy_world(world);
}

}  // namespace
}  // namespace plumo
