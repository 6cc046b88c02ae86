// Shape bodies sampled for their grid: the same particles per grid cell in every world, a total
// mass of density x area whatever the grid, and shapes larger than the sample table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bodies/sample_table.hpp"
#include "bodies/body_builder.hpp"
#include "plumo/world.hpp"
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

constexpr double kPi = 3.14159265358979323846;
// Not 1, so a mass that left out the density would show.
constexpr float kDensity = 3.0f;

// Worlds whose cells are square under any rule that fits the grid to the extent.
struct WorldCase {
  const char* name;
  glm::ivec2 grid;
  glm::vec2 extent;
};
// The cells are 1/128 wide in all of these but the second, where they are 1/256. The last two
// worlds change the extent and keep the cell size.
const WorldCase kWorlds[] = {{"unit square at 128^2", {128, 128}, {1.0f, 1.0f}},
                             {"unit square at 256^2", {256, 256}, {1.0f, 1.0f}},
                             {"2 x 1 at 256 x 128", {256, 128}, {2.0f, 1.0f}},
                             {"4 x 1 at 512 x 128", {512, 128}, {4.0f, 1.0f}}};

// The default of 20000 particles has room for all four shapes in one world: together they cover
// about 883 cells, or some 2900 particles at 3.3 per cell.
WorldConfig Config(const WorldCase& w, int particles = 20000) {
  return testing::TinyWorld()
      .Grid(w.grid.x, w.grid.y)
      .SuperSampling(1)
      .Extent(w.extent)
      .Particles(particles);
}

// A shape given in grid cells, with its area in cells.
struct ShapeCase {
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture anything; the cell size comes in
  // as the argument and scales the shape to each world.
  std::unique_ptr<Shape> (*make)(float dx);
  double cells;
};
const ShapeCase kShapes[] = {
    {"box 20 x 12 cells",
     [](float dx) -> std::unique_ptr<Shape> {
       // BoxShape takes half extents: 10 and 6 cells give the 20 x 12 box of 240 cells.
       return std::make_unique<BoxShape>(glm::vec2(10.0f, 6.0f) * dx);
     },
     240.0},
    {"circle of radius 9 cells",
     [](float dx) -> std::unique_ptr<Shape> { return std::make_unique<CircleShape>(9.0f * dx); },
     kPi * 81.0},
    {"capsule 16 + 2 x 5 cells",
     [](float dx) -> std::unique_ptr<Shape> {
       // Half length 8 and radius 5 give a 16 x 10 rectangle with two half discs, hence 160 + 25
       // pi.
       return std::make_unique<CapsuleShape>(8.0f * dx, 5.0f * dx);
     },
     160.0 + kPi * 25.0},
    {"triangle of 150 cells",
     [](float dx) -> std::unique_ptr<Shape> {
       // The base is 20 cells and the height 15, so the area is 150; the centroid lies at the
       // origin.
       return std::make_unique<PolygonShape>(std::vector<glm::vec2>{
           {-10.0f * dx, -5.0f * dx}, {10.0f * dx, -5.0f * dx}, {0.0f, 10.0f * dx}});
     },
     150.0},
};

struct Sampled {
  int count;
  double mass;  // the body's particles together
  double area;  // the areas they stand for, together
};

// Places one body at the middle of the world and reads back what its particles weigh and stand
// for.
Sampled Sample(World& world, const Shape& shape, Mobility mobility = Mobility::Dynamic) {
  const WorldConfig& c = world.GetWorldConfig();
  const Material material(MaterialType::Elastic, kDensity, 1.0f, 0.2f);
  std::shared_ptr<Body> body =
      world.CreateBody(material, At(c.offset + 0.5f * c.extent, mobility), shape, 0);
  // The returned count is not needed here, but the call belongs between creating the body and
  // reading the arrays.
  world.GetCurrentParticleCount();
  WorldState& state = WorldAccess::State(world);
  // The arrays hold one value per body, for a single particle, so the totals below multiply by the
  // particle count.
  const double p_mass = ReadBack(world.Runtime(), state.body_p_mass)[body->GetBodyId()];
  const double p_vol = ReadBack(world.Runtime(), state.body_p_vol)[body->GetBodyId()];
  return {body->particle_count, p_mass * body->particle_count, p_vol * body->particle_count};
}

TEST(ParticleDensity, EveryWorldSamplesAShapeOfTheSameCellsAlikeAndWeighsDensityTimesArea) {
  // One count per shape, appended in the first world and compared against in the later ones;
  // shapes are therefore visited in the same order in each world.
  std::vector<int> first_counts;
  for (const WorldCase& w : kWorlds) {
    World world(TestRuntime(), true, Config(w));
    const float dx = world.GetWorldConfig().dx;
    for (size_t k = 0; k < std::size(kShapes); ++k) {
      const ShapeCase& s = kShapes[k];
      const Sampled got = Sample(world, *s.make(dx));
      // Cells to world units: 240 cells of width 1/128 make an area of about 0.01465.
      const double area = s.cells * dx * dx;
      const std::string what = std::string(s.name) + " in the " + w.name;
      std::printf("%s: %.3f particles per cell, %.4f of density x area\n", what.c_str(),
                  got.count / s.cells, got.mass / (kDensity * area));
      // The same shape in cells selects the same table points in every world.
      if (first_counts.size() <= k) first_counts.push_back(got.count);
      EXPECT_EQ(got.count, first_counts[k]) << what;
      // About 3.3 per cell: the table's density over 128 x 128 cells.
      EXPECT_NEAR(got.count / s.cells, kSampleTableSize / (128.0 * 128.0), 0.25) << what;
      // The count may be off by 0.25 in about 3.3, some 8 %, but the mass only by 1 %. One
      // particle area fixed for the whole world could miss that, so the area has to suit the
      // number of particles the shape really got.
      EXPECT_NEAR(got.mass / (kDensity * area), 1.0, 0.01) << what;
      EXPECT_NEAR(got.area / area, 1.0, 0.01) << what;
    }
  }
}

TEST(ParticleDensity, TheDefaultWorldKeepsTheTablePointsInsideTheShape) {
  EXPECT_EQ(BodyBuilder::TableScale(DefaultWorldConfig()), 1.0f);
  World world(TestRuntime(), true, Config(kWorlds[0]));
  const glm::vec2 he(0.11f, 0.07f);
  std::shared_ptr<Body> body = world.CreateBody(Material(), At({0.5f, 0.5f}), BoxShape(he), 0);
  world.GetCurrentParticleCount();
  std::vector<glm::vec2> expected;
  for (int i = 0; i < kSampleTableSize; ++i) {
    // The table is flat, x and y in turn, and its middle (0.5, 0.5) falls on the body's centre.
    const glm::vec2 p = glm::vec2(kSampleTable[2 * i], kSampleTable[2 * i + 1]) - glm::vec2(0.5f);
    // Subtracting and adding 0.5 may round, so the raw table value is not used: the comparison at
    // the end is exact.
    if (std::abs(p.x) < he.x && std::abs(p.y) < he.y) expected.push_back(p + glm::vec2(0.5f));
  }
  const std::vector<float> x = ReadBack(world.Runtime(), WorldAccess::State(world).particle_x);
  std::vector<glm::vec2> got;
  // The world has no other body, so this one's particles start at index 0.
  for (int i = 0; i < body->particle_count; ++i) got.push_back({x[2 * i], x[2 * i + 1]});
  // Ordering by x and then y makes both lists comparable whatever order the particles were stored
  // in.
  const auto less = [](glm::vec2 a, glm::vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
  std::sort(expected.begin(), expected.end(), less);
  std::sort(got.begin(), got.end(), less);
  EXPECT_EQ(got, expected);
}

TEST(ParticleDensity, CustomBodiesTakeTheWorldsParticleAreaAndStaticBodiesStayImmovable) {
  World world(TestRuntime(), true, Config(kWorlds[1]));
  const Material material(MaterialType::Elastic, kDensity, 1.0f, 0.2f);
  std::shared_ptr<Body> custom =
      world.CreateCustomBody(material, At({0.5f, 0.5f}), {{0.0f, 0.0f}, {0.01f, 0.0f}}, 0);
  world.GetCurrentParticleCount();
  WorldState& state = WorldAccess::State(world);
  const float p_vol = world.GetWorldConfig().p_vol;
  // Two bare points have no area to share out, so each particle takes the world's p_vol, exactly.
  EXPECT_EQ(ReadBack(world.Runtime(), state.body_p_vol)[custom->GetBodyId()], p_vol);
  EXPECT_EQ(ReadBack(world.Runtime(), state.body_p_mass)[custom->GetBodyId()], kDensity * p_vol);
  const Sampled still = Sample(world, BoxShape(glm::vec2(0.05f)), Mobility::Static);
  // A static body's particles weigh 1e20 each whatever the material's density. The float is
  // widened to double as in Sample, so the products match exactly.
  EXPECT_EQ(still.mass, static_cast<double>(1e20f) * still.count);
}

// Nearest distance between any two of the points, through buckets of side `cell`.
double ClosestPair(const std::vector<glm::vec2>& points, double cell) {
  std::unordered_map<int64_t, std::vector<int>> buckets;
  // floor keeps buckets equally wide below zero too. Should two buckets ever share a key, their
  // points are merely compared as well; no near pair is lost.
  const auto key = [cell](glm::dvec2 p, int dx, int dy) {
    return (static_cast<int64_t>(std::floor(p.x / cell)) + dx) * 1000003 +
           static_cast<int64_t>(std::floor(p.y / cell)) + dy;
  };
  for (size_t i = 0; i < points.size(); ++i) buckets[key(points[i], 0, 0)].push_back(i);
  double best = 1e30;
  for (size_t i = 0; i < points.size(); ++i) {
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        auto it = buckets.find(key(points[i], dx, dy));
        if (it == buckets.end()) continue;
        for (int j : it->second) {
          // Comparing indices and not positions lets two particles at the same place count as
          // distance 0.
          if (j != static_cast<int>(i)) {
            best = std::min(best, glm::distance(glm::dvec2(points[i]), glm::dvec2(points[j])));
          }
        }
      }
    }
  }
  return best;
}

// On a 256^2 grid the table spans half the unit square: a box of 0.6 x 0.6 is sampled from nine
// copies of it, evenly, with no two particles closer than the table's spacing.
TEST(ParticleDensity, AShapeLargerThanTheTableIsSampledFromCopiesLaidSideBySide) {
  // The box covers 0.36 * 256 * 256, about 23593 cells, which at 3.3 per cell is some 78000
  // particles, so the default limit would be too low.
  World world(TestRuntime(), true, Config(kWorlds[1], 80000));
  const float dx = world.GetWorldConfig().dx;
  const float scale = BodyBuilder::TableScale(world.GetWorldConfig());
  ASSERT_EQ(scale, 0.5f);
  // The box runs from 0.2 to 0.8, while one copy centred on it covers 0.25 to 0.75; the strips
  // left over on each side call for three copies per axis.
  const Sampled got = Sample(world, BoxShape(glm::vec2(0.3f)));
  const double cells = 0.36 / (dx * dx);
  // The tolerance is tighter than for the small shapes, since the cells along the edge matter less
  // in a box this large.
  EXPECT_NEAR(got.count / cells, kSampleTableSize / (128.0 * 128.0), 0.05);
  EXPECT_NEAR(got.mass / (kDensity * 0.36), 1.0, 0.01);
  const std::vector<float> x = ReadBack(world.Runtime(), WorldAccess::State(world).particle_x);
  std::vector<glm::vec2> points;
  // The bounds start inverted, so the first particle sets both.
  glm::vec2 low(1e9f), high(-1e9f);
  for (int i = 0; i < got.count; ++i) {
    points.push_back({x[2 * i], x[2 * i + 1]});
    low = glm::min(low, points.back());
    high = glm::max(high, points.back());
  }
  // At scale 0.5 the bound is 0.001767 and the buckets are 0.003 wide, wide enough for the search
  // to find any closer pair. Copies that overlapped at a seam would fail here; the factor only
  // allows for rounding.
  EXPECT_GE(ClosestPair(points, 0.006 * scale), 0.003534 * scale * (1.0 - 1e-4));
  EXPECT_LT(low.x, 0.2f + 0.006f * scale);  // it reaches the box's edges
  EXPECT_GT(high.y, 0.8f - 0.006f * scale);

  // Where its particles do not fit the world, it is refused whole.
  World small(TestRuntime(), true, Config(kWorlds[1], got.count - 1));
  ::testing::internal::CaptureStdout();
  // The limit is one particle short of what the same box took above. The result must be 0 and not
  // a partly filled body, and the message must appear exactly once across both calls.
  small.CreateBody(Material(), At({0.5f, 0.5f}), BoxShape(glm::vec2(0.3f)), 0);
  const int added = small.GetCurrentParticleCount();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Too many particles!\n");
  EXPECT_EQ(added, 0);
}

}  // namespace
}  // namespace plumo
