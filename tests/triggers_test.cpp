// Triggers: creation and ids, their rasterisation onto the fine grid, removal, the per-frame pass,
// the offset change, and the enter, stay and leave flags across frames, on the real runtime.
#include <gtest/gtest.h>

#include <algorithm>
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
  testing::StepWithoutSubsteps(world);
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
  testing::StepWithoutSubsteps(world);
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
  testing::StepWithoutSubsteps(world);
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
  testing::StepWithoutSubsteps(world);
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
  testing::StepWithoutSubsteps(world);
  EXPECT_EQ(IdAt(8, 8), 1);  // drawn at the creation pose
  EXPECT_EQ(IdAt(24, 24), -1);
  testing::StepWithoutSubsteps(world);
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
  testing::StepWithoutSubsteps(world);
  const std::vector<int> before = Grid();
  world.SetWorldOffset({0.25f, -0.125f});
  testing::StepWithoutSubsteps(world);
  ASSERT_EQ(world.GetWorldOffset(), glm::vec2(0.25f, -0.125f));
  EXPECT_EQ(
      Grid(),
      Expected({{1, [](glm::vec2 p) { return glm::length(p - glm::vec2(0.5f, 0.5f)) <= 0.1f; }}}));
  EXPECT_NE(Grid(), before);
  EXPECT_EQ(IdAt(8, 20), 1);  // world (0.5, 0.5) is fine cell (8, 20) now
}

TEST_F(Triggers, ANewBoundaryDrawsTriggersOntoTheNewGrid) {
  world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.1f));
  testing::StepWithoutSubsteps(world);
  world.SetWorldBoundary({0.0f, 0.0f}, {1.0f, 1.0f});  // 128 x 128 cells, 256 x 256 fine cells
  testing::StepWithoutSubsteps(world);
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

// ---- Particles in triggers
// ------------------------------------------------------------------------

// A shape at a pose and the test's own rule for the points inside it (borders included), in the
// shape's frame.
struct PlacedShape {
  std::shared_ptr<Shape> shape;
  glm::vec2 center;
  float rotation;
  std::function<bool(glm::vec2 local)> inside;

  bool Holds(glm::vec2 p) const {
    const float c = std::cos(rotation), s = std::sin(rotation);
    const glm::vec2 d = p - center;
    return inside({c * d.x + s * d.y, -s * d.x + c * d.y});
  }
};

bool InBox(glm::vec2 l, glm::vec2 h) { return std::abs(l.x) <= h.x && std::abs(l.y) <= h.y; }
bool InCapsule(glm::vec2 l, float hrl, float cr) {
  return InBox(l, {hrl, cr}) || glm::length(l - glm::vec2(hrl, 0.0f)) <= cr ||
         glm::length(l + glm::vec2(hrl, 0.0f)) <= cr;
}
bool InEllipse(glm::vec2 l, float a, float b) {
  return l.x * l.x / (a * a) + l.y * l.y / (b * b) <= 1.0f;
}

// The five shapes, turned, all over the middle of the unit square and over one another.
std::vector<PlacedShape> OverlappingShapes() {
  return {
      {std::make_shared<BoxShape>(glm::vec2(0.12f, 0.08f)),
       {0.45f, 0.5f},
       0.3f,
       [](glm::vec2 l) {
         return InBox(l, {0.12f, 0.08f});
       }},
      {std::make_shared<CircleShape>(0.1f),
       {0.55f, 0.52f},
       0.0f,
       [](glm::vec2 l) { return glm::length(l) <= 0.1f; }},
      {std::make_shared<EllipseShape>(0.15f, 0.06f),
       {0.5f, 0.45f},
       -0.7f,
       [](glm::vec2 l) { return InEllipse(l, 0.15f, 0.06f); }},
      {std::make_shared<CapsuleShape>(0.1f, 0.04f),
       {0.5f, 0.55f},
       1.2f,
       [](glm::vec2 l) { return InCapsule(l, 0.1f, 0.04f); }},
      {std::make_shared<PolygonShape>(kTriangleRing),
       {0.48f, 0.5f},
       0.5f,
       [](glm::vec2 l) { return testing::InsideRing(kTriangleRing, l); }},
  };
}

// Five triggers of the five shapes over a drifting lattice of particles, most of which lie in two
// or more of them: after every step each trigger lists exactly the particles its own shape holds
// at the step's end (a scan of the host positions with the rules above), ascending, whatever the
// others cover; its flags say whether that list is empty, and its bodies are the lattice's.
TEST_F(Triggers, OverlappingTriggersEachListEveryParticleInsideThem) {
  std::vector<glm::vec2> lattice;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) lattice.push_back({0.36f + 0.04f * i, 0.36f + 0.04f * j});
  const int body = AddParticles(lattice, {8.0f, -5.0f})->GetBodyId();
  const std::vector<PlacedShape> shapes = OverlappingShapes();
  std::vector<TriggerHandle> triggers;
  for (const PlacedShape& s : shapes) {
    triggers.push_back(world.CreateTrigger(Turned(s.center, s.rotation), *s.shape));
  }
  int shared_particles = 0;
  for (int frame = 0; frame < 3; ++frame) {
    std::vector<bool> was_overlapped;
    for (const TriggerHandle& t : triggers)
      was_overlapped.push_back(world.QueryTriggerOverlapped(t));
    world.Step(kFrame);
    const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
    ASSERT_EQ(x.size(), lattice.size());
    std::vector<int> holders(x.size(), 0);
    for (size_t k = 0; k < shapes.size(); ++k) {
      std::vector<int> expected;
      for (size_t p = 0; p < x.size(); ++p) {
        if (shapes[k].Holds(x[p])) {
          expected.push_back(static_cast<int>(p));
          ++holders[p];
        }
      }
      SCOPED_TRACE("frame " + std::to_string(frame) + ", trigger " + std::to_string(k));
      EXPECT_GE(expected.size(), 3u);
      EXPECT_EQ(world.QueryTriggerParticles(triggers[k]), expected);
      EXPECT_EQ(world.QueryTriggerBodies(triggers[k]), std::vector<int>{body});
      EXPECT_EQ(Query(triggers[k]), (States{true, !was_overlapped[k], false}));
    }
    for (int h : holders) shared_particles += h >= 3;
  }
  EXPECT_GT(shared_particles, 10);  // the overlaps held particles of three triggers and more
  // The lattice moved and spread: the lists were found anew each step.
  float moved = 0.0f;
  const std::vector<glm::vec2> end = world.GetParticlePositionHostBuffer();
  for (size_t p = 0; p < end.size(); ++p)
    moved = std::max(moved, glm::distance(end[p], lattice[p]));
  EXPECT_GT(moved, 0.01f);
}

// One particle exactly on each shape's border, or the next float beyond it: the border counts as
// inside, and the flags and the list tell the same either way.
TEST(TriggerParticles, AParticleOnTheBorderIsInsideAndOneBeyondIsNot) {
  WorldConfig config = testing::QueryWorldConfig({16, 16}, 64);
  config.max_n_triggers = 16;
  World world(TestRuntime(), true, config);
  struct Case {
    std::string name;
    std::shared_ptr<Shape> shape;
    glm::vec2 border;    // a point of the border, relative to the centre
    glm::vec2 outwards;  // the direction in which the next float lies outside
  };
  const Case cases[] = {
      {"box side",
       std::make_shared<BoxShape>(glm::vec2(0.0625f, 0.03125f)),
       {0.0625f, 0.0f},
       {1, 0}},
      {"box top",
       std::make_shared<BoxShape>(glm::vec2(0.0625f, 0.03125f)),
       {0.0f, 0.03125f},
       {0, 1}},
      {"circle", std::make_shared<CircleShape>(0.0625f), {0.0f, -0.0625f}, {0, -1}},
      {"ellipse", std::make_shared<EllipseShape>(0.0625f, 0.03125f), {-0.0625f, 0.0f}, {-1, 0}},
      {"capsule cap", std::make_shared<CapsuleShape>(0.0625f, 0.03125f), {0.09375f, 0.0f}, {1, 0}},
      {"capsule side", std::make_shared<CapsuleShape>(0.0625f, 0.03125f), {0.0f, 0.03125f}, {0, 1}},
  };
  // Three cases a row, a row on the border and one beyond it for each three; every number here is
  // a short binary fraction, so the border points are exact.
  std::vector<glm::vec2> particles;
  std::vector<TriggerHandle> on_border, beyond;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const glm::vec2 center(0.15625f + 0.3125f * static_cast<float>(k % 3), k < 3 ? 0.125f : 0.625f);
    particles.push_back(center + c.border);
    on_border.push_back(world.CreateTrigger(At(center), *c.shape));
    const glm::vec2 above = center + glm::vec2(0.0f, 0.25f);
    const glm::vec2 p = above + c.border;
    particles.push_back(
        {std::nextafter(p.x, p.x + c.outwards.x), std::nextafter(p.y, p.y + c.outwards.y)});
    beyond.push_back(world.CreateTrigger(At(above), *c.shape));
  }
  world.CreateCustomBody(Material(), At({0.0f, 0.0f}, Mobility::Static), particles, 0);
  testing::StepWithoutSubsteps(world);
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    EXPECT_EQ(world.QueryTriggerParticles(on_border[k]), std::vector<int>{static_cast<int>(2 * k)});
    EXPECT_TRUE(world.QueryTriggerOverlapped(on_border[k]));
    EXPECT_TRUE(world.QueryTriggerActivated(on_border[k]));
    EXPECT_TRUE(world.QueryTriggerParticles(beyond[k]).empty());
    EXPECT_FALSE(world.QueryTriggerOverlapped(beyond[k]));
    EXPECT_FALSE(world.QueryTriggerActivated(beyond[k]));
  }
}

TEST_F(Triggers, ATriggerCreatedSinceTheLastStepHoldsNoParticleUntilTheNext) {
  AddParticles({{0.5f, 0.5f}});
  testing::StepWithoutSubsteps(world);
  const TriggerHandle t = world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.1f));
  EXPECT_TRUE(world.QueryTriggerParticles(t).empty());
  EXPECT_FALSE(world.QueryTriggerOverlapped(t));
  testing::StepWithoutSubsteps(world);
  EXPECT_EQ(world.QueryTriggerParticles(t), std::vector<int>{0});
  EXPECT_EQ(Query(t), (States{true, true, false}));
}

// A particle crossing a thin trigger early in a frame and beyond it at the end: the flags tell only
// where the particles are when the step ends, so the trigger never held one.
TEST_F(Triggers, ACrossingDuringTheStepOnlyIsNoOverlapAtTheEnd) {
  AddParticles({{0.3125f, 0.5f}}, {15.0f, 0.0f});
  const TriggerHandle t = world.CreateTrigger(At({0.3125f, 0.5f}), BoxShape({0.01f, 0.2f}));
  world.Step(0.01f);  // 100 substeps: the particle ends 0.15 further on
  ASSERT_GT(world.GetParticlePositionHostBuffer()[0].x, 0.45f);
  EXPECT_EQ(Query(t), (States{false, false, false}));
  EXPECT_TRUE(world.QueryTriggerParticles(t).empty());
  EXPECT_EQ(state.trigger_flags_current[1], -1);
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

// Without world query nothing is found, and the queries keep what the last step with it found;
// the first step with it sees the particle arrive. The device rows tell the same (previous,
// current) flags as the host.
TEST(TriggerFlags, WithoutWorldQueryTheQueriesDoNotChange) {
  WorldConfig config = TriggerConfig();
  config.enable_world_query = false;
  World world(TestRuntime(), true, config);
  WorldState& state = WorldAccess::State(world);
  world.CreateCustomBody(Material(), At({0.0f, 0.0f}, Mobility::Static), {{0.5f, 0.5f}}, 0);
  ::testing::internal::CaptureStdout();
  const TriggerHandle t = world.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.1f, 0.1f}));
  ::testing::internal::GetCapturedStdout();
  world.Step(kFrame);
  EXPECT_FALSE(world.QueryTriggerOverlapped(t));
  EXPECT_TRUE(world.QueryTriggerParticles(t).empty());
  EXPECT_TRUE(state.trigger_flags_current.empty());
  world.SetWorldQueryEnabled(true);
  world.Step(kFrame);
  EXPECT_TRUE(world.QueryTriggerOverlapped(t));
  EXPECT_TRUE(world.QueryTriggerActivated(t));
  EXPECT_EQ(state.trigger_flags_current.size(), 6u);
  EXPECT_EQ(state.trigger_flags_previous.size(), 6u);
  std::vector<int> rows = testing::ReadBack(world.Runtime(), state.trigger_list);
  EXPECT_EQ(rows[2], -1);
  EXPECT_EQ(rows[3], 1);
  world.SetWorldQueryEnabled(false);
  t->SetPosition({0.2f, 0.2f});
  world.Step(kFrame);
  EXPECT_TRUE(world.QueryTriggerOverlapped(t));  // as the last step with world query found
  world.SetWorldQueryEnabled(true);
  world.Step(kFrame);
  EXPECT_TRUE(world.QueryTriggerDeactivated(t));
  rows = testing::ReadBack(world.Runtime(), state.trigger_list);
  EXPECT_EQ(rows[2], 1);
  EXPECT_EQ(rows[3], 0);
}

}  // namespace
}  // namespace plumo
