// Triggers: creation and ids, their rasterisation onto the fine grid, removal, the per-frame pass,
// the offset change, and the enter, stay and leave flags across frames, on the real runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "body_placement.hpp"
#include "plumo/world.hpp"
#include "query_world.hpp"
#include "read_back.hpp"
#include "ring_geometry.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::TestRuntime;

// 16 x 16 coarse cells of 1/16 over the unit square; 32 x 32 fine cells of 1/32; 6 trigger rows.
WorldConfig TriggerConfig() { return testing::QueryWorldConfig({16, 16}, 64); }

constexpr int kFine = 32;
constexpr float kFrame = 1e-3f;  // ten substeps

Kinematics Turned(glm::vec2 center, float rotation) {
  return Kinematics(center, rotation, glm::vec2(0.0f), 0.0f, Mobility::Static);
}

// What the three trigger queries answer.
struct States {
  bool overlapped, activated, deactivated;
  bool operator==(const States& o) const {
    return overlapped == o.overlapped && activated == o.activated && deactivated == o.deactivated;
  }
};

std::ostream& operator<<(std::ostream& os, const States& s) {
  return os << "{overlapped " << s.overlapped << ", activated " << s.activated << ", deactivated "
            << s.deactivated << "}";
}

class Triggers : public testing::WorldTest {
 protected:
  Triggers() : WorldTest(TriggerConfig()) {}

  std::vector<int> Grid() { return testing::ReadBack(world.Runtime(), state.grid_trigger); }
  int IdAt(int i, int j) { return Grid()[i * kFine + j]; }
  // The host's own copy of the fine-cell rule, as the kernels order it.
  glm::vec2 Cell(int i, int j) const {
    const WorldConfig& c = state.config;
    const float ss = static_cast<float>(c.super_sampling);
    return {static_cast<float>(i) * c.dx / ss + c.offset.x,
            static_cast<float>(j) * c.dx / ss + c.offset.y};
  }
  // The grid a set of unrotated draws leaves, in order, over an empty grid.
  std::vector<int> Expected(
      const std::vector<std::pair<int, std::function<bool(glm::vec2)>>>& draws) {
    std::vector<int> grid(kFine * kFine, -1);
    for (const auto& [id, inside] : draws)
      for (int i = 0; i < kFine; ++i)
        for (int j = 0; j < kFine; ++j)
          if (inside(Cell(i, j))) grid[i * kFine + j] = id;
    return grid;
  }
  // A body of particles at exactly these world positions that stays where it is.
  std::shared_ptr<Body> AddParticles(const std::vector<glm::vec2>& positions,
                                     glm::vec2 velocity = glm::vec2(0.0f)) {
    const Mobility mobility = velocity == glm::vec2(0.0f) ? Mobility::Static : Mobility::Dynamic;
    return world.CreateCustomBody(Material(), Kinematics({0, 0}, 0.0f, velocity, 0.0f, mobility),
                                  positions, 0);
  }
  States Query(TriggerHandle t) {
    return {world.QueryTriggerOverlapped(t), world.QueryTriggerActivated(t),
            world.QueryTriggerDeactivated(t)};
  }
};

// ---- Creation and ids
// ----------------------------------------------------------------------------

TEST_F(Triggers, IdsStartAtOneAndAreFoundById) {
  const TriggerHandle a = world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.1f));
  const TriggerHandle b = world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.1f));
  EXPECT_EQ(a->GetTriggerId(), 1);
  EXPECT_EQ(b->GetTriggerId(), 2);
  EXPECT_EQ(a->GetWorld(), &world);
  EXPECT_EQ(world.GetTriggerById(2).trigger, b.trigger);
  EXPECT_FALSE(world.GetTriggerById(3));
  EXPECT_FALSE(world.GetTriggerById(0));
}

// Ids are rows of the trigger state array: with 6 rows, ids 1 to 5 live at once; a removed
// trigger's id goes to the next trigger, which starts as never touched.
TEST_F(Triggers, RemovedIdsAreReusedAndFullRowsRefuseCreation) {
  for (int id = 1; id <= 5; ++id) {
    const TriggerHandle t = world.CreateTrigger(At({0.15f * id, 0.5f}), CircleShape(0.05f));
    EXPECT_EQ(t->GetTriggerId(), id);
  }
  world.CreateCustomBody(Material(), At({0.3f, 0.5f}), {{0.0f, 0.0f}}, 0);  // in trigger 2
  world.Step(kFrame);
  const TriggerHandle old = world.GetTriggerById(2);
  ASSERT_TRUE(world.QueryTriggerOverlapped(old));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.1f)));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Too many triggers\n");
  world.RemoveTriggerById(2);
  world.Step(kFrame);
  EXPECT_EQ(state.trigger_count, 4);
  const TriggerHandle reused = world.CreateTrigger(At({0.1f, 0.1f}), CircleShape(0.01f));
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->GetTriggerId(), 2);
  EXPECT_EQ(testing::ReadBack(world.Runtime(), state.trigger_list)[2 * 2 + 1], -1)
      << "its old flags are gone";
  EXPECT_FALSE(world.QueryTriggerDeactivated(reused)) << "the old trigger's leave is not its";
  world.Step(kFrame);
  EXPECT_FALSE(world.QueryTriggerOverlapped(reused)) << "no particle near it";
  EXPECT_EQ(state.trigger_count, 5);
  EXPECT_FALSE(world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.1f)));
}

TEST(TriggerCreation, WarnsWithoutWorldQueryAndCreatesAllTheSame) {
  WorldConfig config = TriggerConfig();
  config.enable_world_query = false;
  World world(TestRuntime(), false, config);
  ::testing::internal::CaptureStdout();
  const TriggerHandle t = world.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.1f, 0.1f}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\x1b[31mTrigger won't be working when world_query is disabled!\x1b[0m\n");
  EXPECT_TRUE(t);
  config.enable_world_query = true;
  config.max_n_triggers = 1;  // a single row: row 0, which no trigger id names
  World tiny(TestRuntime(), false, config);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(tiny.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.1f, 0.1f})));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Too many triggers\n");
}

// ---- Rasterisation
// -------------------------------------------------------------------------------

struct ShapeCase {
  std::string name;
  std::shared_ptr<Shape> shape;
  std::function<bool(glm::vec2 local)> inside;
};

class TriggerShapes : public Triggers, public ::testing::WithParamInterface<ShapeCase> {};

// Every shape at a turned pose: exactly the fine cells its inside rule selects hold its id.
TEST_P(TriggerShapes, DrawExactlyTheCellsTheirRuleSelects) {
  const ShapeCase& c = GetParam();
  const glm::vec2 center(0.47f, 0.53f);
  const float rotation = 0.6f;
  world.CreateTrigger(Turned(center, rotation), *c.shape);
  world.Step(0.0f);
  const float co = std::cos(rotation), si = std::sin(rotation), k = 1.0f / (co * co + si * si);
  const auto local = [&](glm::vec2 p) {
    const glm::vec2 d = p - center;
    return glm::vec2(k * co * d.x + k * si * d.y, -k * si * d.x + k * co * d.y);
  };
  const std::vector<int> expected =
      Expected({{1, [&](glm::vec2 p) { return c.inside(local(p)); }}});
  const std::vector<int> grid = Grid();
  int covered = 0;
  for (int cell = 0; cell < kFine * kFine; ++cell) {
    EXPECT_EQ(grid[cell], expected[cell]) << "cell " << cell / kFine << ", " << cell % kFine;
    covered += grid[cell] == 1;
  }
  EXPECT_GT(covered, 10);
}

const std::vector<glm::vec2> kTriangleRing = {{-0.15f, -0.1f}, {0.15f, -0.1f}, {0.0f, 0.15f}};

INSTANTIATE_TEST_SUITE_P(
    All, TriggerShapes,
    ::testing::Values(
        ShapeCase{"box", std::make_shared<BoxShape>(glm::vec2(0.2f, 0.1f)),
                  [](glm::vec2 l) { return std::abs(l.x) < 0.2f && std::abs(l.y) < 0.1f; }},
        ShapeCase{"circle", std::make_shared<CircleShape>(0.15f),
                  [](glm::vec2 l) { return std::sqrt(l.x * l.x + l.y * l.y) <= 0.15f; }},
        ShapeCase{"ellipse", std::make_shared<EllipseShape>(0.25f, 0.1f),
                  [](glm::vec2 l) {
                    const float u = l.x / 0.25f, w = l.y / 0.1f;
                    return u * u + w * w <= 1.0f;
                  }},
        ShapeCase{"capsule", std::make_shared<CapsuleShape>(0.15f, 0.08f),
                  [](glm::vec2 l) {
                    const float a = l.x + 0.15f, b = l.x - 0.15f;
                    return (std::abs(l.x) < 0.15f && std::abs(l.y) < 0.08f) ||
                           std::sqrt(a * a + l.y * l.y) <= 0.08f ||
                           std::sqrt(b * b + l.y * l.y) <= 0.08f;
                  }},
        ShapeCase{"polygon", std::make_shared<PolygonShape>(kTriangleRing),
                  [](glm::vec2 l) { return testing::InsideRing(kTriangleRing, l); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Triggers, TheBoxGridExcludesItsEdgeWhileTheQueryIncludesIt) {
  AddParticles({{0.625f, 0.5f}});
  const TriggerHandle box = world.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.125f, 0.125f}));
  world.Step(0.0f);
  EXPECT_EQ(IdAt(20, 16), -1);  // fine cell (20, 16) lies at (0.625, 0.5), on the edge
  EXPECT_EQ(IdAt(19, 16), 1);
  EXPECT_EQ(world.QueryTriggerParticles(box), std::vector<int>{0});
}

// ---- Removal and the frame pass
// ------------------------------------------------------------------

TEST_F(Triggers, ATriggerRemovedBeforeItsFirstFrameNeverTouchesTheGrid) {
  const TriggerHandle t = world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.2f));
  world.RemoveTriggerById(t->GetTriggerId());
  world.SetWorldOffset({0.1f, 0.0f});  // an offset change in the same step redraws placed ones only
  world.Step(kFrame);
  EXPECT_EQ(Grid(), std::vector<int>(kFine * kFine, -1));
  EXPECT_TRUE(state.triggers.empty());
  EXPECT_EQ(state.trigger_count, 0);
}

TEST_F(Triggers, OverlapsHoldTheLastDrawnAndRemovalLeavesNoneThere) {
  const auto in_a = [](glm::vec2 p) {
    return std::abs(p.x - 0.4f) < 0.15f && std::abs(p.y - 0.5f) < 0.15f;
  };
  const auto in_b = [](glm::vec2 p) { return glm::length(p - glm::vec2(0.55f, 0.5f)) <= 0.1f; };
  world.CreateTrigger(At({0.4f, 0.5f}), BoxShape({0.15f, 0.15f}));
  const TriggerHandle b = world.CreateTrigger(At({0.55f, 0.5f}), CircleShape(0.1f));
  world.Step(0.0f);
  // The map's order decides which is drawn last; here it is read off the overlap.
  const int overlap_owner = IdAt(16, 16);  // (0.5, 0.5) lies in both
  ASSERT_TRUE(overlap_owner == 1 || overlap_owner == 2);
  if (overlap_owner == 2) {
    EXPECT_EQ(Grid(), Expected({{1, in_a}, {2, in_b}}));
  } else {
    EXPECT_EQ(Grid(), Expected({{2, in_b}, {1, in_a}}));
  }
  world.RemoveTriggerById(b->GetTriggerId());
  world.RemoveTriggerById(b->GetTriggerId());  // queued twice, removed once
  world.RemoveTriggerById(77);                 // never given: skipped
  world.Step(0.0f);
  std::vector<int> expected = Expected({{1, in_a}});
  if (overlap_owner == 2) {
    for (int cell = 0; cell < kFine * kFine; ++cell) {
      if (in_b(Cell(cell / kFine, cell % kFine))) expected[cell] = -1;  // A is not restored there
    }
  }
  EXPECT_EQ(Grid(), expected);
  EXPECT_EQ(state.trigger_count, 1);
}

TEST_F(Triggers, APoseSetBeforeTheFirstFrameIsAppliedByTheSecond) {
  const TriggerHandle t = world.CreateTrigger(At({0.25f, 0.25f}), CircleShape(0.05f));
  t->SetPosition({0.75f, 0.75f});
  world.Step(0.0f);
  EXPECT_EQ(IdAt(8, 8), 1);  // drawn at the creation pose
  EXPECT_EQ(IdAt(24, 24), -1);
  world.Step(0.0f);
  EXPECT_EQ(IdAt(8, 8), -1);
  EXPECT_EQ(IdAt(24, 24), 1);
  EXPECT_EQ(t->kinematics.center, glm::vec2(0.75f, 0.75f));
}

TEST_F(Triggers, AMovingTriggerStaysUntilAPoseIsSetThenTheOtherComponentFollowsItsVelocity) {
  const TriggerHandle t = world.CreateTrigger(
      Kinematics({0.25f, 0.5f}, 0.0f, {10.0f, 0.0f}, 0.0f, Mobility::Dynamic), CircleShape(0.05f));
  world.Step(0.02f);
  world.Step(0.02f);
  EXPECT_EQ(t->kinematics.center, glm::vec2(0.25f, 0.5f));
  EXPECT_EQ(IdAt(8, 16), 1);
  t->SetRotation(1.0f);  // the rotation is set, so the position moves by 10 * 0.02
  world.Step(0.02f);
  EXPECT_FLOAT_EQ(t->kinematics.center.x, 0.45f);
  EXPECT_EQ(t->kinematics.rotation, 1.0f);
  EXPECT_EQ(IdAt(8, 16), -1);
  EXPECT_EQ(IdAt(14, 16), 1);  // (0.4375, 0.5)
}

TEST_F(Triggers, AnOffsetChangeRedrawsTriggersAtTheirWorldPositions) {
  world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.1f));
  world.Step(0.0f);
  const std::vector<int> before = Grid();
  world.SetWorldOffset({0.25f, -0.125f});
  world.Step(0.0f);
  ASSERT_EQ(world.GetWorldOffset(), glm::vec2(0.25f, -0.125f));
  EXPECT_EQ(
      Grid(),
      Expected({{1, [](glm::vec2 p) { return glm::length(p - glm::vec2(0.5f, 0.5f)) <= 0.1f; }}}));
  EXPECT_NE(Grid(), before);
  EXPECT_EQ(IdAt(8, 20), 1);  // world (0.5, 0.5) is fine cell (8, 20) now
}

TEST_F(Triggers, ANewBoundaryDrawsTriggersOntoTheNewGrid) {
  world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.1f));
  world.Step(0.0f);
  world.SetWorldBoundary({0.0f, 0.0f}, {1.0f, 1.0f});  // 128 x 128 cells, 256 x 256 fine cells
  world.Step(0.0f);
  const std::vector<int> grid = Grid();
  ASSERT_EQ(grid.size(), 256u * 256u);
  EXPECT_EQ(grid[128 * 256 + 128], 1);
  EXPECT_EQ(grid[0], -1);
}

// ---- Flags across frames
// -------------------------------------------------------------------------

// The three answers for every pair of flags a trigger's row can read back (previous, current):
// -1 never touched, 0 not touched in the last substep, 1 touched.
TEST_F(Triggers, AnswersFollowThePreviousAndCurrentFlags) {
  const TriggerHandle t = world.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.1f, 0.1f}));
  struct Case {
    int previous, current;
    States expected;
  };
  const Case cases[] = {
      {-1, -1, {false, false, false}}, {-1, 0, {false, false, true}}, {-1, 1, {true, true, false}},
      {0, -1, {false, false, false}},  {0, 0, {false, false, false}}, {0, 1, {true, true, false}},
      {1, -1, {false, false, false}},  {1, 0, {false, false, true}},  {1, 1, {true, false, false}},
  };
  for (const Case& c : cases) {
    state.trigger_flags_previous = {-1, c.previous};
    state.trigger_flags_current = {-1, c.current};
    EXPECT_EQ(Query(t), c.expected) << "previous " << c.previous << ", current " << c.current;
  }
  // A trigger beyond the rows read back answers false to all three.
  state.trigger_flags_previous = {1};
  state.trigger_flags_current = {1};
  EXPECT_EQ(Query(t), (States{false, false, false}));
}

TEST_F(Triggers, EnterStayAndLeaveOverThreeFrames) {
  AddParticles({{0.5f, 0.5f}});
  const TriggerHandle t = world.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.1f, 0.1f}));
  const TriggerHandle never = world.CreateTrigger(At({0.1f, 0.9f}), CircleShape(0.03f));
  EXPECT_EQ(Query(t), (States{false, false, false}));  // before the first step
  world.Step(kFrame);
  EXPECT_EQ(Query(t), (States{true, true, false}));  // a first touch ever is an enter
  world.Step(kFrame);
  EXPECT_EQ(Query(t), (States{true, false, false}));
  t->SetPosition({0.85f, 0.15f});
  world.Step(kFrame);
  EXPECT_EQ(Query(t), (States{false, false, true}));
  world.Step(kFrame);
  EXPECT_EQ(Query(t), (States{false, false, false}));
  EXPECT_EQ(Query(never), (States{false, false, false}));
}

// Where triggers overlap, the cells belong to the one drawn last, and only it is touched there.
TEST_F(Triggers, AParticleInAnOverlapTouchesOnlyTheTriggerDrawnLast) {
  AddParticles({{0.5f, 0.5f}});
  const TriggerHandle big = world.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.3f, 0.3f}));
  const TriggerHandle small = world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.15f));
  world.Step(kFrame);
  const int owner = IdAt(16, 16);
  EXPECT_EQ(world.QueryTriggerOverlapped(big), owner == big->GetTriggerId());
  EXPECT_EQ(world.QueryTriggerOverlapped(small), owner == small->GetTriggerId());
}

TEST_F(Triggers, CapsuleAndPolygonTriggersReportTouches) {
  AddParticles({{0.3f, 0.3f}, {0.7f, 0.7f}});
  const TriggerHandle capsule =
      world.CreateTrigger(Turned({0.3f, 0.3f}, 0.5f), CapsuleShape(0.1f, 0.05f));
  const TriggerHandle polygon =
      world.CreateTrigger(Turned({0.7f, 0.7f}, 0.5f), PolygonShape(kTriangleRing));
  world.Step(kFrame);
  EXPECT_EQ(Query(capsule), (States{true, true, false}));
  EXPECT_EQ(Query(polygon), (States{true, true, false}));
  EXPECT_TRUE(world.QueryTriggerParticles(capsule).empty());
  EXPECT_TRUE(world.QueryTriggerParticles(polygon).empty());
}

// A particle crossing a thin trigger early in a frame: the flags tell only the last substep.
TEST_F(Triggers, ATouchInAnEarlierSubstepOnlyIsNoOverlapAtTheEnd) {
  AddParticles({{0.3125f, 0.5f}}, {15.0f, 0.0f});
  const TriggerHandle t = world.CreateTrigger(At({0.3125f, 0.5f}), BoxShape({0.01f, 0.2f}));
  world.Step(0.01f);  // 100 substeps: the particle ends 0.15 further on, beyond its stencil
  ASSERT_GT(world.GetParticlePositionHostBuffer()[0].x, 0.45f);
  EXPECT_EQ(Query(t), (States{false, false, true}));
  const std::vector<int> rows = testing::ReadBack(world.Runtime(), state.trigger_list);
  EXPECT_EQ(rows[2 * 1 + 1], 0);  // touched once, so no longer -1
}

TEST_F(Triggers, ARemovedTriggersHandleAnswersNothing) {
  AddParticles({{0.5f, 0.5f}});
  const TriggerHandle t = world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.1f));
  world.Step(kFrame);
  ASSERT_TRUE(world.QueryTriggerOverlapped(t));
  world.RemoveTriggerById(t->GetTriggerId());
  world.Step(kFrame);
  EXPECT_EQ(t->GetWorld(), nullptr);  // the handle still names the detached trigger
  EXPECT_EQ(Query(t), (States{false, false, false}));
  EXPECT_TRUE(world.QueryTriggerParticles(t).empty());
  EXPECT_FALSE(world.GetTriggerById(t->GetTriggerId()));
}

TEST(TriggerFlags, AMovedWorldKeepsItsTriggersAndTheirFlags) {
  World first(TestRuntime(), true, TriggerConfig());
  first.CreateCustomBody(Material(), At({0.0f, 0.0f}, Mobility::Static), {{0.5f, 0.5f}}, 0);
  const TriggerHandle t = first.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.1f, 0.1f}));
  World second(std::move(first));
  EXPECT_EQ(t->GetWorld(), &second);
  second.Step(kFrame);
  EXPECT_TRUE(second.QueryTriggerActivated(t));
  EXPECT_EQ(second.QueryTriggerParticles(t), std::vector<int>{0});
  EXPECT_FALSE(first.QueryTriggerOverlapped(t));  // the moved-from world answers nothing
}

TEST(TriggerFlags, WithoutWorldQueryTheDeviceMarksButTheQueriesDoNotChange) {
  WorldConfig config = TriggerConfig();
  config.enable_world_query = false;
  World world(TestRuntime(), true, config);
  WorldState& state = WorldAccess::State(world);
  world.CreateCustomBody(Material(), At({0.0f, 0.0f}, Mobility::Static), {{0.5f, 0.5f}}, 0);
  ::testing::internal::CaptureStdout();
  const TriggerHandle t = world.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.1f, 0.1f}));
  ::testing::internal::GetCapturedStdout();
  world.Step(kFrame);
  EXPECT_EQ(testing::ReadBack(world.Runtime(), state.trigger_list)[3], 1);
  EXPECT_FALSE(world.QueryTriggerOverlapped(t));
  EXPECT_FALSE(world.QueryTriggerActivated(t));
  EXPECT_TRUE(state.trigger_flags_current.empty());
  world.SetWorldQueryEnabled(true);
  world.Step(kFrame);
  EXPECT_TRUE(world.QueryTriggerOverlapped(t));
  EXPECT_FALSE(world.QueryTriggerActivated(t));  // already touched when the step began
  EXPECT_EQ(state.trigger_flags_current.size(), 6u);
  EXPECT_EQ(state.trigger_flags_previous.size(), 6u);
}

}  // namespace
}  // namespace plumo
