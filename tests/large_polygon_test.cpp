// Polygons of many vertices: the mesh kernels test every triangle for each fine cell (or sample
// point), so a large polygon must still cover its whole inside, and one too large for the device's
// loop budget is refused with a warning instead of losing part of its area.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "bodies/shape_arguments.hpp"
#include "body_placement.hpp"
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

// 32 x 32 cells and 128 x 128 fine cells over the unit square, no walls.
WorldConfig SmallConfig() { return testing::TinyWorld().Grid(32).Particles(65536).Query(); }

std::vector<glm::vec2> Ring(int n, float radius) {
  std::vector<glm::vec2> ring;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * i / n;
    ring.push_back(
        {static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a))});
  }
  return ring;
}

int CoveredFineCells(World& world) {
  int cells = 0;
  for (int c : ReadBack(world.Runtime(), WorldAccess::State(world).grid_collider_num_fine))
    cells += c > 0;
  return cells;
}

TEST(LargePolygons, TheTriangleLimitFollowsTheItemsPerInvocation) {
  EXPECT_EQ(MaxPolygonTriangles(0), 65534);
  EXPECT_EQ(MaxPolygonTriangles(kMeshKernelInvocations), 65534);
  EXPECT_EQ(MaxPolygonTriangles(kMeshKernelInvocations + 1), 32766);
  EXPECT_EQ(MaxPolygonTriangles(8 * kMeshKernelInvocations), 8190);  // a 256 x 256 grid, ss 4
}

// 10,000 triangles once covered only part of the grid (each invocation ran out of loop iterations
// after a few cells); now the polygon covers what the circle it approximates covers.
TEST(LargePolygons, ColliderOfTenThousandVerticesCoversItsInside) {
  World circle(TestRuntime(), true, SmallConfig());
  circle.CreateCollider(At({0.5f, 0.5f}, Mobility::Static), CircleShape(0.3f), {});
  circle.Step(1e-4f);
  World polygon(TestRuntime(), true, SmallConfig());
  polygon.CreateCollider(At({0.5f, 0.5f}, Mobility::Static), PolygonShape(Ring(10000, 0.3f)), {});
  polygon.Step(1e-4f);
  const int expected = CoveredFineCells(circle);
  ASSERT_GT(expected, 4000);
  EXPECT_NEAR(CoveredFineCells(polygon), expected, 8);  // the ring lies just inside the circle
}

TEST(LargePolygons, BodyOfThreeThousandVerticesSamplesLikeItsCircle) {
  World world(TestRuntime(), true, SmallConfig());
  world.CreateBody(Material(), At({0.3f, 0.5f}), CircleShape(0.15f), 0);
  const int circle = world.GetCurrentParticleCount();
  world.CreateBody(Material(), At({0.7f, 0.5f}), PolygonShape(Ring(3000, 0.15f)), 0);
  const int polygon = world.GetCurrentParticleCount() - circle;
  ASSERT_GT(circle, 100);
  EXPECT_NEAR(polygon, circle, 3);
}

// Above the limit each kind is refused with a warning and draws (or samples) nothing.
TEST(LargePolygons, TooManyTrianglesAreRefusedWithAWarning) {
  World world(TestRuntime(), true, SmallConfig());
  const PolygonShape huge(Ring(70000, 0.3f));  // 69,998 triangles, above 65,534
  ::testing::internal::CaptureStdout();
  const ColliderHandle collider =
      world.CreateCollider(At({0.5f, 0.5f}, Mobility::Dynamic), huge, {});
  const TriggerHandle trigger = world.CreateTrigger(At({0.5f, 0.5f}), huge);
  world.CreateBody(Material(), At({0.5f, 0.5f}), huge, 0);
  world.Step(1e-4f);
  world.Step(1e-4f);  // the moving collider is not redrawn, and says nothing more
  const std::string printed = ::testing::internal::GetCapturedStdout();
  for (const char* what : {"collider", "trigger", "body"}) {
    const std::string warning = std::string("\x1b[31mWarning: a polygon ") + what +
                                " of 69998 triangles has more than the 65534 this grid can test";
    EXPECT_NE(printed.find(warning), std::string::npos) << what << ": " << printed;
    EXPECT_EQ(printed.find(warning), printed.rfind(warning)) << "said once: " << what;
  }
  EXPECT_TRUE(collider && trigger);
  EXPECT_EQ(CoveredFineCells(world), 0);
  for (int id : ReadBack(world.Runtime(), WorldAccess::State(world).grid_trigger))
    ASSERT_EQ(id, -1);
  EXPECT_EQ(WorldAccess::State(world).world_cur_n_particles, 0);
}

}  // namespace
}  // namespace plumo
