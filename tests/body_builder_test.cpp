// Sampling shape bodies from the table on the device, and staging custom and mesh bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bodies/sample_table.hpp"
#include "bodies/body_builder.hpp"
#include "plumo/world.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

using testing::ReadBack;
using testing::TestRuntime;

// Shapes are given in world units and sampled with world_scale 2: every length reaches the kernel
// halved, which is exact, so the host can repeat the kernel's float arithmetic bit for bit.
constexpr float kScale = 2.0f;

// These tests stage bodies and never step the world, so the small particle limit holds although
// one shape can stage more than 500 points. No test creates more than four bodies.
WorldConfig SamplingConfig() {
  return testing::TinyWorld().SuperSampling(1).Particles(16).Bodies(4).Triggers(1).Elements(1);
}

// Orders by x, then by y, which gives std::sort the strict order it needs. Both sides of each
// comparison are sorted with it, so the order in which points were stored does not matter.
bool Less(glm::vec2 a, glm::vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

// The table points in table units, centred on the origin, as the kernels see them.
std::vector<glm::vec2> CentredTable() {
  std::vector<glm::vec2> points(kSampleTableSize);
  for (int i = 0; i < kSampleTableSize; ++i) {
    // The table is flat, x before y for each point. A stored pair (0.75, 0.25) becomes (0.25,
    // -0.25).
    points[i] = glm::vec2(kSampleTable[2 * i], kSampleTable[2 * i + 1]) - glm::vec2(0.5f);
  }
  return points;
}

// What the kernel stores for the table points passing `inside`, sorted.
std::vector<glm::vec2> Expected(const std::function<bool(glm::vec2)>& inside) {
  std::vector<glm::vec2> selected;
  for (glm::vec2 p : CentredTable()) {
    // The test sees the point in table units and only the stored copy is scaled: a point at x =
    // 0.125 is tested as 0.125 and kept as 0.25.
    if (inside(p)) selected.push_back(p * kScale);
  }
  std::sort(selected.begin(), selected.end(), Less);
  return selected;
}

// Even-odd test of a ring given in table units.
bool InsideRing(glm::vec2 p, const std::vector<glm::vec2>& ring) {
  bool inside = false;
  // j trails i by one and starts at the last vertex, so the closing edge is tested too.
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const glm::dvec2 a = ring[i], b = ring[j];
    // An edge counts only if its ends lie on different sides of p.y, which also skips horizontal
    // edges and so avoids dividing by zero. For the L in table units, (0, 0) has one crossing to
    // its right, at x = 0.255, and is inside; (0.1, 0.1) has none and is outside.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

class Sampling : public testing::WorldTest {
 protected:
  Sampling() : WorldTest(SamplingConfig()) {}

  BodyBuilder& Builder() { return *world.GetBodyBuilder(); }

  std::shared_ptr<Body> Sample(const Shape& shape) {
    std::shared_ptr<Body> body = world.CreateBody(Material(), Kinematics(), shape, 0);
    // Calling the builder directly fills the staging arrays without a step, so tests see its
    // output before any particle is added.
    Builder().InitializeBody(body, kScale);
    return body;
  }

  // The staged points, sorted.
  std::vector<glm::vec2> Selected(const Body& body) {
    // The array is longer than the selection, so the count decides how many leading x, y pairs are
    // read. A count of zero gives an empty vector.
    const int n = ReadCount(world.Runtime(), body.new_particle_count);
    const std::vector<float> flat = ReadBack(world.Runtime(), body.new_particle_local_x);
    std::vector<glm::vec2> points(n);
    for (int i = 0; i < n; ++i) points[i] = {flat[2 * i], flat[2 * i + 1]};
    std::sort(points.begin(), points.end(), Less);
    return points;
  }

  // The temporary body lives until the full expression ends, long enough for Selected to copy the
  // points out.
  std::vector<glm::vec2> SampleSorted(const Shape& shape) { return Selected(*Sample(shape)); }
};

// An L, placed so that no table point lies on its outline (the kernel's test includes edges).
const std::vector<glm::vec2> kLWorld = {{-0.41f, -0.29f}, {0.51f, -0.29f}, {0.51f, 0.013f},
                                        {0.013f, 0.013f}, {0.013f, 0.61f}, {-0.41f, 0.61f}};

// Holds a factory instead of a shape because gtest copies the parameters and a unique_ptr cannot
// be copied.
struct ShapeCase {
  std::string name;
  std::function<std::unique_ptr<Shape>()> make;
  std::function<bool(glm::vec2)> inside;  // in table units
};

// gtest finds this by argument lookup and prints the name instead of the raw bytes of the struct.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// Each predicate divides the world lengths by the scale and must use the same strict or inclusive
// comparison as the kernel, since the results are compared exactly.
std::vector<ShapeCase> ShapeCases() {
  const float s = kScale;
  std::vector<glm::vec2> l_table;
  for (glm::vec2 v : kLWorld) l_table.push_back(v / s);
  return {
      {"Box", [] { return std::make_unique<BoxShape>(glm::vec2(0.4f, 0.2f)); },
       [s](glm::vec2 p) { return std::abs(p.x) < 0.4f / s && std::abs(p.y) < 0.2f / s; }},
      {"Circle", [] { return std::make_unique<CircleShape>(0.3f); },
       [s](glm::vec2 p) { return std::sqrt(p.x * p.x + p.y * p.y) <= 0.3f / s; }},
      {"Ellipse", [] { return std::make_unique<EllipseShape>(0.5f, 0.25f); },
       [s](glm::vec2 p) {
         const float u = p.x / (0.5f / s), w = p.y / (0.25f / s);
         return u * u + w * w <= 1.0f;
       }},
      {"Capsule", [] { return std::make_unique<CapsuleShape>(0.3f, 0.1f); },
       [s](glm::vec2 p) {
         // The lengths become h = 0.15 and r = 0.05. The strict middle leaves out |x| = h, which
         // the inclusive end circles cover. A point at (0.19, 0) misses the middle but is 0.04
         // from the right centre, so it is inside.
         const float h = 0.3f / s, r = 0.1f / s;
         return (std::abs(p.x) < h && std::abs(p.y) < r) ||
                std::sqrt((p.x + h) * (p.x + h) + p.y * p.y) <= r ||
                std::sqrt((p.x - h) * (p.x - h) + p.y * p.y) <= r;
       }},
      {"Polygon", [] { return std::make_unique<PolygonShape>(kLWorld); },
       [l_table](glm::vec2 p) { return InsideRing(p, l_table); }},
  };
}

// Sampling already derives from gtest's Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SamplingShapes : public Sampling, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(SamplingShapes, StagesExactlyTheTablePointsInsideScaledByTheWorld) {
  const ShapeCase& c = GetParam();
  std::shared_ptr<Body> body = Sample(*c.make());
  const std::vector<glm::vec2> selected = Selected(*body);
  const std::vector<glm::vec2> expected = Expected(c.inside);
  // Keeps the comparison from passing on two empty or nearly empty selections.
  ASSERT_GT(expected.size(), 500u);
  ASSERT_EQ(selected.size(), expected.size());
  EXPECT_EQ(selected, expected);
  EXPECT_FALSE(body->is_mesh);
}

INSTANTIATE_TEST_SUITE_P(BodyBuilder, SamplingShapes, ::testing::ValuesIn(ShapeCases()),
                         [](const auto& info) { return info.param.name; });

using BodyBuilderSampling = Sampling;

TEST_F(BodyBuilderSampling, AllocatesTheStagingArrays) {
  std::shared_ptr<Body> body = Sample(CircleShape(0.1f));
  // Joins the array shape and the element shape, so 53770 rows of two floats read as {53770, 2}.
  const auto dims = [](const TiNdArray& a) {
    std::vector<uint32_t> d(a.shape.dims, a.shape.dims + a.shape.dim_count);
    d.insert(d.end(), a.elem_shape.dims, a.elem_shape.dims + a.elem_shape.dim_count);
    return d;
  };
  EXPECT_EQ(dims(body->new_particle_local_x.ndarray()), (std::vector<uint32_t>{53770, 2}));
  EXPECT_EQ(dims(body->new_particle_count.ndarray()), (std::vector<uint32_t>{1}));
  EXPECT_EQ(dims(body->new_particle_lifetime.ndarray()), (std::vector<uint32_t>{53770}));
  EXPECT_EQ(dims(body->new_element_indices.ndarray()), (std::vector<uint32_t>{1, 3}));
}

TEST_F(BodyBuilderSampling, BoxEdgeIsStrictCircleEdgeInclusive) {
  const glm::vec2 p = CentredTable()[1];
  // Doubling d here and halving it in the builder gives back exactly d, so a difference of a
  // single float survives the scaling.
  const float d = std::abs(p.x);
  const auto has_p = [&](const std::vector<glm::vec2>& points) {
    return std::find(points.begin(), points.end(), p * kScale) != points.end();
  };
  // The box's x half extent sits exactly on the point's coordinate, then one float beyond it.
  EXPECT_FALSE(has_p(SampleSorted(BoxShape(glm::vec2(d * kScale, 1.0f)))));
  EXPECT_TRUE(has_p(SampleSorted(BoxShape(glm::vec2(std::nextafter(d, 1.0f) * kScale, 1.0f)))));
  // The circle's radius is exactly the point's distance, then one float short of it.
  const float r = std::sqrt(p.x * p.x + p.y * p.y);
  EXPECT_TRUE(has_p(SampleSorted(CircleShape(r * kScale))));
  EXPECT_FALSE(has_p(SampleSorted(CircleShape(std::nextafter(r, 0.0f) * kScale))));
}

TEST_F(BodyBuilderSampling, PolygonWindingDoesNotChangeTheSelection) {
  std::vector<glm::vec2> clockwise(kLWorld.rbegin(), kLWorld.rend());
  const std::vector<glm::vec2> ccw = SampleSorted(PolygonShape(kLWorld));
  ASSERT_GT(ccw.size(), 500u);
  EXPECT_EQ(SampleSorted(PolygonShape(clockwise)), ccw);
}

// With a half length of 0 the strict middle holds no point and both end circles share the origin,
// leaving one circle of the same radius.
TEST_F(BodyBuilderSampling, CapsuleWithoutMiddleIsACircle) {
  const std::vector<glm::vec2> circle = SampleSorted(CircleShape(0.2f));
  EXPECT_EQ(SampleSorted(CapsuleShape(0.0f, 0.2f)), circle);
}

TEST_F(BodyBuilderSampling, ShapesWithoutTablePointsStageNothing) {
  const std::vector<std::vector<glm::vec2>> empty = {
      SampleSorted(BoxShape(glm::vec2(0.0f, 0.0f))),                           // strict edge at 0
      SampleSorted(CircleShape(-1.0f)),                                        // negative radius
      SampleSorted(PolygonShape({{0.0f, 0.0f}, {0.1f, 0.1f}, {0.2f, 0.2f}})),  // collinear
      SampleSorted(PolygonShape({{0.0f, 0.0f}, {0.1f, 0.1f}})),                // two vertices
  };
  for (const auto& points : empty) EXPECT_TRUE(points.empty());
}

TEST_F(BodyBuilderSampling, StagesCustomPositionsAsGiven) {
  std::shared_ptr<Body> body =
      world.CreateCustomBody(Material(), Kinematics(), {{0.1f, -0.2f}, {0.3f, 0.4f}}, 0);
  Builder().InitializeCustomBody(body);
  EXPECT_EQ(ReadCount(world.Runtime(), body->new_particle_count), 2);
  const std::vector<float> x = ReadBack(world.Runtime(), body->new_particle_local_x);
  // Only the first two pairs belong to the body, so the rest of the array is not compared.
  EXPECT_EQ(std::vector<float>(x.begin(), x.begin() + 4),
            (std::vector<float>{0.1f, -0.2f, 0.3f, 0.4f}));
  EXPECT_FALSE(body->is_mesh);
}

TEST_F(BodyBuilderSampling, StagesAMeshBodyWithOneIndexRowPerIndex) {
  const std::vector<glm::vec2> square = {{0, 0}, {0.1f, 0}, {0.1f, 0.1f}, {0, 0.1f}};
  std::shared_ptr<Body> body =
      world.CreateMeshBody(Material(), Kinematics(), square, {0, 1, 2, 0, 2, 3}, 0);
  Builder().InitializeMeshBody(body);
  EXPECT_TRUE(body->is_mesh);
  EXPECT_EQ(ReadCount(world.Runtime(), body->new_particle_count), 4);
  const std::vector<float> x = ReadBack(world.Runtime(), body->new_particle_local_x);
  EXPECT_EQ(std::vector<float>(x.begin(), x.begin() + 8),
            (std::vector<float>{0, 0, 0.1f, 0, 0.1f, 0.1f, 0, 0.1f}));
  const TiNdArray& rows = body->new_element_indices.ndarray();
  // Checked with ASSERT because the next line reads the first dimension.
  ASSERT_EQ(rows.shape.dim_count, 1u);
  EXPECT_EQ(rows.shape.dims[0], 6u);
  EXPECT_EQ(rows.elem_shape.dims[0], 3u);
  const std::vector<int> indices = ReadBack(world.Runtime(), body->new_element_indices);
  // Six indices give six rows of three, 18 integers in all; the two triangles fill the first two
  // rows, so only six integers are compared.
  EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 6),
            (std::vector<int>{0, 1, 2, 0, 2, 3}));
}

}  // namespace
}  // namespace plumo
