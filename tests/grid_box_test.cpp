// Which grid nodes a frame of substeps on two grids visits: every node a particle's stencil can
// reach at the grid's speed limit, and nothing when the particles' motion is not bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "world/grid_box.hpp"

namespace plumo {
namespace {

// A 64 x 64 grid over the unit square at `offset`: node i sits at offset + i / 64.
WorldConfig Grid64(glm::vec2 offset = {0.0f, 0.0f}, float speed_limit = 0.25f) {
  WorldConfig config;
  config.n_grid = {64, 64};
  config.extent = {1.0f, 1.0f};
  config.offset = offset;
  config.max_allowed_velocity_scale = speed_limit;
  config.UpdateDerivedFields();
  return config;
}

// The box of particles whose stencil bases (x * 64 - 0.5 per axis) run from `first` to `last`.
glm::vec4 BoxOfBases(glm::vec2 first, glm::vec2 last, glm::vec2 offset = {0.0f, 0.0f}) {
  const glm::vec2 low = (first + 0.5f) / 64.0f + offset;
  const glm::vec2 high = (last + 0.5f) / 64.0f + offset;
  return {low.x, low.y, high.x, high.y};
}

// For substep counts from none to many, the box holds every node of the stencils of particles
// moved by up to the speed limit (0.25 cells) each substep, and at most a few nodes more.
TEST(ReachableNodes, HoldTheStencilsOfEveryReachablePositionAndLittleMore) {
  const glm::vec2 first(20.3f, 30.0f), last(25.0f, 33.7f);
  for (int substeps : {0, 1, 8, 20}) {
    const std::optional<GridBox> box = ReachableNodes(BoxOfBases(first, last), Grid64(), substeps);
    ASSERT_TRUE(box.has_value()) << substeps;
    const float reach = 0.25f * static_cast<float>(substeps);
    for (int axis = 0; axis < 2; ++axis) {
      const int lowest = static_cast<int>(std::floor(first[axis] - reach));
      const int highest = static_cast<int>(std::floor(last[axis] + reach)) + 2;  // last node
      EXPECT_LE(box->lo[axis], lowest) << substeps;
      EXPECT_GE(box->lo[axis], lowest - 3) << substeps;
      EXPECT_GT(box->hi[axis], highest) << substeps;
      EXPECT_LE(box->hi[axis], highest + 4) << substeps;
    }
  }
}

// The speed limit sets the reach (its sign does not: a negative limit also caps the speed at its
// size), the offset only moves the positions, and the box never leaves the grid.
TEST(ReachableNodes, FollowTheSpeedLimitTheOffsetAndTheGridEdges) {
  const glm::vec4 middle = BoxOfBases({30.0f, 30.0f}, {31.0f, 31.0f});
  const GridBox slow = *ReachableNodes(middle, Grid64(), 16);
  const GridBox fast = *ReachableNodes(middle, Grid64({0.0f, 0.0f}, 0.5f), 16);
  EXPECT_EQ(slow.lo.x - fast.lo.x, 4);  // 16 substeps x 0.25 cells more on each side
  EXPECT_EQ(fast.hi.x - slow.hi.x, 4);
  const GridBox negative = *ReachableNodes(middle, Grid64({0.0f, 0.0f}, -0.25f), 16);
  EXPECT_EQ(negative.lo, slow.lo);
  EXPECT_EQ(negative.hi, slow.hi);

  const glm::vec2 offset(10.0f, -5.0f);
  const GridBox moved =
      *ReachableNodes(BoxOfBases({30.0f, 30.0f}, {31.0f, 31.0f}, offset), Grid64(offset), 16);
  EXPECT_EQ(moved.lo, slow.lo);
  EXPECT_EQ(moved.hi, slow.hi);

  const GridBox edges = *ReachableNodes(BoxOfBases({1.0f, 1.0f}, {60.0f, 60.0f}), Grid64(), 40);
  EXPECT_EQ(edges.lo, glm::ivec2(0, 0));
  EXPECT_EQ(edges.hi, glm::ivec2(64, 64));
}

// A particle whose stencil is not inside the grid keeps a velocity the speed limit never saw: the
// whole grid. The stencil is inside while its base lies in (-1, 62) on a 64-node axis.
TEST(ReachableNodes, AreUnboundedWhenAStencilLeavesTheGrid) {
  struct Case {
    glm::vec2 first, last;
    bool bounded;
  };
  const Case cases[] = {
      {{-0.9f, 10.0f}, {20.0f, 20.0f}, true},   // base 0 after truncation: inside
      {{-1.0f, 10.0f}, {20.0f, 20.0f}, false},  // base -1
      {{10.0f, -1.5f}, {20.0f, 20.0f}, false},  // below on the other axis
      {{10.0f, 10.0f}, {61.9f, 20.0f}, true},   // base 61: the last stencil inside
      {{10.0f, 10.0f}, {62.0f, 20.0f}, false},  // base 62: its third node would be 64
      {{10.0f, 10.0f}, {20.0f, 62.5f}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReachableNodes(BoxOfBases(c.first, c.last), Grid64(), 8).has_value(), c.bounded)
        << c.first.x << " " << c.first.y << " .. " << c.last.x << " " << c.last.y;
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(ReachableNodes({0.2f, 0.2f, inf, 0.3f}, Grid64(), 8).has_value());
  EXPECT_FALSE(ReachableNodes({nan, 0.2f, 0.3f, 0.3f}, Grid64(), 8).has_value());
  // A speed limit without bound reaches everywhere.
  EXPECT_FALSE(
      ReachableNodes(BoxOfBases({30.0f, 30.0f}, {31.0f, 31.0f}), Grid64({0.0f, 0.0f}, inf), 8)
          .has_value());
}

// No particle (the empty box calc_aabb leaves) reaches no node; the hull of two boxes holds both
// and ignores an empty one.
TEST(ReachableNodes, AreNoneWithoutParticles) {
  const std::optional<GridBox> none = ReachableNodes({1e30f, 1e30f, -1e30f, -1e30f}, Grid64(), 8);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->Empty());
  const GridBox a{{2, 3}, {10, 12}}, b{{5, 1}, {20, 6}};
  const GridBox both = Hull(a, b);
  EXPECT_EQ(both.lo, glm::ivec2(2, 1));
  EXPECT_EQ(both.hi, glm::ivec2(20, 12));
  EXPECT_EQ(Hull(*none, a).lo, a.lo);
  EXPECT_EQ(Hull(a, *none).hi, a.hi);
}

}  // namespace
}  // namespace plumo
