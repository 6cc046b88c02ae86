// Exports into the caller's textures and arrays: grid textures, collider normal lines, triangles
// and particle positions, and the checks of the destination, on the real runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "debug_world_config.hpp"
#include "particle_setup.hpp"
#include "device/device_array.hpp"
#include "plumo/world.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "texture_probe.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::TestRuntime;

// The world's coarse grid has this many cells per side; the tests write whole state grids of this
// size, so it has to agree with the configuration from ExportConfig.
constexpr int kGrid = 16;
constexpr int kFine = 2 * kGrid;  // super_sampling 2
// Fills destinations before a call. None of the exported values expected here equals it, so a
// texel or element that still holds it was not written.
constexpr float kUntouched = -123.0f;

// With `debug` false the texture, normal-line and element-index exports are refused, while the
// particle positions are still copied; the tests of both behaviours build their own world with it.
WorldConfig ExportConfig(bool debug = true) {
  return testing::DebugWorldConfig(debug, 4, {0.5f, -2.0f});
}

template <typename T>
std::vector<T> ReadBack(const ti::NdArray<T>& array) {
  return testing::ReadBack(TestRuntime(), array);
}

// Cell (i, j) of an n0 x n1 grid holds 100 i + j: every texel tells which cell it shows.
std::vector<int> NumberedCells(int n0, int n1) {
  // Row-major, as the state grids are: cell (i, j) sits at i * n1 + j. The numbers stay distinct
  // only while n1 is at most 100; at 32 x 32 the largest is 3131, which a float holds exactly.
  std::vector<int> cells(n0 * n1);
  for (int i = 0; i < n0; ++i)
    for (int j = 0; j < n1; ++j) cells[i * n1 + j] = 100 * i + j;
  return cells;
}

// The base class builds the world with debug on. A fatal failure in SetUp keeps the test body from
// running, so no test goes on with an unusable probe.
class Exports : public testing::WorldTest {
 protected:
  Exports() : WorldTest(ExportConfig()) {}
  testing::TextureProbe probe{TestRuntime()};
  void SetUp() override { ASSERT_TRUE(probe.IsUsable()); }
};

// ---- Textures
// ------------------------------------------------------------------------------------

struct PaintCase {
  std::string name;
  // An int rather than a bool, since values other than 0 and 1 must flip as well.
  int y_flipped;
  float scale;
};

// Exports already derives from a gtest fixture, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class TexturePaint : public Exports, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(TexturePaint, TexelXYShowsFineCellXYScaledAndMirroredOnRequest) {
  const PaintCase& c = GetParam();
  // Writes the fine grid directly, so the expected texels depend on the export alone and not on
  // how colliders are rasterised.
  testing::Write(TestRuntime(), WorldAccess::State(world).grid_collider_num_fine,
                 NumberedCells(kFine, kFine));
  ti::Texture texture = probe.Make(kFine, kFine, kUntouched);
  world.ExportFineGridCollisionTexture(texture, c.y_flipped, c.scale);
  const std::vector<float> texels = probe.Read(texture);
  for (int x = 0; x < kFine; ++x) {
    for (int y = 0; y < kFine; ++y) {
      // Only y is mirrored: flipped, texel (2, 0) shows cell (2, 31), which holds 231.
      const int row = c.y_flipped ? kFine - 1 - y : y;
      // Texels are read back column by column, x * height + y. Exact comparison holds because
      // integers up to 3131, times 1 or 0.5, have no rounding in a float.
      ASSERT_EQ(texels[x * kFine + y], (100 * x + row) * c.scale)
          << c.name << " texel " << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TexturePaint,
                         ::testing::Values(PaintCase{"plain", 0, 1.0f},
                                           PaintCase{"flipped", 1, 1.0f},
                                           PaintCase{"scaled", 0, 0.5f},
                                           PaintCase{"any non-zero flips", 3, 1.0f}),
                         [](const auto& info) {
                           // gtest accepts only letters, digits and underscores in a case name, so
                           // "any non-zero flips" becomes "any_non_zero_flips". Names must also
                           // stay distinct after the replacement.
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST_F(Exports, TriggerTexturePaintsIdsAndMinusScaleWhereThereIsNone) {
  // An id of -1 marks a cell without a trigger. It is scaled like any other id, so with scale 2 it
  // paints -2, and id 2 paints 4.
  std::vector<int> ids(kFine * kFine, -1);
  ids[3 * kFine + 5] = 2;
  testing::Write(TestRuntime(), state.grid_trigger, ids);
  ti::Texture texture = probe.Make(kFine, kFine, kUntouched);
  world.ExportFineGridTriggerTexture(texture, 0, 2.0f);
  const std::vector<float> texels = probe.Read(texture);
  EXPECT_EQ(texels[3 * kFine + 5], 4.0f);
  EXPECT_EQ(texels[0], -2.0f);
  // The other 1023 of the 1024 texels show no trigger, so the single id did not spill into a
  // neighbour.
  EXPECT_EQ(std::count(texels.begin(), texels.end(), -2.0f), kFine * kFine - 1);
}

TEST_F(Exports, CoarseCollisionTexturePaintsTheCoarseGridIntoTheCornerOfALargerTexture) {
  testing::Write(TestRuntime(), state.grid_collider_num, NumberedCells(kGrid, kGrid));
  // 18 x 17 texels for a 16 x 16 grid: the two margins differ, so swapped width and height would
  // show in the texels read below.
  ti::Texture texture = probe.Make(kGrid + 2, kGrid + 1, kUntouched);
  world.ExportCollisionTexture(texture, 0, 1.0f);
  const std::vector<float> texels = probe.Read(texture);
  // The stride is the texture's height, not the grid's: cell (7, 9) is at 7 * 17 + 9 = 128.
  const int h = kGrid + 1;
  EXPECT_EQ(texels[7 * h + 9], 709.0f);
  EXPECT_EQ(texels[(kGrid - 1) * h + kGrid - 1], 100.0f * (kGrid - 1) + kGrid - 1);
  EXPECT_EQ(texels[kGrid * h + 0], kUntouched);  // beyond the grid
  EXPECT_EQ(texels[0 * h + kGrid], kUntouched);
}

TEST_F(Exports, ATextureThatDoesNotFitIsRefusedWithAWarningAndLeftAlone) {
  struct Case {
    std::string name;
    uint32_t width, height;
    TiFormat format;
  };
  // Each case breaks one requirement only, so its warning can come from no other check.
  const std::vector<Case> cases = {
      {"one texel too narrow", kFine - 1, kFine, TI_FORMAT_R32F},
      {"one texel too low", kFine, kFine - 1, TI_FORMAT_R32F},
      {"another format", kFine, kFine, TI_FORMAT_RGBA32F},
  };
  for (const Case& c : cases) {
    ti::Texture texture = probe.Make(c.width, c.height, kUntouched, c.format);
    ::testing::internal::CaptureStdout();
    world.ExportFineGridCollisionTexture(texture, 0, 1.0f);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ExportFineGridCollisionTexture needs a 2D texture of format r32f with at "
                       "least 32 x 32 texels"),
              std::string::npos)
        << c.name << ": " << out;
    // Contents are compared for the r32f textures; for the RGBA32F one the warning is the check.
    if (c.format == TI_FORMAT_R32F) {
      const std::vector<float> texels = probe.Read(texture);
      EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](float v) {
        return v == kUntouched;
      })) << c.name;
    }
  }
}

TEST(ExportsDebugOff, DebugExportsWarnAndDoNothing) {
  World world(TestRuntime(), true, ExportConfig(/*debug=*/false));
  testing::TextureProbe probe(TestRuntime());
  ti::Texture texture = probe.Make(kFine, kFine, kUntouched);
  // Both arrays have the full size and the right element type, so the debug setting is the only
  // reason left to refuse them.
  ti::NdArray<float> lines = AllocateArray<float>(TestRuntime(), {kFine * kFine}, {4});
  ti::NdArray<unsigned int> indices = AllocateArray<unsigned int>(TestRuntime(), {4}, {3});
  const std::vector<std::function<void()>> calls = {
      [&] { world.ExportCollisionTexture(texture, 0, 1.0f); },
      [&] { world.ExportFineGridCollisionTexture(texture, 0, 1.0f); },
      [&] { world.ExportFineGridTriggerTexture(texture, 0, 1.0f); },
      [&] { world.ExportGridColliderSdfGradFineD2D(lines, 1.0f); },
      [&] { world.ExportElementIndicesD2D(indices); },
  };
  for (const auto& call : calls) {
    ::testing::internal::CaptureStdout();
    call();
    // The whole output is compared: each call prints this one warning and no second one about its
    // destination.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\x1b[31mExporting buffer won't be working when enable_debug is disabled!\x1b[0m\n");
  }
  const std::vector<float> texels = probe.Read(texture);
  EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](float v) { return v == kUntouched; }));
}

// ---- Device-to-device copies
// ---------------------------------------------------------------------

TEST_F(Exports, ColliderNormalLinesStartAtEachFineCellAndHaveZeroLengthAwayFromColliders) {
  const Kinematics at(world.GetWorldConfig().offset + glm::vec2(0.5f, 0.5f), 0.0f, glm::vec2(0.0f),
                      0.0f, Mobility::Static);
  world.CreateCollider(at, BoxShape(glm::vec2(0.2f, 0.1f)), CollisionParameter());
  // Brings the fine collider grids up to date without a simulation step; the export and the
  // read-backs below then see the same grids.
  world.UpdateColliders(0.0f);
  ti::NdArray<float> lines = AllocateArray<float>(TestRuntime(), {kFine * kFine}, {4});
  world.ExportGridColliderSdfGradFineD2D(lines, 0.25f);
  const std::vector<float> records = ReadBack(lines);
  const std::vector<float> grad = ReadBack(state.grid_collider_sdf_grad_fine);
  const std::vector<int> counts = ReadBack(state.grid_collider_num_fine);
  const WorldConfig c = world.GetWorldConfig();
  // A fine cell is half a coarse cell wide, by the super sampling of 2.
  const float h = c.dx / 2.0f;
  int outside = 0, boundary = 0;
  for (int i = 0; i < kFine; ++i) {
    for (int j = 0; j < kFine; ++j) {
      const int k = i * kFine + j;
      // A record is four floats: the start x and y, then the end x and y. The end is the start
      // plus the cell's gradient times the scale, here 0.25.
      const float* r = &records[4 * k];
      ASSERT_EQ(r[0], h * i + c.offset.x);
      ASSERT_EQ(r[1], h * j + c.offset.y);
      ASSERT_EQ(r[2], r[0] + grad[2 * k] * 0.25f);
      ASSERT_EQ(r[3], r[1] + grad[2 * k + 1] * 0.25f);
      if (counts[k] == 0) {
        ++outside;
        EXPECT_EQ(r[2], r[0]);
        EXPECT_EQ(r[3], r[1]);
      } else if (std::hypot(r[2] - r[0], r[3] - r[1]) > 0.2f) {
        ++boundary;
      }
    }
  }
  // Without cells of both kinds, the branches above could pass without having checked anything.
  EXPECT_GT(outside, 0);
  EXPECT_GT(boundary, 0);
}

TEST_F(Exports, ElementIndicesAreCopiedForTheWholeCapacity) {
  const std::vector<int> triangles = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // The test creates no mesh, so all 12 indices arriving shows that the copy does not stop at the
  // number of elements in use.
  testing::Write(TestRuntime(), state.element_indices, triangles);
  ti::NdArray<unsigned int> destination = AllocateArray<unsigned int>(TestRuntime(), {4}, {3});
  world.ExportElementIndicesD2D(destination);
  const std::vector<unsigned int> copied = ReadBack(destination);
  EXPECT_EQ(copied, std::vector<unsigned int>(triangles.begin(), triangles.end()));
}

TEST(ExportsParticles, PositionsAreCopiedWithDebugOffAndOptionallyMadeRelativeToTheDomain) {
  World world(TestRuntime(), true, ExportConfig(/*debug=*/false));
  const glm::vec2 offset = world.GetWorldConfig().offset;
  testing::PlaceParticles(world,
                          {offset + glm::vec2(0.25f, 0.5f), offset + glm::vec2(0.75f, 0.125f)});
  const std::vector<float> positions = ReadBack(WorldAccess::State(world).particle_x);
  for (bool eliminate : {false, true}) {
    // A fresh destination each round, so the second copy cannot pass on what the first one left.
    ti::NdArray<float> destination = AllocateArray<float>(TestRuntime(), {16}, {2});
    ::testing::internal::CaptureStdout();
    world.ExportParticlePositionsD2D(destination, eliminate);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const std::vector<float> copied = ReadBack(destination);
    for (size_t k = 0; k < copied.size(); ++k) {
      // Even scalars are x and odd ones y. The loop runs over all 16 slots, so the shift is
      // expected in those without a placed particle too.
      const float shift = eliminate ? (k % 2 == 0 ? offset.x : offset.y) : 0.0f;
      ASSERT_EQ(copied[k], positions[k] - shift) << k;
    }
    // Ties the copy to the position placed above, not just to the state. Adding and then
    // subtracting the offset may round, hence the tolerance.
    EXPECT_NEAR(copied[0], eliminate ? 0.25f : offset.x + 0.25f, 1e-6f);
  }
}

// Every copy checks its destination first: one scalar too few, or another element type, gets a
// warning and leaves the destination as it was.
TEST_F(Exports, AnUndersizedOrMistypedDestinationIsRefusedAndLeftAlone) {
  struct Case {
    std::string name;
    std::function<void(ti::NdArray<float>&)> call;
    // Scalars in the whole copy, e.g. 2 * 16 = 32 for the positions; the warning states it in
    // bytes, 4 * 32 = 128.
    uint32_t needed_floats;
  };
  const std::vector<Case> cases = {
      {"ExportOutlineLinesD2D", [&](ti::NdArray<float>& d) { world.ExportOutlineLinesD2D(d); },
       4 * 4},
      {"ExportGridColliderSdfGradFineD2D",
       [&](ti::NdArray<float>& d) { world.ExportGridColliderSdfGradFineD2D(d, 1.0f); },
       4 * kFine * kFine},
      {"ExportParticlePositionsD2D",
       [&](ti::NdArray<float>& d) { world.ExportParticlePositionsD2D(d, true); }, 2 * 16},
  };
  for (const Case& c : cases) {
    for (bool short_by_one : {true, false}) {
      // A flat array without element shape: the total size is what falls short, by a single float.
      ti::NdArray<float> small = AllocateArray<float>(TestRuntime(), {c.needed_floats - 1});
      ti::NdArray<int> ints = AllocateArray<int>(TestRuntime(), {c.needed_floats});
      // An array of ints seen as floats: the element type says what it holds.
      ti::NdArray<float> mistyped(ints.memory().borrow(), ints.ndarray());
      ti::NdArray<float>& destination = short_by_one ? small : mistyped;
      testing::Fill(TestRuntime(), small, kUntouched);
      testing::Fill(TestRuntime(), ints, 77);
      ::testing::internal::CaptureStdout();
      c.call(destination);
      const std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find(c.name + " needs a destination array of type f32 that holds at least " +
                         std::to_string(4 * c.needed_floats) + " bytes"),
                std::string::npos)
          << out;
      // Both arrays are checked in each round, the one passed and the one not.
      const std::vector<float> after = ReadBack(small);
      EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == kUntouched; }));
      const std::vector<int> ints_after = ReadBack(ints);
      EXPECT_TRUE(std::all_of(ints_after.begin(), ints_after.end(), [](int v) { return v == 77; }));
    }
  }
}

TEST_F(Exports, ADestinationOfExactlyTheCopiedSizeIsAccepted) {
  // 16 x 2 floats are 128 bytes, the very minimum named in the warning for this export; no output
  // means that a size equal to the minimum passes.
  ti::NdArray<float> exact = AllocateArray<float>(TestRuntime(), {16}, {2});
  ::testing::internal::CaptureStdout();
  world.ExportParticlePositionsD2D(exact, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace plumo
