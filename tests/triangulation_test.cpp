// Polygon rings to counter-clockwise triangle arrays on the real runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/triangulation.hpp"
#include "read_back.hpp"
#include "ring_geometry.hpp"
#include "test_runtime.hpp"

namespace plumo {
namespace {

using testing::ReadBack;
using testing::TestRuntime;
using Ring = std::vector<glm::vec2>;

// The host copy of one triangulation. `index_rows` comes from the device array's shape while
// `indices` comes from its contents, so a test can compare the two and see that each row holds a
// single index.
struct Triangulated {
  std::vector<glm::vec2> vertices;
  std::vector<int> indices;
  uint32_t index_rows = 0;
};

// The shape checks are EXPECT rather than ASSERT because gtest's fatal assertions need a function
// returning void. A mismatch is recorded and the read-back still runs.
Triangulated TriangulateOnDevice(const Ring& ring) {
  ti::NdArray<float> vbo;
  ti::NdArray<int> ibo;
  TriangulationHelper::Triangulation(ring, vbo, ibo, TestRuntime());
  Triangulated out;
  const TiNdArray& v = vbo.ndarray();
  EXPECT_EQ(v.shape.dim_count, 1u);
  EXPECT_EQ(v.shape.dims[0], ring.size());
  EXPECT_EQ(v.elem_shape.dim_count, 1u);
  EXPECT_EQ(v.elem_shape.dims[0], 2u);
  EXPECT_EQ(ibo.ndarray().shape.dim_count, 1u);
  out.index_rows = ibo.ndarray().shape.dims[0];
  const std::vector<float> flat = ReadBack(TestRuntime(), vbo);
  // Pairs the flat x, y scalars back into points. Testing `i + 1` keeps an empty array out of the
  // loop and would drop an unpaired last scalar.
  for (size_t i = 0; i + 1 < flat.size(); i += 2) out.vertices.push_back({flat[i], flat[i + 1]});
  out.indices = ReadBack(TestRuntime(), ibo);
  return out;
}

// The cross product of (b - a) and (c - a): positive when a, b, c turn counter-clockwise, zero
// when they are collinear. For (0, 0), (1, 0), (1, 1) it is 1 * 1 - 1 * 0 = 1, an area of 0.5.
double TwiceArea(glm::vec2 a, glm::vec2 b, glm::vec2 c) {
  return double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y);
}

// Shoelace sum, with the modulo joining the last vertex to the first. The absolute value makes the
// result independent of winding: `kL` sums to 6 and so has area 3.
double RingArea(const Ring& ring) {
  double twice = 0.0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const glm::vec2 a = ring[i], b = ring[(i + 1) % ring.size()];
    twice += double(a.x) * b.y - double(b.x) * a.y;
  }
  return std::abs(twice) / 2.0;
}

// The samplers' and rasterisers' inside rule, which accepts counter-clockwise triangles only.
bool InsideAny(const Triangulated& t, glm::vec2 p) {
  // True when p lies left of a->b or on it. Edges count as inside, so a point on a diagonal shared
  // by two triangles is not lost; a clockwise triangle rejects its interior points.
  auto side = [&](glm::vec2 a, glm::vec2 b) {
    return (p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x) <= 0.0f;
  };
  for (size_t k = 0; k + 2 < t.indices.size(); k += 3) {
    const glm::vec2 a = t.vertices[t.indices[k]], b = t.vertices[t.indices[k + 1]],
                    c = t.vertices[t.indices[k + 2]];
    if (side(a, b) && side(b, c) && side(c, a)) return true;
  }
  return false;
}

using testing::InsideRing;

Ring Reversed(Ring ring) { return Ring(ring.rbegin(), ring.rend()); }

const Ring kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const Ring kL = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
// Listed clockwise, unlike the other three rings, so the counter-clockwise case is the reversed
// one. The vertex (0, 0) is the reflex notch.
const Ring kArrow = {{-1, -1}, {0, 2}, {1, -1}, {0, 0}};
const Ring kHexagon = {{3, 0.5f}, {4, 0}, {5, 0.5f}, {5, 1.5f}, {4, 2}, {3, 1.5f}};

struct RingCase {
  std::string name;
  Ring ring;
  // A simple ring of n vertices gives n - 2 triangles, for example 4 for the six corners of `kL`.
  int triangles;  // expected count
};

// gtest finds this by argument-dependent lookup and prints the case's name in failure messages.
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class TriangulationRings : public ::testing::TestWithParam<RingCase> {};

TEST_P(TriangulationRings, CounterClockwiseValidIndicesTilingTheRing) {
  const RingCase& c = GetParam();
  const Triangulated t = TriangulateOnDevice(c.ring);
  ASSERT_EQ(t.vertices, c.ring) << "vertices keep their input order and values";
  ASSERT_EQ(t.index_rows, t.indices.size());
  // Also makes the index count a multiple of three, which the loop below relies on when it reads
  // `k + 1` and `k + 2`.
  ASSERT_EQ(t.indices.size(), size_t(3 * c.triangles));
  double area = 0.0;
  for (size_t k = 0; k < t.indices.size(); k += 3) {
    for (int m = 0; m < 3; ++m) {
      // Fatal, because these indices subscript `t.vertices` right after.
      ASSERT_GE(t.indices[k + m], 0);
      ASSERT_LT(t.indices[k + m], int(c.ring.size()));
    }
    const double twice = TwiceArea(t.vertices[t.indices[k]], t.vertices[t.indices[k + 1]],
                                   t.vertices[t.indices[k + 2]]);
    EXPECT_GT(twice, 0.0) << "triangle " << k / 3 << " is not counter-clockwise";
    area += twice / 2.0;
  }
  // A matching total alone could hide an overlap that cancels a gap; the point samples below tell
  // those apart.
  EXPECT_NEAR(area, RingArea(c.ring), 1e-5);
  // Points off the edges are covered exactly when they lie in the ring.
  for (float x = -1.23f; x < 5.3f; x += 0.1f) {
    // The odd starting offsets keep samples off the rings' horizontal and vertical edges, which
    // lie at multiples of 0.5, where the two inside rules may differ.
    for (float y = -1.17f; y < 2.3f; y += 0.1f) {
      const glm::vec2 p(x, y);
      EXPECT_EQ(InsideAny(t, p), InsideRing(c.ring, p)) << "at " << x << ", " << y;
    }
  }
}

// Each ring runs in both windings with the same expected count, since the output must be
// counter-clockwise whichever way the input turns.
INSTANTIATE_TEST_SUITE_P(
    Triangulation, TriangulationRings,
    ::testing::Values(RingCase{"SquareCcw", kSquare, 2}, RingCase{"SquareCw", Reversed(kSquare), 2},
                      RingCase{"ConcaveLCcw", kL, 4}, RingCase{"ConcaveLCw", Reversed(kL), 4},
                      RingCase{"ArrowCcw", Reversed(kArrow), 2}, RingCase{"ArrowCw", kArrow, 2},
                      RingCase{"OffsetHexagonCcw", kHexagon, 4},
                      RingCase{"OffsetHexagonCw", Reversed(kHexagon), 4}),
    [](const ::testing::TestParamInfo<RingCase>& info) { return info.param.name; });

// The seventh vertex duplicates the first. The triangle count is left open, but a zero-area
// triangle at the duplicate would fail the check on `twice`.
TEST(Triangulation, RepeatedClosingVertexCoversTheSameArea) {
  Ring closed = kL;
  closed.push_back(kL.front());
  const Triangulated t = TriangulateOnDevice(closed);
  double area = 0.0;
  for (size_t k = 0; k < t.indices.size(); k += 3) {
    const double twice = TwiceArea(t.vertices[t.indices[k]], t.vertices[t.indices[k + 1]],
                                   t.vertices[t.indices[k + 2]]);
    EXPECT_GT(twice, 0.0);
    area += twice / 2.0;
  }
  EXPECT_NEAR(area, 3.0, 1e-6);
}

struct DegenerateCase {
  std::string name;
  Ring ring;
};

void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

class TriangulationDegenerate : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(TriangulationDegenerate, GivesNoTrianglesAndKeepsTheVertices) {
  const Ring& ring = GetParam().ring;
  const Triangulated t = TriangulateOnDevice(ring);
  EXPECT_EQ(t.index_rows, 0u);
  EXPECT_TRUE(t.indices.empty());
  // Only the count is compared: NaN is unequal to itself, so comparing values would fail for
  // `NanVertex` even with its vertices kept.
  ASSERT_EQ(t.vertices.size(), ring.size());
}

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Covers too few vertices, no area and non-finite coordinates. One bad vertex voids the whole
// ring: `NanVertex` gives nothing although its three finite vertices would form a triangle.
INSTANTIATE_TEST_SUITE_P(
    Triangulation, TriangulationDegenerate,
    ::testing::Values(DegenerateCase{"Empty", {}}, DegenerateCase{"OneVertex", {{1, 2}}},
                      DegenerateCase{"TwoVertices", {{0, 0}, {1, 1}}},
                      DegenerateCase{"ThreeCollinear", {{0, 0}, {1, 1}, {2, 2}}},
                      DegenerateCase{"FiveCollinear", {{0, 0}, {1, 0}, {3, 0}, {2, 0}, {-1, 0}}},
                      DegenerateCase{"OnePointRepeated", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}},
                      DegenerateCase{"NanVertex", {{0, 0}, {1, 0}, {kNan, 1}, {0, 1}}},
                      DegenerateCase{"InfiniteVertex", {{0, 0}, {kInf, 0}, {1, 1}}}),
    [](const ::testing::TestParamInfo<DegenerateCase>& info) { return info.param.name; });

// Each call's ring is smaller than the last, 6, 4, then 2 vertices, so rows left from an earlier
// call would show in the shapes.
TEST(Triangulation, ReplacesWhatTheOutputArraysHeld) {
  ti::NdArray<float> vbo;
  ti::NdArray<int> ibo;
  TriangulationHelper::Triangulation(kL, vbo, ibo, TestRuntime());
  TriangulationHelper::Triangulation(kSquare, vbo, ibo, TestRuntime());
  EXPECT_EQ(vbo.ndarray().shape.dims[0], 4u);
  EXPECT_EQ(ibo.ndarray().shape.dims[0], 6u);
  // A ring without triangles must still replace the index array, leaving 0 rows and not the
  // square's 6.
  TriangulationHelper::Triangulation({{0, 0}, {1, 0}}, vbo, ibo, TestRuntime());
  EXPECT_EQ(vbo.ndarray().shape.dims[0], 2u);
  EXPECT_EQ(ibo.ndarray().shape.dims[0], 0u);
}

}  // namespace
}  // namespace plumo
