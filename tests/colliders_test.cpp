// Colliders: the objects, their rasterisation onto the fine grid, removal, the per-frame pass,
// the distance field and normals, image colliders and the domain walls, on the real runtime.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/collider.hpp"
#include "device/device_array.hpp"
#include "plumo/world.hpp"
#include "read_back.hpp"
#include "ring_geometry.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::TestRuntime;

// Marks a fine cell that has no distance: a free cell, a cell with a negative count, or a covered
// cell with no free cell within reach. The tests compare against it exactly, and being positive it
// also fails any check for a negative distance.
constexpr float kNoDistance = 1e30f;

// 16 x 16 coarse cells of 1/16 over the unit square; 64 x 64 fine cells of 1/64.
WorldConfig SmallConfig() { return testing::TinyWorld(); }

// A whole device array, copied through a host-visible array of the same size.
template <typename T>
std::vector<T> ReadBack(const ti::NdArray<T>& array) {
  return testing::ReadBack(TestRuntime(), array);
}

// Builds a pose with no rotation and no velocities. The default is Static, so a test whose
// collider has to follow later pose requests must pass another mobility.
Kinematics At(glm::vec2 center, Mobility mobility = Mobility::Static) {
  return Kinematics(center, 0.0f, glm::vec2(0.0f), 0.0f, mobility);
}

// The host's own copy of the fine-cell rule: the cell's offset from a centre, in the order the
// kernels compute it.
glm::vec2 FineOffset(const WorldConfig& c, int i, int j, glm::vec2 center) {
  // The expression keeps the kernels' order of operations because border tests compare floats
  // exactly; a rearranged formula could round differently and flip a cell that lies on a shape's
  // edge.
  const float ss = static_cast<float>(c.super_sampling);
  const float x = static_cast<float>(i) * c.dx / ss + c.offset.x;
  const float y = static_cast<float>(j) * c.dx / ss + c.offset.y;
  return {x - center.x, y - center.y};
}

using InsideRule = std::function<bool(glm::vec2 local)>;

// Both comparisons are strict, so a cell exactly at the half extent is outside. A half extent of 4
// fine cells around a cell position covers offsets -3 to 3, which is 7 cells along that axis.
bool InsideBox(glm::vec2 l, glm::vec2 he) { return std::abs(l.x) < he.x && std::abs(l.y) < he.y; }

// Expected counts of one unrotated shape: +1 in every covered fine cell.
std::vector<int> Expected(const WorldConfig& c, glm::vec2 center, const InsideRule& inside,
                          int sign = 1, std::vector<int> counts = {}) {
  // The result is flattened like the device array, with cell (i, j) at i * n1 + j, so a test can
  // compare the two vectors whole.
  const int n0 = c.n_grid.x * c.super_sampling, n1 = c.n_grid.y * c.super_sampling;
  // An empty vector means start from zero. Passing in an earlier result adds another shape on top
  // of it, and a sign of -1 models a shape being erased, so the history of several frames can be
  // built up in steps.
  if (counts.empty()) counts.assign(n0 * n1, 0);
  for (int i = 0; i < n0; ++i)
    for (int j = 0; j < n1; ++j)
      if (inside(FineOffset(c, i, j, center))) counts[i * n1 + j] += sign;
  return counts;
}

// Supplies a small initialised world and its state. Tests call the collider passes directly, or
// step the world, and then compare the fine counts read from the device with counts computed on
// the host.
class ColliderGrid : public testing::WorldTest {
 protected:
  ColliderGrid() : WorldTest(SmallConfig()) {}
  const WorldConfig& config() const { return state.config; }
  // The stride of the flattened fine arrays: 16 coarse cells times a super sampling of 4 gives 64.
  int Fine1() const { return config().n_grid.y * config().super_sampling; }
  std::vector<int> NumFine() { return ReadBack(world.GetGridColliderNumFineNdarray()); }
  // Copies the whole fine array for one cell, so a test that checks many cells should keep the
  // result of NumFine() or ReadBack instead.
  int NumFineAt(int i, int j) { return NumFine()[i * Fine1() + j]; }
  // Cell at integer fine coordinates, as a world position.
  static glm::vec2 Cell(int i, int j) { return {i / 64.0f, j / 64.0f}; }
};

// ---- Objects
// --------------------------------------------------------------------------------------

TEST(ColliderObjects, CollisionParameterConstructors) {
  const CollisionParameter defaults;
  EXPECT_EQ(defaults.type, CollisionType::Separate);
  EXPECT_EQ(defaults.friction_coeff, 0.0f);
  EXPECT_EQ(defaults.restitution_coeff, 0.0f);
  // The two-float form takes friction first and restitution second, and leaves the type at
  // Separate.
  const CollisionParameter floats(0.3f, 0.5f);
  EXPECT_EQ(floats.type, CollisionType::Separate);
  EXPECT_EQ(floats.friction_coeff, 0.3f);
  EXPECT_EQ(floats.restitution_coeff, 0.5f);
  EXPECT_EQ(CollisionParameter(CollisionType::Sticky).type, CollisionType::Sticky);
  const CollisionParameter all(CollisionType::Sliding, 0.1f, 0.2f);
  EXPECT_EQ(all.type, CollisionType::Sliding);
  EXPECT_EQ(all.restitution_coeff, 0.2f);
}

// One row of the table: the request runs on the body before its update, and the centre and
// rotation are the values expected after it.
struct PoseCase {
  std::string name;
  Mobility mobility;
  std::function<void(SpatialBody&)> request;
  glm::vec2 center;
  float rotation;
};

// Needs no world or device, because the pose rules belong to SpatialBody itself.
class SpatialBodyUpdate : public ::testing::TestWithParam<PoseCase> {};

// Start: centre (1, 2), rotation 0.5, velocity (10, 20), angular velocity 4; one frame of 0.5 s.
TEST_P(SpatialBodyUpdate, AppliesPendingPoseOrVelocities) {
  const PoseCase& c = GetParam();
  SpatialBody body(Kinematics({1, 2}, 0.5f, {10, 20}, 4.0f, c.mobility), CircleShape(0.1f));
  c.request(body);
  // With no request a moving body integrates: the centre goes from (1, 2) to (1, 2) + 0.5 * (10,
  // 20) = (6, 12), and the rotation from 0.5 to 0.5 + 0.5 * 4 = 2.5.
  body.Update(0.5f);
  EXPECT_EQ(body.kinematics.center, c.center);
  EXPECT_FLOAT_EQ(body.kinematics.rotation, c.rotation);
  // The update must consume the pending flags, or the same pose would be applied again on the next
  // frame and hold the body in place.
  EXPECT_FALSE(body.has_new_position);
  EXPECT_FALSE(body.has_new_rotation);
}

INSTANTIATE_TEST_SUITE_P(
    ColliderPoses, SpatialBodyUpdate,
    ::testing::Values(
        PoseCase{"StaticIgnoresVelocities", Mobility::Static, [](SpatialBody&) {}, {1, 2}, 0.5f},
        PoseCase{"DynamicIntegrates", Mobility::Dynamic, [](SpatialBody&) {}, {6, 12}, 2.5f},
        PoseCase{"PendingPositionStillIntegratesRotation",
                 Mobility::Kinematic,
                 [](SpatialBody& b) {
                   // A pending position replaces the integration of the centre alone. The rotation
                   // has its own flag, so it still advances to 2.5.
                   b.SetPosition({7, 8});
                 },
                 {7, 8},
                 2.5f},
        PoseCase{"LaterSetPositionWins",
                 Mobility::Dynamic,
                 [](SpatialBody& b) {
                   // There is one pending slot, not a queue: the second call overwrites the first
                   // before the update reads it.
                   b.SetPosition({7, 8});
                   b.SetPosition({-1, -2});
                 },
                 {-1, -2},
                 2.5f},
        PoseCase{"StaticTakesPendingPose",
                 Mobility::Static,
                 [](SpatialBody& b) {
                   // Static stops the integration of velocities, not the taking of a pending pose.
                   // A static collider in a world stays put for a different reason, which
                   // StaticColliderIgnoresLaterPoseRequests covers.
                   b.SetPosition({3, 3});
                   b.SetRotation(-1.0f);
                 },
                 {3, 3},
                 -1.0f}),
    [](const auto& info) { return info.param.name; });

TEST(ColliderObjects, OwnsACloneAndMovesLikeItsBase) {
  BoxShape box({0.1f, 0.2f});
  Collider collider(At({1, 1}), box, CollisionParameter(CollisionType::Sticky));
  box.half_extent = {5, 5};  // the caller's shape is not kept
  EXPECT_EQ(static_cast<const BoxShape&>(*collider.shape).half_extent, glm::vec2(0.1f, 0.2f));
  // Move changes the centre at once, (1, 1) to (1.5, 0.5), and leaves no pending position.
  // MoveShiftsTheObjectButNotItsCells shows what this means for cells already drawn.
  collider.Move({0.5f, -0.5f});
  EXPECT_EQ(collider.kinematics.center, glm::vec2(1.5f, 0.5f));
  EXPECT_FALSE(collider.has_new_position);
  collider.MoveUseVelocity({2, 3});
  EXPECT_EQ(collider.kinematics.linear_velocity, glm::vec2(2, 3));
  // Moving hands over the cloned shape and leaves the source without one, so the moved-from
  // collider must not be rasterised.
  Collider moved(std::move(collider));
  EXPECT_EQ(collider.shape, nullptr);
  EXPECT_EQ(moved.GetCollisionParameter().type, CollisionType::Sticky);
  // A handle holds the collider's address, so it has to be taken from the new object after a move;
  // one taken from the source would still point at the source.
  EXPECT_EQ(moved.GetHandle().collider, &moved);
}

TEST(ColliderObjects, IdsCountFromZeroAcrossBothKindsOnAnUninitialisedWorld) {
  // Passing false leaves the world uninitialised, which shows that ids and host-side records do
  // not depend on device fields.
  World world(TestRuntime(), false, SmallConfig());
  const ColliderHandle first = world.CreateCollider(At({0.5f, 0.5f}), CircleShape(0.1f), {});
  const ColliderHandle second = world.CreateCollider(At({0.5f, 0.5f}), CircleShape(0.1f), {});
  EXPECT_FALSE(world.IsInitialized());  // recording a collider needs no device
  const ColliderHandle fixed =
      world.CreateNoSemanticsCollider(At({0.5f, 0.5f}), CircleShape(0.1f), {});
  EXPECT_EQ(first->GetColliderId(), 0);
  EXPECT_EQ(second->GetColliderId(), 1);
  // Both kinds draw from one counter but are stored in separate maps, so id 2 is a key in
  // no_semantics_colliders and not in colliders.
  EXPECT_EQ(fixed->GetColliderId(), 2);
  EXPECT_EQ(first->GetWorld(), &world);
  // The world's map owns the collider and the handle merely points to it, so the handle is usable
  // only as long as the map keeps the object.
  EXPECT_EQ(WorldAccess::State(world).colliders.at(1).get(), second.collider);
  EXPECT_EQ(WorldAccess::State(world).no_semantics_colliders.at(2).get(), fixed.collider);
  EXPECT_FALSE(first->is_added);
  EXPECT_EQ(world.GetColliderFineGridResolution(), glm::ivec2(64, 64));
}

// ---- Rasterisation
// --------------------------------------------------------------------------------

struct ShapeCase {
  // The shape built by make and the rule in inside must describe the same figure around the same
  // centre, since the rule is the reference for the rasterised shape.
  std::string name;
  std::function<std::unique_ptr<Shape>()> make;
  InsideRule inside;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which ColliderGrid
// already brings in through WorldTest.
class ColliderShapes : public ColliderGrid, public ::testing::WithParamInterface<ShapeCase> {};

// Lengths are whole fine cells, so cells exactly on a border are exact in floats.
TEST_P(ColliderShapes, CoverExactlyTheCellsOfTheirInsideRule) {
  const glm::vec2 center(0.5f, 0.5f);
  // The shape is a temporary that dies at the end of this statement; that works because a collider
  // keeps its own clone.
  world.CreateCollider(At(center), *GetParam().make(), {});
  // Creating a collider only records it, and this pass draws it. A dt of 0 is enough for drawing
  // and moves nothing.
  world.UpdateColliders(0.0f);
  EXPECT_EQ(NumFine(), Expected(config(), center, GetParam().inside));
}

// A power of two, so small whole multiples of it are exact in float and the border comparisons do
// not depend on rounding.
constexpr float kCell = 1.0f / 64.0f;

INSTANTIATE_TEST_SUITE_P(
    ColliderShapeRules, ColliderShapes,
    ::testing::Values(
        ShapeCase{"BoxExcludesItsHalfExtent",
                  [] { return std::make_unique<BoxShape>(glm::vec2(4 * kCell, 2 * kCell)); },
                  [](glm::vec2 l) {
                    return InsideBox(l, {4 * kCell, 2 * kCell});
                  }},
        ShapeCase{"CircleIncludesItsRadius",
                  [] { return std::make_unique<CircleShape>(3 * kCell); },
                  [](glm::vec2 l) { return std::sqrt(l.x * l.x + l.y * l.y) <= 3 * kCell; }},
        ShapeCase{"EllipseIncludesItsBorder",
                  [] { return std::make_unique<EllipseShape>(4 * kCell, 2 * kCell); },
                  [](glm::vec2 l) {
                    // The border is included: at offset (4, 0) cells u is 1 and w is 0, so the sum
                    // is exactly 1 and the cell counts.
                    const float u = l.x / (4 * kCell), w = l.y / (2 * kCell);
                    return u * u + w * w <= 1.0f;
                  }},
        ShapeCase{
            "CapsuleIsRectangleAndTwoCaps",
            [] { return std::make_unique<CapsuleShape>(3 * kCell, 2 * kCell); },
            [](glm::vec2 l) {
              // The rectangle leaves out its border while the caps include theirs. In fine cells,
              // offset (0, 2) is outside, as it is on the rectangle's edge and too far from both
              // cap centres, but (3, 2) and (5, 0) are inside because they lie exactly 2 from the
              // right cap's centre.
              const float hrl = 3 * kCell, cr = 2 * kCell;
              const glm::vec2 left = l + glm::vec2(hrl, 0), right = l - glm::vec2(hrl, 0);
              return InsideBox(l, {hrl, cr}) || glm::length(left) <= cr || glm::length(right) <= cr;
            }}),
    [](const auto& info) { return info.param.name; });

// The two shapes are far enough apart not to overlap, so each count comes from one shape. The same
// distance of 4 cells is outside for the box and inside for the circle.
TEST_F(ColliderGrid, BorderCellsOfBoxAndCircle) {
  world.CreateCollider(At(Cell(16, 16)), BoxShape({4 * kCell, 4 * kCell}), {});
  world.CreateCollider(At(Cell(48, 48)), CircleShape(4 * kCell), {});
  world.UpdateColliders(0.0f);
  EXPECT_EQ(NumFineAt(19, 16), 1);
  EXPECT_EQ(NumFineAt(20, 16), 0);  // abs(l.x) == half extent
  EXPECT_EQ(NumFineAt(52, 48), 1);  // distance == radius
  EXPECT_EQ(NumFineAt(53, 48), 0);
}

TEST_F(ColliderGrid, OverlapCountsTwoAndRemovalLeavesOneAndTheLastAttributes) {
  const CollisionParameter sticky(CollisionType::Sticky, 0.25f, 0.0f);
  const CollisionParameter sliding(CollisionType::Sliding, 0.75f, 0.5f);
  // The boxes cover x cells 13 to 35 and 29 to 51, so cell 32 lies in both and cell 16 in the left
  // one alone.
  const ColliderHandle left =
      world.CreateCollider(At(Cell(24, 32)), BoxShape({12 * kCell, 8 * kCell}), sliding);
  world.CreateCollider(At(Cell(40, 32)), BoxShape({12 * kCell, 8 * kCell}), sticky);
  world.UpdateColliders(0.0f);
  EXPECT_EQ(NumFineAt(32, 32), 2);
  EXPECT_EQ(NumFineAt(16, 32), 1);

  // This only queues the id. The collider stays in the map, and its handle stays readable, until
  // RemoveColliderInternal runs.
  world.RemoveColliderById(left->GetColliderId());
  EXPECT_EQ(state.colliders.size(),
            2u);  // nothing happens before the step's removal pass
  world.RemoveColliderInternal();
  EXPECT_EQ(state.colliders.size(), 1u);
  EXPECT_TRUE(state.collider_ids_to_remove.empty());
  // Removing a collider that was drawn marks the grid dirty, and the next UpdateColliders rebuilds
  // what depends on the counts and clears the flag.
  EXPECT_TRUE(state.collider_grid_dirty);
  world.UpdateColliders(0.0f);
  EXPECT_FALSE(state.collider_grid_dirty);
  EXPECT_EQ(NumFineAt(32, 32), 1);
  EXPECT_EQ(NumFineAt(16, 32), 0);

  // Coarse cell (4, 8) was covered by the removed box alone: count gone, attributes kept.
  const int n1 = config().n_grid.y;
  // Once the count is 0, the other fields of a coarse cell are leftovers: type 1 (Sliding) and
  // friction 0.75 still come from the removed box. Code that reads them has to check the count
  // first.
  EXPECT_EQ(ReadBack(state.grid_collider_num)[4 * n1 + 8], 0);
  EXPECT_EQ(ReadBack(state.grid_collider_bc)[4 * n1 + 8], 1);
  EXPECT_EQ(ReadBack(state.grid_collider_cps)[2 * (4 * n1 + 8)], 0.75f);
  // Coarse cell (8, 8) holds fine cells 32 to 35 on both axes, which the remaining box still
  // covers.
  EXPECT_EQ(ReadBack(state.grid_collider_num)[8 * n1 + 8], 1);
}

// A collider that was never drawn has no cells to erase. Erasing it anyway would leave negative
// counts, and the unchanged dirty flag shows that the removal pass skipped the grid.
TEST_F(ColliderGrid, CreatedAndRemovedBeforeTheStepNeverTouchesTheGrid) {
  const ColliderHandle gone = world.CreateCollider(At({0.5f, 0.5f}), CircleShape(0.2f), {});
  world.RemoveColliderById(gone->GetColliderId());
  world.RemoveColliderById(gone->GetColliderId());  // queued twice: the second is skipped
  world.RemoveColliderById(77);                     // never given
  world.RemoveColliderInternal();
  EXPECT_TRUE(state.colliders.empty());
  EXPECT_FALSE(state.collider_grid_dirty);
  world.UpdateColliders(0.0f);
  EXPECT_EQ(NumFine(), std::vector<int>(64 * 64, 0));
}

// The same passes through the step: removals first, then the frame update.
TEST_F(ColliderGrid, StepRemovesQueuedCollidersThenPlacesNewOnes) {
  const glm::vec2 he(4 * kCell, 4 * kCell);
  const auto box = [&](glm::vec2 l) { return InsideBox(l, he); };
  const ColliderHandle first = world.CreateCollider(At(Cell(16, 16)), BoxShape(he), {});
  const float dt = config().substep_dt;
  world.Step(dt);
  EXPECT_EQ(NumFine(), Expected(config(), Cell(16, 16), box));
  // Between the two steps one drawn collider is removed, one is created and removed again, and one
  // is created. After the second step only the last may have cells, which exercises the order of
  // removal before placement.
  world.RemoveColliderById(first->GetColliderId());
  const ColliderHandle brief = world.CreateCollider(At(Cell(32, 32)), BoxShape(he), {});
  world.RemoveColliderById(brief->GetColliderId());
  world.CreateCollider(At(Cell(48, 48)), BoxShape(he), {});
  world.Step(dt);
  EXPECT_EQ(NumFine(), Expected(config(), Cell(48, 48), box));
  EXPECT_EQ(state.colliders.size(), 1u);
  // Fine cell (48, 48) belongs to coarse cell (48 / 4, 48 / 4) = (12, 12), and the removed box's
  // centre (16, 16) to (4, 4).
  EXPECT_EQ(ReadBack(state.grid_collider_num)[12 * config().n_grid.y + 12], 1);
  EXPECT_EQ(ReadBack(state.grid_collider_num)[4 * config().n_grid.y + 4], 0);
}

// This kind is drawn during creation and never enters the map that the frame and removal passes
// walk. That is why is_added stays false, the dirty flag stays clear, and neither a Dynamic
// mobility nor a later SetPosition has any effect.
TEST_F(ColliderGrid, NoSemanticsColliderIsDrawnAtOnceAndCannotBeRemoved) {
  const glm::vec2 center(0.5f, 0.5f);
  const BoxShape box({4 * kCell, 4 * kCell});
  const ColliderHandle fixed =
      world.CreateNoSemanticsCollider(At(center, Mobility::Dynamic), box, {});
  EXPECT_FALSE(fixed->is_added);
  EXPECT_FALSE(state.collider_grid_dirty);
  const std::vector<int> expected =
      Expected(config(), center, [&](glm::vec2 l) { return InsideBox(l, box.half_extent); });
  EXPECT_EQ(NumFine(), expected);
  // The id is valid but is not a key in the map of ordinary colliders, so the removal pass skips
  // it like an unknown id.
  world.RemoveColliderById(fixed->GetColliderId());
  world.RemoveColliderInternal();
  fixed->SetPosition({0.1f, 0.1f});
  world.UpdateColliders(0.1f);  // never visited: not moved, not removed
  EXPECT_EQ(NumFine(), expected);
  EXPECT_EQ(state.no_semantics_colliders.size(), 1u);
}

// A non-static box at A is moved to B with `Move`, then given a velocity of one fine cell per
// frame: the next frame deletes at B (where it never was) and adds at B + one cell.
TEST_F(ColliderGrid, MoveShiftsTheObjectButNotItsCells) {
  const glm::vec2 a = Cell(16, 32), b = Cell(40, 32), step(kCell, 0.0f);
  const glm::vec2 he(4 * kCell, 4 * kCell);
  const ColliderHandle collider = world.CreateCollider(At(a, Mobility::Dynamic), BoxShape(he), {});
  world.UpdateColliders(0.0f);
  collider->Move(b - a);
  // Dividing by the frame time makes the displacement exactly one fine cell: a velocity of 2 cells
  // per second over 0.5 s.
  collider->MoveUseVelocity(step / 0.5f);
  world.UpdateColliders(0.5f);
  const auto box = [&](glm::vec2 l) { return InsideBox(l, he); };
  // The box at A keeps its +1 on x cells 13 to 19. Erasing at B puts -1 on 37 to 43 and drawing
  // one cell further puts +1 on 38 to 44, so 38 to 43 cancel, 37 is left at -1 and 44 at +1.
  std::vector<int> expected = Expected(config(), a, box);
  expected = Expected(config(), b, box, -1, expected);
  expected = Expected(config(), b + step, box, +1, expected);
  EXPECT_EQ(NumFine(), expected);
  EXPECT_EQ(NumFineAt(37, 32), -1);
  // A negative count is inside for the sign but not searched.
  EXPECT_EQ(ReadBack(state.grid_collider_sdf_fine)[37 * Fine1() + 32], kNoDistance);
}

TEST_F(ColliderGrid, SetPositionMovesTheCellsWithTheObject) {
  const glm::vec2 a = Cell(16, 32), b = Cell(40, 32);
  const glm::vec2 he(4 * kCell, 4 * kCell);
  const ColliderHandle collider = world.CreateCollider(At(a, Mobility::Dynamic), BoxShape(he), {});
  world.UpdateColliders(0.0f);
  // The centre stays at A until the update takes the pending position, so the cells are erased
  // where they were drawn. This is the difference from Move.
  collider->SetPosition(b);
  collider->MoveUseVelocity({1.0f, 0.0f});  // ignored for the frame that takes the position
  world.UpdateColliders(0.5f);
  EXPECT_EQ(NumFine(), Expected(config(), b, [&](glm::vec2 l) { return InsideBox(l, he); }));
}

TEST_F(ColliderGrid, StaticColliderIgnoresLaterPoseRequests) {
  const glm::vec2 he(4 * kCell, 4 * kCell);
  const ColliderHandle collider = world.CreateCollider(At({0.5f, 0.5f}), BoxShape(he), {});
  world.UpdateColliders(0.0f);
  // The request is recorded on the object, but the per-frame pass does not redraw a static
  // collider that is already placed, so its cells stay where they were.
  collider->SetPosition({0.25f, 0.25f});
  world.UpdateColliders(0.5f);
  EXPECT_EQ(NumFine(),
            Expected(config(), {0.5f, 0.5f}, [&](glm::vec2 l) { return InsideBox(l, he); }));
}

// Every coarse cell holds v + w x r for r of one of its covered fine cells, and the collider's
// mobility and contact parameters.
TEST_F(ColliderGrid, RotatingColliderWritesRigidBodyCellVelocities) {
  const glm::vec2 center(0.5f, 0.5f), v(0.5f, -0.25f);
  const float w = 2.0f, radius = 10 * kCell;
  world.CreateCollider(Kinematics(center, 0.0f, v, w, Mobility::Kinematic), CircleShape(radius),
                       CollisionParameter(CollisionType::Sliding, 0.5f, 0.125f));
  // A dt of 0 keeps the centre at (0.5, 0.5), so the offsets computed below match the drawn cells,
  // while the velocities are still written.
  world.UpdateColliders(0.0f);
  const std::vector<float> vel = ReadBack(state.grid_collider_vel);
  const std::vector<int> mobility = ReadBack(state.grid_collider_mobility);
  const std::vector<int> bc = ReadBack(state.grid_collider_bc);
  const std::vector<float> cps = ReadBack(state.grid_collider_cps);
  const int n = config().n_grid.y, ss = config().super_sampling;
  int covered = 0, turning = 0;
  for (int I = 0; I < 16; ++I) {
    for (int J = 0; J < 16; ++J) {
      const glm::vec2 got(vel[2 * (I * n + J)], vel[2 * (I * n + J) + 1]);
      // Several fine cells fall into one coarse cell and each has its own velocity. The test does
      // not fix which one is stored, so a match with any covered fine cell is accepted.
      bool any_inside = false, matches = false;
      for (int i = I * ss; i < (I + 1) * ss; ++i) {
        for (int j = J * ss; j < (J + 1) * ss; ++j) {
          const glm::vec2 r = FineOffset(config(), i, j, center);
          if (std::sqrt(r.x * r.x + r.y * r.y) > radius) continue;
          any_inside = true;
          // The rigid-body velocity in two dimensions: w x r is (-r.y * w, r.x * w). For r = (0,
          // 10/64) and w = 2 it adds (-0.3125, 0) to v.
          const glm::vec2 expected(v.x - r.y * w, v.y + r.x * w);
          if (glm::length(got - expected) < 1e-6f) matches = true;
        }
      }
      if (!any_inside) continue;
      ++covered;
      EXPECT_TRUE(matches) << "coarse cell " << I << ", " << J;
      // Counts cells whose velocity clearly differs from v. Without it, a circle of cells that all
      // lay near the centre could pass with the rotation hardly tested.
      if (glm::length(got - v) > 0.1f) ++turning;
      EXPECT_EQ(mobility[I * n + J], 2);
      EXPECT_EQ(bc[I * n + J], 1);
      EXPECT_EQ(cps[2 * (I * n + J)], 0.5f);
      EXPECT_EQ(cps[2 * (I * n + J) + 1], 0.125f);
    }
  }
  EXPECT_GT(covered, 12);
  // Guards against an empty pass: if no coarse cell were found covered, the checks inside the loop
  // would never run.
  EXPECT_GT(turning, 0);
}

// ---- Distance field and normals
// -------------------------------------------------------------------

// A 23 x 23 fine-cell box: cells 21..43 along both axes are inside.
TEST_F(ColliderGrid, DistanceFieldLooksFourCellsFarAndSharesTies) {
  world.CreateCollider(At({0.5f, 0.5f}), BoxShape({12 * kCell, 12 * kCell}), {});
  world.UpdateColliders(0.0f);
  const std::vector<float> sdf = ReadBack(state.grid_collider_sdf_fine);
  const std::vector<float> grad = ReadBack(state.grid_collider_sdf_grad_fine);
  const auto at = [&](int i, int j) { return i * Fine1() + j; };
  const auto grad_at = [&](int i, int j) {
    return glm::vec2(grad[2 * at(i, j)], grad[2 * at(i, j) + 1]);
  };
  // Distances inside are negative and measured to the nearest free cell, so cell 43, next to free
  // cell 44, gets minus one cell, and the direction points out of the box.
  EXPECT_FLOAT_EQ(sdf[at(43, 32)], -kCell);
  EXPECT_NEAR(glm::length(grad_at(43, 32) - glm::vec2(1, 0)), 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(sdf[at(40, 32)], -4 * kCell);  // the window's last ring
  // The search covers 4 cells in each direction. From 39 the nearest free cell is 44, just out of
  // reach, so the cell keeps the marker and a zero direction although it is covered.
  EXPECT_EQ(sdf[at(39, 32)], kNoDistance);       // nearest free cell 5 cells away
  EXPECT_EQ(grad_at(39, 32), glm::vec2(0, 0));
  EXPECT_EQ(sdf[at(32, 32)], kNoDistance);
  EXPECT_EQ(sdf[at(8, 8)], kNoDistance);  // free cell
  EXPECT_EQ(grad_at(8, 8), glm::vec2(0, 0));
  // Corner: two free cells at one cell's distance, so the direction is their normalised sum.
  const float half_root = std::sqrt(0.5f);
  EXPECT_FLOAT_EQ(sdf[at(43, 43)], -kCell);
  EXPECT_NEAR(glm::length(grad_at(43, 43) - glm::vec2(half_root, half_root)), 0.0f, 1e-5f);
  // The opposite corner must point the opposite way, so adding the expected vector to it gives
  // zero.
  EXPECT_NEAR(glm::length(grad_at(21, 21) + glm::vec2(half_root, half_root)), 0.0f, 1e-5f);

  // Coarse node (10, 8) samples fine cell (40, 32).
  const int n1 = config().n_grid.y;
  // The factor between the grids is the super sampling of 4. The sampled cell (40, 32) is on the
  // last ring of the search, so this node still gets a normal.
  EXPECT_EQ(ReadBack(state.grid_collider_num)[10 * n1 + 8], 1);
  const std::vector<float> normal = ReadBack(state.grid_collider_sdf_grad);
  EXPECT_NEAR(normal[2 * (10 * n1 + 8)], 1.0f, 1e-5f);
  EXPECT_NEAR(normal[2 * (10 * n1 + 8) + 1], 0.0f, 1e-5f);
}

TEST_F(ColliderGrid, ThinColliderGetsTheFullDistanceField) {
  world.CreateCollider(At({0.5f, 0.5f}), BoxShape({2 * kCell, 20 * kCell}), {});  // x 31..33
  world.UpdateColliders(0.0f);
  const std::vector<float> sdf = ReadBack(state.grid_collider_sdf_fine);
  for (int i = 31; i <= 33; ++i) EXPECT_LT(sdf[i * Fine1() + 32], 0.0f) << i;
  // The middle column is 2 cells from the free cells at x = 30 and x = 34. The box is thin enough
  // for the search to reach a free cell from every covered column.
  EXPECT_FLOAT_EQ(sdf[32 * Fine1() + 32], -2 * kCell);
}

// ---- Image colliders
// ------------------------------------------------------------------------------

TEST_F(ColliderGrid, ImageOfTheWrongSizeIsRefusedWithAWarning) {
  // The first two rows are one entry short and one too long. The last two match width * height, 0
  // for the empty image and -1 * -2 = 2, so only the check for positive sizes can refuse them.
  for (const auto& [image, width, height] : std::vector<std::tuple<std::vector<int>, int, int>>{
           {{1, 1, 1}, 2, 2}, {{1, 1, 1, 1, 1}, 2, 2}, {{}, 0, 0}, {{1, 1}, -1, -2}}) {
    ::testing::internal::CaptureStdout();
    world.InitializeColliderFromImage(image, width, height, {});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\x1b[31mWarning: the collider image must hold width * height entries with a "
              "positive width and height; the image is ignored.\x1b[0m\n");
  }
  // A refused image must leave the grid untouched.
  EXPECT_EQ(NumFine(), std::vector<int>(64 * 64, 0));
}

// Entry [p][q] is image[p * height + q]; the image spans grid-relative [0, 1) in both axes.
TEST_F(ColliderGrid, ImageCellsCoverTheirQuarterOfTheGrid) {
  // The value 7 is at index 2 = 1 * 2 + 0, so p = 1 and q = 0: the right half in x and the lower
  // half in y. Any nonzero entry adds one to the count, whatever its value.
  world.InitializeColliderFromImage({0, 0, 7, 0}, 2, 2, CollisionParameter(CollisionType::Sliding));
  EXPECT_FALSE(state.collider_grid_dirty);
  const std::vector<int> counts = NumFine();
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j)
      ASSERT_EQ(counts[i * 64 + j], (i >= 32 && j < 32) ? 1 : 0) << i << ", " << j;
  // Coarse cell (12, 3) starts at fine cell (48, 12), inside the covered quarter, so the image's
  // contact type reaches the coarse grid as well.
  EXPECT_EQ(ReadBack(state.grid_collider_bc)[12 * 16 + 3], 1);
}

TEST(ColliderImage, CellsBeyondTheImageStayFree) {
  WorldConfig config = SmallConfig();
  // With 64 fine cells over 2 units, the image's single entry ends at fine cell 32. Cells past it
  // have no entry to read and must count as free.
  config.extent = {2.0f, 2.0f};  // the image covers the lower-left quarter only
  World world(TestRuntime(), true, config);
  world.InitializeColliderFromImage({1}, 1, 1, {});
  const std::vector<int> counts = ReadBack(world.GetGridColliderNumFineNdarray());
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j)
      ASSERT_EQ(counts[i * 64 + j], (i < 32 && j < 32) ? 1 : 0) << i << ", " << j;
}

// ---- Walls
// ----------------------------------------------------------------------------------------

WorldConfig WallConfig(bool has_initial_wall_boundary) {
  // 32 coarse cells give 128 fine cells along each axis, so a wall's half extent of 3 dx is 12
  // fine cells.
  return testing::TinyWorld()
      .Grid(32)
      .Walls(has_initial_wall_boundary)
      .Boundary(CollisionParameter(CollisionType::Sliding, 0.5f, 0.0f));
}

// Top, bottom, left, right as ids 0 to 3, 3 dx thick, centred on the domain's borders.
void ExpectFourWalls(World& world) {
  ASSERT_EQ(WorldAccess::State(world).colliders.size(), 4u);
  // The half extent across a wall. Each box is centred on a border, so half of it lies outside the
  // domain and 3 coarse cells reach inside.
  const float h = 3.0f / 32.0f;
  const std::vector<std::pair<glm::vec2, glm::vec2>> expected = {{{0.5f, 1.0f}, {0.5f, h}},
                                                                 {{0.5f, 0.0f}, {0.5f, h}},
                                                                 {{0.0f, 0.5f}, {h, 0.5f}},
                                                                 {{1.0f, 0.5f}, {h, 0.5f}}};
  for (int id = 0; id < 4; ++id) {
    const Collider& wall = *WorldAccess::State(world).colliders.at(id);
    EXPECT_EQ(wall.kinematics.center, expected[id].first) << id;
    EXPECT_EQ(static_cast<const BoxShape&>(*wall.shape).half_extent, expected[id].second) << id;
    EXPECT_EQ(wall.kinematics.mobility, Mobility::Static);
    EXPECT_EQ(wall.collision_parameter.type, CollisionType::Sliding);
  }
  // The walls are ordinary colliders and have no cells until this pass draws them.
  world.UpdateColliders(1.0f / 60.0f);
  const std::vector<int> counts = ReadBack(world.GetGridColliderNumFineNdarray());
  const auto at = [&](int i, int j) { return counts[i * 128 + j]; };
  EXPECT_EQ(at(1, 1), 2);    // bottom and left overlap
  EXPECT_EQ(at(0, 0), 0);    // on the ends of both boxes
  EXPECT_EQ(at(64, 11), 1);  // bottom wall: 11/128 < 3/32
  EXPECT_EQ(at(64, 12), 0);  // 12/128 = 3/32, its border
  EXPECT_EQ(at(64, 64), 0);
  EXPECT_EQ(at(120, 64), 1);  // right wall
}

TEST(ColliderWalls, FourStaticBoxesAroundTheDomain) {
  // With the flag off the world starts without walls, so the four found below come from the
  // explicit call.
  World world(TestRuntime(), true, WallConfig(false));
  EXPECT_TRUE(WorldAccess::State(world).colliders.empty());
  world.CreateWallColliders();
  ExpectFourWalls(world);
}

TEST(ColliderWalls, InitializeCreatesThemWhenConfigured) {
  // Initialisation happens in the constructor here, so the walls take ids 0 to 3 before a caller
  // can create a collider.
  World world(TestRuntime(), true, WallConfig(true));
  ExpectFourWalls(world);
}

// The ring's corners sit between fine cells, so no cell lies on an edge.
TEST_F(ColliderGrid, ConcavePolygonCoversItsInsideInEitherWindingAndIsRemoved) {
  // An L-shaped ring with its upper right part missing. In the grid the corners fall near fine
  // coordinates 19.2, 28.8 and 38.4, so a test against the bounding box or the convex hull would
  // cover too many cells.
  std::vector<glm::vec2> ring = {{-0.1995f, -0.1995f}, {0.1005f, -0.1995f}, {0.1005f, -0.0495f},
                                 {-0.0495f, -0.0495f}, {-0.0495f, 0.1005f}, {-0.1995f, 0.1005f}};
  const glm::vec2 center(0.5f, 0.5f);
  // Computed once from the ring and compared with both windings, since reversing the vertices must
  // not change what is inside.
  const std::vector<int> expected =
      Expected(config(), center, [&](glm::vec2 l) { return testing::InsideRing(ring, l); });
  for (bool clockwise : {false, true}) {
    std::vector<glm::vec2> vertices = ring;
    if (clockwise) std::reverse(vertices.begin(), vertices.end());
    const ColliderHandle polygon = world.CreateCollider(At(center), PolygonShape(vertices), {});
    testing::StepWithoutSubsteps(world);
    EXPECT_EQ(NumFine(), expected) << (clockwise ? "clockwise" : "counter-clockwise");
    // Removal must subtract exactly the cells that were added. The check for zeros also ensures
    // that the second winding starts from an empty grid.
    world.RemoveColliderById(polygon->GetColliderId());
    testing::StepWithoutSubsteps(world);
    EXPECT_EQ(NumFine(), std::vector<int>(expected.size(), 0));
  }
}

TEST_F(ColliderGrid, DegeneratePolygonCoversNothing) {
  // Three points on one line enclose no area, and the second polygon has no vertices. Both must be
  // accepted and drawn as nothing.
  world.CreateCollider(At({0.5f, 0.5f}), PolygonShape({{0.0f, 0.0f}, {0.1f, 0.1f}, {0.2f, 0.2f}}),
                       {});
  world.CreateCollider(At({0.5f, 0.5f}), PolygonShape(), {});
  testing::StepWithoutSubsteps(world);
  EXPECT_EQ(NumFine(), std::vector<int>(NumFine().size(), 0));
}

}  // namespace
}  // namespace plumo
