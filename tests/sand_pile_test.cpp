// A block of sand set on a rough floor slumps to a pile where the same block of fluid spreads over
// the floor, on the kernels a world takes with many particles as on the reference substeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plumo/plumo.hpp"
#include "body_placement.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;

struct Pile {
  float width = 0.0f;
  float height = 0.0f;
};

// The pile's extent: the width between the 2nd and 98th percentile of x and
// the height of the 98th percentile of y above the lowest particle, so a few splashed particles do
// not count.
Pile Measure(const World& world) {
  std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
  std::vector<float> xs, ys;
  for (glm::vec2 p : x) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  const size_t lo = xs.size() / 50, hi = xs.size() - 1 - xs.size() / 50;
  return {xs[hi] - xs[lo], ys[hi] - ys.front()};
}

struct PileCase {
  const char* name;
  MaterialType type;
  bool reference;  // the reference substeps instead of the wide two-grid kernels
};

Pile DropBlock(const PileCase& c) {
  World world(testing::TestRuntime(), false,
              testing::TinyWorld()
                  .Grid(32)
                  .Particles(8000)
                  .Elements(2)
                  .Substep(2e-3f)
                  .Walls()
                  .Boundary(CollisionParameter(CollisionType::Sticky))
                  .Query());
  WorldAccess::UseReferenceSubstep(world, c.reference);
  WorldAccess::SetWideSubstepParticles(world, 1);  // every frame takes the wide kernels
  world.CreateBody(Material(c.type, 1000.0f, 0.05f, 0.3f), At({0.5f, 0.21f}),
                   BoxShape({0.1f, 0.1f}), 0);
  for (int frame = 0; frame < 45; ++frame) world.Step(1.0f / 60.0f);
  EXPECT_EQ(WorldAccess::State(world).grid_turns.wide, !c.reference) << c.name;
  const Pile p = Measure(world);
  return p;
}

TEST(SandPile, KeepsItsHeightOnTheWideKernelsWhereFluidSpreads) {
  const Pile wide = DropBlock({"sand, wide kernels", MaterialType::Sand, false});
  const Pile reference = DropBlock({"sand, reference substeps", MaterialType::Sand, true});
  const Pile fluid = DropBlock({"fluid, wide kernels", MaterialType::Fluid, false});
  // A block 0.2 wide and 0.2 high set on a rough floor: sand slumps to a pile about 0.48 wide and
  // 0.11 high (measured), fluid runs out to about 0.73 and 0.06.
  EXPECT_NEAR(wide.width, reference.width, 0.02f * reference.width);
  EXPECT_NEAR(wide.height, reference.height, 0.02f * reference.height);
  EXPECT_GT(wide.height, 1.5f * fluid.height);
  EXPECT_LT(wide.width, 0.8f * fluid.width);
  EXPECT_GT(wide.height, 0.08f);  // it slumped, and not flat
  EXPECT_LT(wide.height, 0.18f);
}

}  // namespace
}  // namespace plumo
