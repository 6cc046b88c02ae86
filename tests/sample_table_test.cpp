// The sample point table that shape bodies select their particles from, and its device copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "bodies/sample_table.hpp"
#include "bodies/body_builder.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"

namespace plumo {
namespace {

// The table stores x and y in turn, so point i sits at 2i and 2i + 1. Doubles keep the rounding of
// the distance computation far below the tight limits tested here.
std::vector<glm::dvec2> Table() {
  std::vector<glm::dvec2> points(kSampleTableSize);
  for (int i = 0; i < kSampleTableSize; ++i)
    points[i] = {kSampleTable[2 * i], kSampleTable[2 * i + 1]};
  return points;
}

// Buckets of side `cell` over the unit square, for neighbour searches within one cell.
class PointGrid {
 public:
  PointGrid(const std::vector<glm::dvec2>& points, double cell) : points_(points), cell_(cell) {
    for (size_t i = 0; i < points.size(); ++i) buckets_[Key(points[i])].push_back(i);
  }
  // Distance from q to the nearest point within one cell, other than point `skip`.
  double Nearest(glm::dvec2 q, size_t skip = std::numeric_limits<size_t>::max()) const {
    // Stays infinite if the nine buckets around q are empty. They hold every point within one cell
    // of q; a result above the cell size may not be the true nearest, so limits checked against it
    // must stay below the cell size.
    double best = std::numeric_limits<double>::infinity();
    const long cx = Coord(q.x), cy = Coord(q.y);
    for (long dx = -1; dx <= 1; ++dx) {
      for (long dy = -1; dy <= 1; ++dy) {
        auto it = buckets_.find(Pack(cx + dx, cy + dy));
        if (it == buckets_.end()) continue;
        for (size_t j : it->second) {
          if (j != skip) best = std::min(best, glm::distance(q, points_[j]));
        }
      }
    }
    return best;
  }

 private:
  long Coord(double v) const { return static_cast<long>(std::floor(v / cell_)); }
  // Unique as long as y stays far below 100000. With cells of 0.006 the unit square gives 0 to
  // 166, and the centre (83, 83) packs to 8300083.
  static long Pack(long x, long y) { return x * 100000 + y; }
  long Key(glm::dvec2 p) const { return Pack(Coord(p.x), Coord(p.y)); }

  // Held by reference, so the list must outlive the grid.
  const std::vector<glm::dvec2>& points_;
  double cell_;
  std::unordered_map<long, std::vector<size_t>> buckets_;
};

TEST(SampleTable, StartsAtTheCentreAndGrowsOutward) {
  const std::vector<glm::dvec2> points = Table();
  ASSERT_EQ(points.size(), 53770u);
  EXPECT_EQ(kSampleTable[0], 0.5f);
  EXPECT_EQ(kSampleTable[1], 0.5f);
  const struct {
    int k;
    double distance;
  } kGrowth[] = {{1000, 0.07}, {10000, 0.25}, {30000, 0.43}, {50000, 0.58}};
  // If the table grows outward evenly, its first k points fill a disk of area k / 53770, with
  // radius sqrt(k / (53770 pi)): 0.243 for k = 10000. Beyond 0.5 only the corners are left.
  for (const auto& g : kGrowth) {
    EXPECT_NEAR(glm::distance(points[g.k], glm::dvec2(0.5)), g.distance, 0.01) << "k = " << g.k;
  }
}

TEST(SampleTable, IsAPoissonDiskSetCoveringTheUnitSquare) {
  const std::vector<glm::dvec2> points = Table();
  const PointGrid grid(points, 0.006);
  double closest = 1.0, loneliest = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    // Point i is skipped, or each distance would be zero.
    const double d = grid.Nearest(points[i], i);
    closest = std::min(closest, d);
    loneliest = std::max(loneliest, d);
  }
  EXPECT_GE(closest, 0.003534);
  EXPECT_LT(loneliest, 0.00555);

  double low = 1.0, high = 0.0;
  for (const glm::dvec2& p : points) {
    low = std::min({low, p.x, p.y});
    high = std::max({high, p.x, p.y});
  }
  EXPECT_GE(low, 0.0);
  EXPECT_LT(low, 1e-4);
  EXPECT_LT(high, 1.0);
  EXPECT_GT(high, 0.9999);

  // No hole anywhere: every probe of a fine lattice lies near some point.
  double widest_gap = 0.0;
  // Probes are 0.002 apart, so any place in the square is within 0.00142 of one and thus less than
  // 0.0062 from a point.
  for (int i = 0; i < 500; ++i) {
    for (int j = 0; j < 500; ++j) {
      widest_gap = std::max(widest_gap, grid.Nearest({(i + 0.5) / 500.0, (j + 0.5) / 500.0}));
    }
  }
  EXPECT_LT(widest_gap, 0.0047);
}

// The using-declarations take over the base's constructors and make its sampler getter callable
// from the test.
class ExposedSampler : public BodyBuilder {
 public:
  using BodyBuilder::BodyBuilder;
  using BodyBuilder::GetPoissonSampler;
};

TEST(SampleTable, SamplerHoldsTheTableOnHostAndDevice) {
  ExposedSampler builder(testing::TestRuntime());
  ASSERT_TRUE(builder.IsUsable());
  const BodyBuilder::PoissonDiskSampler& sampler = builder.GetPoissonSampler();
  ASSERT_EQ(sampler.samples.size(), 53770u);
  const TiNdArray& d = sampler.samples_ndarray.ndarray();
  ASSERT_EQ(d.shape.dim_count, 1u);
  EXPECT_EQ(d.shape.dims[0], 53770u);
  ASSERT_EQ(d.elem_shape.dim_count, 1u);
  EXPECT_EQ(d.elem_shape.dims[0], 2u);
  const std::vector<float> device =
      testing::ReadBack(testing::TestRuntime(), sampler.samples_ndarray);
  ASSERT_EQ(device.size(), 2u * 53770u);
  for (int i = 0; i < kSampleTableSize; ++i) {
    // Exact equality holds because the floats are copied, not computed. ASSERT stops at the first
    // mismatch instead of reporting thousands.
    ASSERT_EQ(sampler.samples[i], glm::vec2(kSampleTable[2 * i], kSampleTable[2 * i + 1])) << i;
    ASSERT_EQ(device[2 * i], kSampleTable[2 * i]) << i;
    ASSERT_EQ(device[2 * i + 1], kSampleTable[2 * i + 1]) << i;
  }
}

}  // namespace
}  // namespace plumo
