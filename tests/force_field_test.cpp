// Force fields through the step on the real runtime: which grid nodes a field pushes and by how
// much, that it acts during exactly one frame, and that the momentum it adds reaches the particles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/plumo.hpp"
#include "body_placement.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::ReadBack;
using testing::TestRuntime;

constexpr int kCells = 16;
constexpr float kDx = 1.0f / kCells;
constexpr float kSubstep = 1e-3f;

WorldConfig FieldConfig() {
  return testing::TinyWorld()
      .Grid(kCells)
      .Particles(2000)
      .Bodies(4)
      .Triggers(2)
      .Elements(2)
      .Substep(kSubstep)
      .NoGravity();
}

class ForceField : public testing::WorldTest {
 protected:
  ForceField() : WorldTest(FieldConfig()) {}

  // Grid momentum per node after the last substep of a step; with no particle every node keeps
  // what the field added in that substep.
  std::vector<glm::vec2> GridAfterStep(float dt) {
    world.Step(dt);
    const std::vector<float> g = ReadBack(world.Runtime(), state.grid_v);
    std::vector<glm::vec2> nodes(kCells * kCells);
    for (int q = 0; q < kCells * kCells; ++q) nodes[q] = {g[2 * q], g[2 * q + 1]};
    return nodes;
  }
};

int Node(int i, int j) { return i * kCells + j; }

TEST_F(ForceField, PushesTheNodesOfTheDiskRimIncluded) {
  // Centre on node (8, 8); distances are exact multiples of dx, so the rim test is exact.
  const glm::vec2 node88(8 * kDx, 8 * kDx);
  const struct {
    const char* name;
    glm::vec2 center;
    float radius;
    int reach_squared;  // pushed nodes: (i - 8)^2 + (j - 8)^2 <= reach_squared, -1 for none
  } cases[] = {
      {"radius 3 cells: the rim (8 + 3, 8) is pushed", node88, 3 * kDx, 9},
      {"a hair smaller: the rim is not", node88, 3 * kDx * (1.0f - 1e-6f), 8},
      {"radius 0 on a node: that node only", node88, 0.0f, 0},
      {"radius 0 between nodes: none", node88 + glm::vec2(0.5f * kDx), 0.0f, -1},
  };
  const glm::vec2 force(3.0f, -1.5f);
  const float duration = 0.02f;  // over 4 substeps of 1e-3 + the dropped rest of the frame
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world.AddForceField(force, duration, c.center, c.radius);
    const std::vector<glm::vec2> grid = GridAfterStep(4 * kSubstep);
    int pushed = 0;
    for (int i = 0; i < kCells; ++i) {
      for (int j = 0; j < kCells; ++j) {
        const int d2 = (i - 8) * (i - 8) + (j - 8) * (j - 8);
        const glm::vec2 expected = d2 <= c.reach_squared ? force * (duration / 4) : glm::vec2(0.0f);
        EXPECT_FLOAT_EQ(grid[Node(i, j)].x, expected.x) << i << ", " << j;
        EXPECT_FLOAT_EQ(grid[Node(i, j)].y, expected.y) << i << ", " << j;
        pushed += grid[Node(i, j)] != glm::vec2(0.0f);
      }
    }
    EXPECT_EQ(pushed > 0, c.reach_squared >= 0);
  }
}

TEST_F(ForceField, ActsDuringTheNextFrameOnlyAndTheLastRequestWins) {
  world.AddForceField({1.0f, 0.0f}, 0.01f, {4 * kDx, 4 * kDx}, kDx);
  world.AddForceField({0.0f, 2.0f}, 0.01f, {12 * kDx, 12 * kDx}, kDx);
  std::vector<glm::vec2> grid = GridAfterStep(kSubstep);
  EXPECT_EQ(grid[Node(4, 4)], glm::vec2(0.0f));
  EXPECT_FLOAT_EQ(grid[Node(12, 12)].y, 0.02f);
  grid = GridAfterStep(kSubstep);  // the next frame: nothing
  EXPECT_EQ(grid[Node(12, 12)], glm::vec2(0.0f));

  // A frame without substeps drops the request unused.
  world.AddForceField({0.0f, 2.0f}, 0.01f, {12 * kDx, 12 * kDx}, kDx);
  testing::StepWithoutSubsteps(world);
  world.SetSubstepTimeStep(kSubstep);
  grid = GridAfterStep(kSubstep);
  EXPECT_EQ(grid[Node(12, 12)], glm::vec2(0.0f));
}

TEST_F(ForceField, MomentumAddedPerNodeSumsToForceTimesDurationOverAStep) {
  // An elastic block at rest covers every stencil node of a disk of radius 2 cells at its centre,
  // so no pushed node is empty; its internal forces move no net momentum.
  std::vector<glm::vec2> lattice;
  for (int i = -8; i <= 8; ++i)
    for (int j = -8; j <= 8; ++j) lattice.push_back(glm::vec2(i, j) * (0.5f * kDx));
  world.CreateCustomBody(Material(MaterialType::Elastic, 2.0f, 1e-3f, 0.2f), At({0.5f, 0.5f}),
                         lattice, 0);
  const int n = world.GetCurrentParticleCount();
  ASSERT_EQ(n, 17 * 17);
  const glm::vec2 force(0.5f, -0.25f);
  const float duration = 0.03f;
  world.AddForceField(force, duration, {0.5f, 0.5f}, 2 * kDx);
  const int substeps = 5;
  world.Step(substeps * kSubstep);
  const std::vector<float> v = ReadBack(world.Runtime(), state.particle_v);
  const double mass = ReadBack(world.Runtime(), state.body_p_mass)[0];
  glm::dvec2 momentum(0.0);
  for (int p = 0; p < n; ++p) momentum += mass * glm::dvec2(v[2 * p], v[2 * p + 1]);
  const int nodes = 13;  // integer points with i^2 + j^2 <= 4
  const glm::dvec2 expected = glm::dvec2(force) * static_cast<double>(duration * nodes);
  EXPECT_NEAR(momentum.x, expected.x, 1e-3 * glm::length(expected));
  EXPECT_NEAR(momentum.y, expected.y, 1e-3 * glm::length(expected));
}

}  // namespace
}  // namespace plumo
