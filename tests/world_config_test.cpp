// World settings: defaults, derived fields, the grid check and the C record.
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "capi/world_config_record.hpp"
#include "plumo/world.hpp"
#include "test_runtime.hpp"

namespace plumo {
namespace {

using ::testing::HasSubstr;

// Checks world settings at three stages: a plain WorldConfig and its derived cell size, the config
// a World keeps after its constructor has checked the grid and recomputed those fields, and the
// conversion to and from the C record. The worlds are built with false as second argument, as the
// constructor alone does the work under test. The string here is compared with the entire captured
// output, so its colour codes and line end matter as much as its words.
const char* const kGridWarning =
    "\x1b[31mWarning: world_n_grid is too small, which may cause instability. Please increase it "
    "to at least 16.\x1b[0m\n";

// The floats are compared exactly. The derived ones are powers of two: dx is 1/128, and p_vol is
// 1/65536, a quarter of dx squared.
TEST(WorldConfigDefaults, AreTheValuesAWorldStartsFrom) {
  const WorldConfig c;
  EXPECT_EQ(c.n_grid, glm::ivec2(128, 128));
  EXPECT_EQ(c.dx, 0.0078125f);
  EXPECT_EQ(c.inv_dx, 128.0f);
  EXPECT_EQ(c.p_vol, 1.52587890625e-05f);
  EXPECT_EQ(c.substep_dt, 1e-4f);
  EXPECT_EQ(c.max_n_particles, 90000);
  EXPECT_EQ(c.max_n_bodies, 10000);
  EXPECT_EQ(c.max_n_triggers, 10000);
  EXPECT_EQ(c.max_n_elements, 10000);
  EXPECT_EQ(c.max_n_constraints, 10000);
  EXPECT_EQ(c.max_n_outline_lines, 40000);
  EXPECT_EQ(c.super_sampling, 4);
  EXPECT_EQ(c.gravity, glm::vec2(0.0f, -9.8f));
  EXPECT_EQ(c.offset, glm::vec2(0.0f, 0.0f));
  EXPECT_EQ(c.extent, glm::vec2(1.0f, 1.0f));
  EXPECT_EQ(c.lagrangian_force_scale, 1e-6f);
  EXPECT_EQ(c.particle_collider_collision_penalty_force_scale_along_collider_normal_dir, 0.1f);
  EXPECT_EQ(c.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir, 0.1f);
  EXPECT_TRUE(c.has_initial_wall_boundary);
  EXPECT_EQ(c.out_world_boundary_policy, 0);
  EXPECT_TRUE(c.enable_debug);
  EXPECT_FALSE(c.enable_constraints);
  EXPECT_FALSE(c.enable_world_query);
  EXPECT_EQ(c.boundary_collision_parameter.type, CollisionType::Separate);
  EXPECT_EQ(c.boundary_collision_parameter.friction_coeff, 0.0f);
  EXPECT_EQ(c.boundary_collision_parameter.restitution_coeff, 0.0f);
  EXPECT_EQ(c.max_allowed_velocity_scale, 0.25f);
  EXPECT_EQ(c.scale_E_by_1e6, 1);
  EXPECT_EQ(DefaultWorldConfig().n_grid, glm::ivec2(128, 128));
}

// Square cells just large enough for the grid to span the extent on both axes.
TEST(WorldConfigDerived, TheCellsSpanTheExtentOnBothAxes) {
  WorldConfig c;
  c.extent = glm::vec2(2.0f, 1.0f);
  // Assigning extent or n_grid does not touch dx; the derived fields change only when this is
  // called. Here the axes ask for 2/128 and 1/128, and the larger wins.
  c.UpdateDerivedFields();
  EXPECT_EQ(c.dx, 2.0f / 128.0f) << "128 cells span the longer side";
  c.n_grid = glm::ivec2(64, 32);
  c.extent = glm::vec2(1.0f, 0.5f);
  c.UpdateDerivedFields();
  EXPECT_EQ(c.dx, 1.0f / 64.0f);
  EXPECT_EQ(c.inv_dx, 64.0f);
  // The axes ask for 1/16 and 1/64. With cells of 1/64 the 16 columns would cover only a quarter
  // of the width.
  c.n_grid = glm::ivec2(16, 64);
  c.extent = glm::vec2(1.0f, 1.0f);
  c.UpdateDerivedFields();
  EXPECT_EQ(c.dx, 1.0f / 16.0f) << "the coarser axis decides";
}

// The field acts as a switch: at 1 the modulus is multiplied by a million, at 0 it is passed on
// unchanged.
TEST(WorldConfigDerived, YoungsModulusScaling) {
  WorldConfig c;
  EXPECT_EQ(c.DeviceYoungsModulus(2.0f), 2e6f);
  c.scale_E_by_1e6 = 0;
  EXPECT_EQ(c.DeviceYoungsModulus(2.0f), 2.0f);
}

// A grid as requested, the grid the world should end up with, and whether the warning is printed.
struct GridCase {
  glm::ivec2 requested;
  glm::ivec2 expected;
  bool warns;
};

class GridCheck : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridCheck, WorldAppliesItOnce) {
  WorldConfig config;
  config.n_grid = GetParam().requested;
  // An extent in the proportion of the grid the check leaves, so that its cells fit it.
  const glm::ivec2 e = GetParam().expected;
  // Divides by the longer side so that this side becomes 1. For {64, 200} the extent is 0.32 by 1,
  // which gives cells of 1/200 on both axes.
  config.extent = glm::vec2(e) / static_cast<float>(std::max(e.x, e.y));
  ::testing::internal::CaptureStdout();
  World world(testing::TestRuntime(), false, config);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Full equality also catches a warning that is printed twice.
  EXPECT_EQ(out, GetParam().warns ? kGridWarning : "");
  EXPECT_EQ(world.GetWorldConfig().n_grid, GetParam().expected);
}

// The check looks at both axes together. If either is below 16, each axis is raised to at least
// 64, so {15, 40} becomes {64, 64} although 40 alone would pass. If neither is, small values stay:
// {17, 300} is untouched and 16 is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridCheck,
    ::testing::Values(GridCase{{10, 200}, {64, 200}, true}, GridCase{{16, 16}, {16, 16}, false},
                      GridCase{{15, 40}, {64, 64}, true}, GridCase{{200, 8}, {200, 64}, true},
                      GridCase{{0, 0}, {64, 64}, true}, GridCase{{17, 300}, {17, 300}, false}));

// Values written by hand into derived fields do not survive construction; they are computed again
// from the grid and extent, here both still at their defaults.
TEST(WorldConfigDerived, WorldRecomputesHandWrittenDerivedFields) {
  WorldConfig config;
  config.dx = 0.5f;
  config.inv_dx = 2.0f;
  config.p_vol = 3.0f;
  World world(testing::TestRuntime(), false, config);
  EXPECT_EQ(world.GetWorldConfig().dx, 0.0078125f);
  EXPECT_EQ(world.GetWorldConfig().inv_dx, 128.0f);
  EXPECT_EQ(world.GetWorldConfig().p_vol, 1.52587890625e-05f);
}

TEST(WorldConfigDerived, GridWarningRecomputesDxForTheRaisedGrid) {
  WorldConfig config;
  config.n_grid = glm::ivec2(8, 8);
  ::testing::internal::CaptureStdout();
  World world(testing::TestRuntime(), false, config);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("world_n_grid is too small"));
  // The 8 by 8 request is raised to 64 by 64 before dx is computed; the other order would leave
  // 1/8.
  EXPECT_EQ(world.GetWorldConfig().dx, 1.0f / 64.0f);
}

// Most values differ from the defaults, so a field lost in conversion shows up as a default in the
// tests below.
PmWorldConfig SampleRecord() {
  PmWorldConfig r{};
  r.max_n_particles = 1000;
  r.max_n_bodies = 20;
  r.max_n_elements = 30;
  r.max_n_triggers = 40;
  r.grid_resolution = 96;
  r.offset = {-1.0f, 2.0f};
  r.extent = {3.0f, 1.5f};
  r.substep_dt = 2e-4f;
  r.gravity = {1.0f, -5.0f};
  r.out_world_boundary_policy = 1;
  // Nonzero but not 1, to show that the conversion treats it as a truth value.
  r.enable_debug = 5;
  r.enable_world_query = 1;
  r.mesh_body_force_scale = 3e-6f;
  r.particle_collider_collision_penalty_force_scale_along_collider_normal_dir = 0.7f;
  r.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir = 0.8f;
  r.super_sampling = 2;
  return r;
}

TEST(PmWorldConfigRecord, BecomesAConfigWithoutWallsAndOtherwiseDefaults) {
  const WorldConfig c = ToWorldConfig(SampleRecord());
  EXPECT_EQ(c.max_n_particles, 1000);
  EXPECT_EQ(c.max_n_bodies, 20);
  EXPECT_EQ(c.max_n_elements, 30);
  EXPECT_EQ(c.max_n_triggers, 40);
  // The record holds one resolution, for the longer side. The cell size is 3/96 = 0.03125, and 1.5
  // / 0.03125 gives 48 cells on the other axis.
  EXPECT_EQ(c.n_grid, glm::ivec2(96, 48)) << "96 cells along the longer side";
  EXPECT_EQ(c.offset, glm::vec2(-1.0f, 2.0f));
  EXPECT_EQ(c.extent, glm::vec2(3.0f, 1.5f));
  EXPECT_EQ(c.substep_dt, 2e-4f);
  EXPECT_EQ(c.gravity, glm::vec2(1.0f, -5.0f));
  EXPECT_EQ(c.out_world_boundary_policy, 1);
  EXPECT_TRUE(c.enable_debug);
  EXPECT_TRUE(c.enable_world_query);
  EXPECT_EQ(c.lagrangian_force_scale, 3e-6f);
  EXPECT_EQ(c.particle_collider_collision_penalty_force_scale_along_collider_normal_dir, 0.7f);
  EXPECT_EQ(c.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir, 0.8f);
  EXPECT_EQ(c.super_sampling, 2);
  // This differs from a default WorldConfig, which has walls. The three checks after it cover
  // settings that keep their defaults.
  EXPECT_FALSE(c.has_initial_wall_boundary);
  EXPECT_FALSE(c.enable_constraints);
  EXPECT_EQ(c.scale_E_by_1e6, 1);
  EXPECT_EQ(c.max_n_constraints, 10000);
  EXPECT_EQ(c.dx, 3.0f / 96.0f);
}

TEST(PmWorldConfigRecord, RoundTripsAndNormalisesBooleans) {
  const PmWorldConfig back = ToPmWorldConfig(ToWorldConfig(SampleRecord()));
  PmWorldConfig expected = SampleRecord();
  // The 5 became true on the way in and comes back as 1; the rest of the record must match byte
  // for byte.
  expected.enable_debug = 1;
  EXPECT_EQ(std::memcmp(&back, &expected, sizeof(PmWorldConfig)), 0);
}

// Only the larger dimension fits in the record, whichever axis it belongs to; the other one has to
// be worked out again from the extent.
TEST(PmWorldConfigRecord, ReportsTheLargerGridDimension) {
  WorldConfig c;
  c.n_grid = glm::ivec2(128, 64);
  EXPECT_EQ(ToPmWorldConfig(c).grid_resolution, 128);
  c.n_grid = glm::ivec2(32, 200);
  EXPECT_EQ(ToPmWorldConfig(c).grid_resolution, 200);
}

}  // namespace
}  // namespace plumo
