// Outline extraction: marching squares over the grid mass and the integer grids, the segment
// buffer and its copy out, on the real runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "device/device_array.hpp"
#include "plumo/world.hpp"
#include "debug_world_config.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::TestRuntime;
using Segment = std::array<float, 4>;

constexpr int kGrid = 16;  // coarse cells per axis; fine grids have twice as many

WorldConfig OutlineConfig(int outline_lines = 64, bool debug = true) {
  return testing::DebugWorldConfig(debug, outline_lines);
}

template <typename T>
std::vector<T> ReadBack(const ti::NdArray<T>& array) {
  return testing::ReadBack(TestRuntime(), array);
}

// A grid of n x n values, all `background` but the given nodes.
template <typename T>
std::vector<T> GridWith(int n, T background, const std::vector<std::array<int, 2>>& nodes,
                        T value) {
  std::vector<T> grid(n * n, background);
  for (const auto& node : nodes) grid[node[0] * n + node[1]] = value;
  return grid;
}

std::vector<Segment> Rows(const std::vector<float>& flat) {
  std::vector<Segment> rows(flat.size() / 4);
  for (size_t k = 0; k < rows.size(); ++k) std::copy_n(flat.begin() + 4 * k, 4, rows[k].begin());
  return rows;
}

// The written segments, in a fixed order (the device's order depends on scheduling).
std::vector<Segment> Segments(World& world) {
  const int count = ReadCount(world.Runtime(), WorldAccess::State(world).outlines.line_count);
  std::vector<Segment> rows = Rows(ReadBack(WorldAccess::State(world).outlines.outline_lines));
  rows.resize(std::min<size_t>(rows.size(), std::max(count, 0)));
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ExpectSameSegments(std::vector<Segment> actual, std::vector<Segment> expected) {
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < actual.size(); ++k)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[k][c], expected[k][c], 1e-5f) << "segment " << k;
}

// The four segments around one inside node (i, j), crossing each edge a fraction t of the way
// from the node, for spacing h; start and end as the case table orders them.
std::vector<Segment> AroundNode(int i, int j, float h, float t) {
  const float x = i * h, y = j * h, d = t * h;
  return {
      {x, y + d, x + d, y},  // cell (i, j), case 1: left -> bottom
      {x, y + d, x - d, y},  // cell (i - 1, j), case 2: right -> bottom
      {x - d, y, x, y - d},  // cell (i - 1, j - 1), case 4: top -> right
      {x + d, y, x, y - d},  // cell (i, j - 1), case 8: top -> left
  };
}

class Outline : public testing::WorldTest {
 protected:
  Outline() : WorldTest(OutlineConfig()) {}
  float dx() const { return world.GetWorldConfig().dx; }
  void Garble() {
    testing::Fill(TestRuntime(), state.outlines.outline_lines, 7.0f);
    testing::Fill(TestRuntime(), state.outlines.line_count, 99);
  }
};

TEST_F(Outline, GridsWhollyOnOneSideGiveNoSegmentAndClearTheBuffer) {
  for (float value : {2.0f, 1.0f, 0.0f}) {  // above, at, below the isovalue 1
    Garble();
    testing::Fill(TestRuntime(), state.grid_m, value);
    world.MarchingSquares(1.0f);
    EXPECT_EQ(ReadCount(world.Runtime(), state.outlines.line_count), 0) << value;
    const std::vector<float> rows = ReadBack(state.outlines.outline_lines);
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](float v) { return v == 0.0f; })) << value;
  }
}

TEST_F(Outline, OneInsideNodeGivesFourSegmentsAtTheInterpolatedPoints) {
  // Mass 3 against 0 at isovalue 1: every crossing lies 2/3 of the way out from the node.
  testing::Write(TestRuntime(), state.grid_m, GridWith(kGrid, 0.0f, {{5, 7}}, 3.0f));
  world.MarchingSquares(1.0f);
  ExpectSameSegments(Segments(world), AroundNode(5, 7, dx(), 2.0f / 3.0f));
}

TEST_F(Outline, ACornerEqualToTheIsovalueIsOutside) {
  struct Case {
    float isovalue;
    size_t segments;
  };
  for (const Case& c : {Case{1.0f, 0}, Case{0.999f, 4}}) {
    testing::Write(TestRuntime(), state.grid_m, GridWith(kGrid, 0.0f, {{5, 7}}, 1.0f));
    world.MarchingSquares(c.isovalue);
    EXPECT_EQ(Segments(world).size(), c.segments) << c.isovalue;
  }
}

TEST_F(Outline, TheLastRowAndColumnNeverStartACell) {
  std::vector<std::array<int, 2>> border;
  for (int k = 0; k < kGrid; ++k)
    border.push_back({kGrid - 1, k}), border.push_back({k, kGrid - 1});
  testing::Write(TestRuntime(), state.grid_m, GridWith(kGrid, 0.0f, border, 3.0f));
  world.MarchingSquares(1.0f);
  // One segment in each cell of the second-to-last column and row, none beyond them.
  const std::vector<Segment> segments = Segments(world);
  EXPECT_EQ(segments.size(), static_cast<size_t>(2 * (kGrid - 2) + 1));
  const float last = (kGrid - 1) * dx() + 1e-6f;
  for (const Segment& s : segments)
    for (float v : s) EXPECT_LE(v, last);
}

// Each source traces its own grid at its own spacing: one inside node per grid, at different
// places, so a wrong choice of grid or spacing shows.
struct SourceCase {
  int source;
  int node;   // the node (node, node) of the traced grid
  bool fine;  // fine spacing dx / super_sampling
};

class OutlineSource : public Outline, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(OutlineSource, TracesItsGridAtItsSpacing) {
  const SourceCase& c = GetParam();
  testing::Write(TestRuntime(), WorldAccess::State(world).grid_trigger_state,
                 GridWith(kGrid, 0, {{3, 3}}, 1));
  testing::Write(TestRuntime(), WorldAccess::State(world).grid_trigger,
                 GridWith(2 * kGrid, -1, {{9, 9}}, 1));
  testing::Write(TestRuntime(), WorldAccess::State(world).grid_collider_num_fine,
                 GridWith(2 * kGrid, 0, {{20, 20}}, 1));
  // Trigger ids -1 and 1 at -0.5 cross 3/4 of the way out; 0 and 1 at 0.5 half way.
  const float isovalue = c.source == 1 ? -0.5f : 0.5f;
  const float t = c.source == 1 ? 0.75f : 0.5f;
  world.MarchingSquaresInt(c.source, isovalue);
  ExpectSameSegments(Segments(world), AroundNode(c.node, c.node, c.fine ? dx() / 2 : dx(), t));
}

INSTANTIATE_TEST_SUITE_P(Sources, OutlineSource,
                         ::testing::Values(SourceCase{2, 3, false}, SourceCase{1, 9, true},
                                           SourceCase{0, 20, true}, SourceCase{7, 20, true}));

TEST_F(Outline, ATriggerRegionIsOutlinedOnTheFineGrid) {
  // A 4 x 4 block of fine cells of trigger 1: a ring of 16 boundary cells around it.
  std::vector<std::array<int, 2>> block;
  for (int i = 4; i < 8; ++i)
    for (int j = 4; j < 8; ++j) block.push_back({i, j});
  testing::Write(TestRuntime(), state.grid_trigger, GridWith(2 * kGrid, -1, block, 1));
  world.MarchingSquaresInt(1, -0.5f);
  const std::vector<Segment> segments = Segments(world);
  EXPECT_EQ(segments.size(), 16u);
  const float h = dx() / 2;
  float low = 1e9f, high = -1e9f;
  for (const Segment& s : segments)
    for (float v : s) low = std::min(low, v), high = std::max(high, v);
  EXPECT_NEAR(low, 3.25f * h, 1e-6f);
  EXPECT_NEAR(high, 7.75f * h, 1e-6f);
}

TEST(OutlineTriggers, EveryTriggerRegionIsOutlinedAtTheFineSpacing) {
  WorldConfig config = OutlineConfig();
  config.enable_world_query = true;
  World world(TestRuntime(), true, config);
  // Box triggers 1 and 2 over fine cells 6 to 10 (centre 8) and 20 to 24 (centre 22) per axis.
  const float h = world.GetWorldConfig().dx / 2;
  for (float center : {8 * h, 22 * h}) {
    world.CreateTrigger(Kinematics({center, center}, 0.0f, {0.0f, 0.0f}, 0.0f, Mobility::Static),
                        BoxShape({2.2f * h, 2.2f * h}));
  }
  testing::StepWithoutSubsteps(world);
  world.MarchingSquaresInt(1, -0.5f);
  // 20 boundary cells around each 5 x 5 block; ids 1 and 2 against -1 cross at 3/4 and 5/6.
  std::vector<Segment> first, second;
  for (const Segment& s : Segments(world)) (s[0] < 15 * h ? first : second).push_back(s);
  ASSERT_EQ(first.size(), 20u);
  ASSERT_EQ(second.size(), 20u);
  struct Block {
    const std::vector<Segment>& segments;
    float low, high;
  };
  for (const Block& b :
       {Block{first, 6 - 0.75f, 10 + 0.75f}, Block{second, 20 - 5.0f / 6, 24 + 5.0f / 6}}) {
    float low = 1e9f, high = -1e9f;
    for (const Segment& s : b.segments)
      for (float v : s) low = std::min(low, v), high = std::max(high, v);
    EXPECT_NEAR(low, b.low * h, 1e-5f);
    EXPECT_NEAR(high, b.high * h, 1e-5f);
  }
}

TEST(OutlineCapacity, SegmentsBeyondTheCapacityAreCountedButNotWritten) {
  struct Case {
    int capacity;
    bool warns;
  };
  for (const Case& c : {Case{3, true}, Case{4, false}}) {
    World world(TestRuntime(), true, OutlineConfig(c.capacity));
    testing::Write(TestRuntime(), WorldAccess::State(world).grid_m,
                   GridWith(kGrid, 0.0f, {{5, 7}}, 3.0f));
    ::testing::internal::CaptureStdout();
    world.MarchingSquares(1.0f);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadCount(world.Runtime(), WorldAccess::State(world).outlines.line_count), 4);
    for (const Segment& row : Rows(ReadBack(WorldAccess::State(world).outlines.outline_lines)))
      EXPECT_NE(row, (Segment{0, 0, 0, 0})) << "capacity " << c.capacity;
    EXPECT_EQ(
        out.find("the outline has 4 segments but the outline buffer holds 3") != std::string::npos,
        c.warns)
        << out;
  }
}

TEST(OutlineDebugOff, EachMethodWarnsAndDoesNothing) {
  World world(TestRuntime(), true, OutlineConfig(64, /*debug=*/false));
  EXPECT_FALSE(HoldsMemory(WorldAccess::State(world).outlines.outline_lines));
  ti::NdArray<float> lines = AllocateArray<float>(TestRuntime(), {64}, {4});
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[&] { world.MarchingSquares(0.5f); },
       "MarchingSquares won't be working when enable_debug is disabled!"},
      {[&] { world.MarchingSquaresInt(1, 0.5f); },
       "MarchingSquaresInt won't be working when enable_debug is disabled!"},
      {[&] { world.ExportOutlineLinesD2D(lines); },
       "Exporting buffer won't be working when enable_debug is disabled!"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    c.call();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\x1b[31m" + c.text + "\x1b[0m\n");
  }
}

TEST_F(Outline, ExportCopiesEveryRowAndLeavesTheRestOfALargerDestination) {
  testing::Write(TestRuntime(), state.grid_m, GridWith(kGrid, 0.0f, {{5, 7}}, 3.0f));
  world.MarchingSquares(1.0f);
  ti::NdArray<float> lines = AllocateArray<float>(TestRuntime(), {65}, {4});
  testing::Fill(TestRuntime(), lines, 5.0f);
  world.ExportOutlineLinesD2D(lines);
  std::vector<float> copied = ReadBack(lines);
  const std::vector<float> source = ReadBack(state.outlines.outline_lines);
  EXPECT_TRUE(std::equal(source.begin(), source.end(), copied.begin()));
  EXPECT_EQ(std::vector<float>(copied.end() - 4, copied.end()), std::vector<float>(4, 5.0f));
}

// The copy is done when the export returns: a host-mapped destination read at once, with no wait
// of the caller's, holds the outline, and so does it after another trace replaced the buffer.
TEST_F(Outline, ExportHasFinishedItsCopyWhenItReturns) {
  const int64_t rows = state.outlines.outline_lines.ndarray().shape.dims[0];
  ti::NdArray<float> lines =
      TestRuntime().allocate_ndarray<float>({static_cast<uint32_t>(rows)}, {4}, true);
  std::vector<float> copied(lines.scalar_count(), 5.0f);
  for (int trace = 0; trace < 2; ++trace) {
    testing::Write(TestRuntime(), state.grid_m, GridWith(kGrid, 0.0f, {{5 + trace, 7}}, 3.0f));
    world.MarchingSquares(1.0f);
    lines.write(std::vector<float>(lines.scalar_count(), 5.0f));
    world.ExportOutlineLinesD2D(lines);
    lines.read(copied);
    EXPECT_EQ(copied, ReadBack(state.outlines.outline_lines)) << "trace " << trace;
  }
}

}  // namespace
}  // namespace plumo
