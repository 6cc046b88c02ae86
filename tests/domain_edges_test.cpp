// The edges of the domain: a body partly outside keeps moving where the grid reaches it, a body
// wholly outside is frozen or removed and comes back whole; grids that span extents of any shape.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "body_placement.hpp"
#include "plumo/shapes.hpp"
#include "plumo/world.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::ReadBack;
using testing::TestRuntime;

constexpr int kOutOfDomainBit = 4;
constexpr float kFrame = 1.0f / 60.0f;

std::vector<glm::vec2> Positions(World& world) {
  const WorldState& state = WorldAccess::State(world);
  const std::vector<float> x = ReadBack(world.Runtime(), state.particle_x);
  std::vector<glm::vec2> points(state.world_cur_n_particles);
  for (size_t i = 0; i < points.size(); ++i) points[i] = {x[2 * i], x[2 * i + 1]};
  return points;
}

int BodyBits(World& world, int id) {
  return ReadBack(world.Runtime(), WorldAccess::State(world).body_mobility)[id] & kOutOfDomainBit;
}

Material Water() {
  Material water;
  water.type = MaterialType::Fluid;
  return water;
}

class DomainEdge : public ::testing::TestWithParam<int> {
 protected:
  static WorldConfig Config(int policy) {
    return testing::TinyWorld().Grid(32).SuperSampling(1).Particles(20000).OutOfDomainPolicy(
        policy);
  }
};

// One body with a particle either side of the grid's reach on the left (a stencil reaches half a
// cell past the first node): the one beyond is held (or removed under policy 1), the rest of the
// body moves.
TEST_P(DomainEdge, OnlyTheParticlesBeyondTheGridsReachAreHeld) {
  World world(TestRuntime(), true, testing::TinyWorld(Config(GetParam())).NoGravity());
  const float dx = world.GetWorldConfig().dx;
  const std::vector<glm::vec2> points = {{-0.55f * dx, 0.5f}, {-0.45f * dx, 0.5f}, {0.3f, 0.5f}};
  world.CreateCustomBody(
      Water(), Kinematics({0.0f, 0.0f}, 0.0f, {0.0f, 1.0f}, 0.0f, Mobility::Dynamic), points, 0);
  world.Step(kFrame);
  EXPECT_EQ(BodyBits(world, 0), 0) << "a body partly inside is not frozen";
  std::vector<glm::vec2> after = Positions(world);
  if (GetParam() == 1) {
    ASSERT_EQ(after.size(), 2u) << "only the particle beyond the reach is removed";
    for (glm::vec2 p : after) EXPECT_GT(p.y, 0.51f);
  } else {
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], points[0]) << "held where it left the grid";
    EXPECT_GT(after[1].y, 0.51f);
    EXPECT_GT(after[2].y, 0.51f);
  }
}

// A splash thrown at the edge of a world without walls: what reaches the edge stops there, and
// every particle the grid still reaches keeps moving.
TEST_P(DomainEdge, ASplashReachingTheEdgeKeepsMovingEverywhereInside) {
  World world(TestRuntime(), true, Config(GetParam()));
  const float dx = world.GetWorldConfig().dx;
  world.CreateBody(Water(), Kinematics({0.2f, 0.5f}, 0.0f, {-3.0f, 0.0f}, 0.0f, Mobility::Dynamic),
                   BoxShape({0.1f, 0.1f}), 0);
  const int added = world.GetCurrentParticleCount();
  ASSERT_GT(added, 0);
  for (int frame = 0; frame < 6; ++frame) world.Step(kFrame);
  const std::vector<glm::vec2> before = Positions(world);
  world.Step(kFrame);
  const std::vector<glm::vec2> after = Positions(world);
  if (GetParam() == 1) {
    EXPECT_LT(static_cast<int>(after.size()), added) << "what left is removed";
    EXPECT_GT(after.size(), 0u) << "and only that";
    return;  // the compaction moved the survivors
  }
  ASSERT_EQ(after.size(), before.size());
  // The grid's reach, in cells: from half a cell before the first node to a cell and a half
  // before the last one.
  const auto within = [dx](glm::vec2 x, float margin) {
    const glm::vec2 cells = x / dx;
    return cells.x > -0.5f + margin && cells.y > -0.5f + margin && cells.x < 30.5f - margin &&
           cells.y < 30.5f - margin;
  };
  int inside = 0, at_edge = 0;
  for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
    if (within(before[i], 0.01f)) {
      ++inside;
      EXPECT_NE(after[i], before[i]) << "particle " << i << " stopped";
    } else if (!within(before[i], -0.01f)) {
      ++at_edge;
      EXPECT_EQ(after[i], before[i]);
    }
  }
  EXPECT_GT(inside, 0);
  EXPECT_GT(at_edge, 0) << "the splash reached the edge";
}

// The domain scrolls away from a moving body and back: frozen while wholly outside (removed under
// policy 1), then the whole body moves on.
TEST_P(DomainEdge, ABodyScrolledOutAndBackComesBackWhole) {
  World world(TestRuntime(), true, testing::TinyWorld(Config(GetParam())).NoGravity());
  world.CreateBody(Water(), Kinematics({0.5f, 0.5f}, 0.0f, {0.3f, 0.0f}, 0.0f, Mobility::Dynamic),
                   BoxShape({0.05f, 0.05f}), 0);
  world.Step(kFrame);
  const int count = WorldAccess::State(world).world_cur_n_particles;
  ASSERT_GT(count, 0);
  world.SetWorldOffset({3.0f, 0.0f});
  world.Step(kFrame);
  if (GetParam() == 1) {
    EXPECT_EQ(WorldAccess::State(world).world_cur_n_particles, 0);
    return;
  }
  EXPECT_EQ(BodyBits(world, 0), kOutOfDomainBit);
  const std::vector<glm::vec2> out = Positions(world);
  world.Step(kFrame);
  EXPECT_EQ(Positions(world), out) << "frozen while outside";
  world.SetWorldOffset({0.0f, 0.0f});
  world.Step(kFrame);
  world.Step(kFrame);
  const std::vector<glm::vec2> back = Positions(world);
  ASSERT_EQ(static_cast<int>(back.size()), count);
  EXPECT_EQ(BodyBits(world, 0), 0);
  for (int i = 0; i < count; ++i) EXPECT_GT(back[i].x, out[i].x) << "particle " << i;
}

INSTANTIATE_TEST_SUITE_P(Policies, DomainEdge, ::testing::Values(0, 1));

// The body bit at its threshold: set only when the body's box lies wholly beyond the half-cell
// margin, on any side.
TEST(DomainEdgeBodyBit, IsSetOnlyForABodyWhollyOutsideTheMargin) {
  World world(TestRuntime(), true,
              testing::TinyWorld().Grid(32).SuperSampling(1).Bodies(8).NoGravity());
  const float dx = world.GetWorldConfig().dx;
  const float m = 0.5f * dx;
  struct Case {
    std::vector<glm::vec2> points;
    bool outside;
  };
  const std::vector<Case> cases = {
      {{{m * 0.9f, 0.5f}, {m * 0.95f, 0.5f}}, true},  // left, wholly out
      {{{m * 0.9f, 0.5f}, {m * 1.1f, 0.5f}}, false},  // straddles the left margin
      {{{0.5f, 1.0f - m * 0.9f}}, true},              // top
      {{{0.5f, 1.0f - m * 1.1f}, {0.5f, 1.0f - m * 0.9f}}, false},
      {{{1.0f - m * 0.9f, 0.5f}}, true},  // right
      {{{0.5f, m * 0.9f}}, true},         // bottom
      {{{0.5f, m * 1.1f}}, false},
  };
  for (const Case& c : cases) world.CreateCustomBody(Material(), At({0.0f, 0.0f}), c.points, 0);
  testing::StepWithoutSubsteps(world);
  for (size_t id = 0; id < cases.size(); ++id) {
    EXPECT_EQ(BodyBits(world, static_cast<int>(id)), cases[id].outside ? kOutOfDomainBit : 0)
        << "case " << id;
  }
}

// Worlds of other shapes: bodies placed across the whole extent all fall, whether the grid has
// the extent's proportion or (with a warning naming the grid that would) not.
struct ShapeCase {
  glm::vec2 extent;
  glm::ivec2 grid;
  float dx;
  bool warns;
};

class DomainShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(DomainShape, BodiesMoveEverywhereInTheExtent) {
  const ShapeCase& c = GetParam();
  ::testing::internal::CaptureStdout();
  World world(TestRuntime(), true,
              testing::TinyWorld().Extent(c.extent).Grid(c.grid.x, c.grid.y).SuperSampling(1));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("does not fit the extent") != std::string::npos, c.warns) << printed;
  EXPECT_EQ(world.GetWorldConfig().dx, c.dx);
  std::vector<glm::vec2> centers;
  for (float fx : {0.05f, 0.5f, 0.95f}) {
    for (float fy : {0.1f, 0.9f}) centers.push_back(c.extent * glm::vec2(fx, fy));
  }
  for (glm::vec2 center : centers) {
    world.CreateCustomBody(Water(), At(center), {{0.0f, 0.0f}}, 0);
  }
  world.Step(kFrame);
  const std::vector<glm::vec2> after = Positions(world);
  ASSERT_EQ(after.size(), centers.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_LT(after[i].y, centers[i].y)
        << "the body at (" << centers[i].x << ", " << centers[i].y << ") did not fall";
  }
}

INSTANTIATE_TEST_SUITE_P(Extents, DomainShape,
                         ::testing::Values(ShapeCase{{2.0f, 1.0f}, {32, 16}, 1.0f / 16.0f, false},
                                           ShapeCase{{4.0f, 1.0f}, {64, 16}, 1.0f / 16.0f, false},
                                           ShapeCase{{2.0f, 1.0f}, {32, 32}, 1.0f / 16.0f, true},
                                           ShapeCase{{1.0f, 1.0f}, {32, 32}, 1.0f / 32.0f, false}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                           const ShapeCase& c = info.param;
                           return "Extent" + std::to_string(static_cast<int>(c.extent.x)) + "x" +
                                  std::to_string(static_cast<int>(c.extent.y)) + "Grid" +
                                  std::to_string(c.grid.x) + "x" + std::to_string(c.grid.y);
                         });

TEST(DomainShapeWarning, NamesTheGridThatFits) {
  WorldConfig config = testing::TinyWorld().Extent({4.0f, 1.0f}).Grid(32, 32);
  ::testing::internal::CaptureStdout();
  World world(TestRuntime(), false, config);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\x1b[31mWarning: WorldConfig.n_grid (32, 32) does not fit the extent (4, 1) with "
            "square cells: cells of 0.125000 span it, leaving 24 cells unused along y; n_grid "
            "(128, 32) would cover it with cells of 0.031250.\x1b[0m\n");
}

// An extent of extreme proportion asks for more cells than an integer holds: the warning says
// no grid fits rather than converting the count.
TEST(DomainShapeWarning, ExtremeProportionNamesNoGrid) {
  WorldConfig config = testing::TinyWorld().Extent({1e15f, 1e-15f}).Grid(32, 32);
  ::testing::internal::CaptureStdout();
  World world(TestRuntime(), false, config);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("does not fit the extent (1e+15, 1e-15)"), std::string::npos) << printed;
  EXPECT_NE(printed.find("; no grid of square cells of"), std::string::npos) << printed;
}

}  // namespace
}  // namespace plumo
