// World construction, initialisation, moving and destruction on the real runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "plumo/plumo.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/device_array_table.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::Fill;
using testing::ReadBack;
using testing::TestRuntime;

// Many expected sizes below are derived from these numbers, so changing one means changing those
// too. The fine grid is the grid times the super sampling, 64 x 32, or 2048 cells. Triggers,
// elements, constraints and outline lines have different capacities, so an array sized by the
// wrong one is noticed.
WorldConfig SmallConfig() {
  return testing::TinyWorld()
      .Extent({2.0f, 1.0f})
      .Grid(32, 16)
      .SuperSampling(2)
      .Triggers(5)
      .Elements(6)
      .Constraints(7)
      .OutlineLines(9);
}

// Walks the table of device arrays instead of a handwritten list, so an array added to the table
// is covered without a change here. A descriptor with a null memory handle counts as unallocated.
bool AnyArrayHoldsMemory(const World& world) {
  for (const DeviceArrayEntry& spec : DeviceArrayTable()) {
    if (ArrayDescriptor(spec, WorldAccess::State(world)).memory != nullptr) return true;
  }
  return false;
}

TEST(WorldConstruction, DoesNoDeviceWorkUntilInitialised) {
  ::testing::internal::CaptureStdout();
  // The second argument selects whether the constructor initialises the world at once. With false,
  // the arrays, modules and kernels checked below must all still be empty, and nothing may be
  // printed.
  World world(TestRuntime(), false, SmallConfig());
  WorldState& state = WorldAccess::State(world);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(world.IsInitialized());
  EXPECT_FALSE(AnyArrayHoldsMemory(world));
  EXPECT_FALSE(state.particle_module.IsLoaded());
  EXPECT_FALSE(state.kernels.initialize.IsValid());
  EXPECT_EQ(world.GetFrame(), 0);
  EXPECT_EQ(state.world_cur_n_particles, 0);
  EXPECT_TRUE(world.GetParticlePositionHostBuffer().empty());
  EXPECT_TRUE(world.GetParticleVelocityHostBuffer().empty());
  EXPECT_TRUE(world.GetParticleTagHostBuffer().empty());
  EXPECT_TRUE(world.GetParticleIdHostBuffer().empty());
  EXPECT_EQ(state.constraints.iterations, 1);
}

struct ArrayCase {
  const char* name;
  std::vector<uint32_t> shape;
  // Empty for arrays of scalars; {2} stands for a vector and {2, 2} for a matrix per element.
  std::vector<uint32_t> elem_shape;
  TiDataType type;
};

// Shapes for SmallConfig: grid 32 x 16, fine grid 64 x 32, N 64, B 8, T 5, E 6.
TEST(WorldInitialize, AllocatesEveryArrayWithItsShapeAndType) {
  World world(TestRuntime(), true, SmallConfig());
  ASSERT_TRUE(world.IsInitialized());
  const std::vector<ArrayCase> cases = {
      {"grid_v", {32, 16}, {2}, TI_DATA_TYPE_F32},
      {"grid_m_int", {32, 16}, {6}, TI_DATA_TYPE_I32},
      {"grid_collider_num_fine", {64, 32}, {}, TI_DATA_TYPE_I32},
      {"grid_collider_sdf_grad_fine", {64, 32}, {2}, TI_DATA_TYPE_F32},
      {"grid_trigger", {64, 32}, {}, TI_DATA_TYPE_I32},
      {"grid_collider_sdf_grad_line_fine", {2048}, {4}, TI_DATA_TYPE_F32},
      {"trigger_list", {5}, {2}, TI_DATA_TYPE_I32},
      {"body_mobility", {8}, {}, TI_DATA_TYPE_I32},
      {"body_low_corner", {8}, {2}, TI_DATA_TYPE_F32},
      {"particle_x", {64}, {2}, TI_DATA_TYPE_F32},
      {"particle_F", {64}, {2, 2}, TI_DATA_TYPE_F32},
      {"particle_count", {1}, {}, TI_DATA_TYPE_I32},
      {"element_indices", {6}, {3}, TI_DATA_TYPE_I32},
      {"element_restT", {6}, {2, 2}, TI_DATA_TYPE_F32},
  };
  for (const ArrayCase& c : cases) {
    // Stays null if the table has no entry of that name, and the assertion below then stops the
    // test before the dereference. The pointer refers into the table, so the table must outlive
    // the search loop.
    const DeviceArrayEntry* spec = nullptr;
    for (const DeviceArrayEntry& s : DeviceArrayTable()) {
      if (std::string(s.name) == c.name) spec = &s;
    }
    ASSERT_NE(spec, nullptr) << c.name;
    const TiNdArray& d = ArrayDescriptor(*spec, WorldAccess::State(world));
    EXPECT_NE(d.memory, nullptr) << c.name;
    // dims is a fixed-size array of which the first dim_count entries are in use, so just that
    // range is compared.
    EXPECT_EQ(std::vector<uint32_t>(d.shape.dims, d.shape.dims + d.shape.dim_count), c.shape)
        << c.name;
    EXPECT_EQ(std::vector<uint32_t>(d.elem_shape.dims, d.elem_shape.dims + d.elem_shape.dim_count),
              c.elem_shape)
        << c.name;
    EXPECT_EQ(d.elem_type, c.type) << c.name;
  }
}

TEST(WorldInitialize, HostArraysCanBeMappedByTheHost) {
  World world(TestRuntime(), true, SmallConfig());
  // The last error is kept by the runtime library, so it is cleared first to keep an earlier
  // failure from being read as one of this test.
  testing::ClearLastError();
  // One element, matching the shape of particle_count. The same vector is written and read back,
  // so the value alone would not reveal a read that did nothing; the error code checked below
  // covers that.
  std::vector<int> counts(1, -7);
  WorldAccess::State(world).particle_count.write(counts);
  WorldAccess::State(world).particle_count.read(counts);
  EXPECT_EQ(testing::ReadLastError().code, TI_ERROR_SUCCESS);
  EXPECT_EQ(counts[0], -7);
}

TEST(WorldInitialize, SwitchArraysStayEmptyWhileTheirSwitchIsOff) {
  World world(TestRuntime(), true, SmallConfig());
  WorldState& state = WorldAccess::State(world);
  for (const ti::NdArray<float>* array :
       {&state.constraints.distance_constraint_buffer, &state.constraints.pulley_constraint_buffer,
        &state.constraints.constraint_lines, &state.outlines.outline_lines}) {
    EXPECT_FALSE(HoldsMemory(*array));
  }
  EXPECT_FALSE(HoldsMemory(state.outlines.line_count));

  // With both switches on, the sizes follow from the capacities in SmallConfig: 7 constraints of 5
  // floats make 35, 7 of 7 make 49, 7 constraint lines of 4 floats make 28, and 9 outline lines of
  // 4 make 36. The line counter is a single value.
  WorldConfig on = SmallConfig();
  on.enable_constraints = true;
  on.enable_debug = true;
  World full(TestRuntime(), true, on);
  EXPECT_EQ(WorldAccess::State(full).constraints.distance_constraint_buffer.scalar_count(),
            7u * 5u);
  EXPECT_EQ(WorldAccess::State(full).constraints.pulley_constraint_buffer.scalar_count(), 7u * 7u);
  EXPECT_EQ(WorldAccess::State(full).constraints.constraint_lines.scalar_count(), 7u * 4u);
  EXPECT_EQ(WorldAccess::State(full).outlines.outline_lines.scalar_count(), 9u * 4u);
  EXPECT_EQ(WorldAccess::State(full).outlines.line_count.scalar_count(), 1u);
}

TEST(WorldInitialize, InitClearsParticlesTriggersAndColliderGrids) {
  World world(TestRuntime(), true, SmallConfig());
  WorldState& state = WorldAccess::State(world);
  ti::Runtime& rt = world.Runtime();
  // The fill values differ from the values expected after Init, so an array that Init skipped
  // would be caught instead of passing because it happened to be clear already.
  Fill(rt, state.particle_x, 5.0f);
  Fill(rt, state.particle_C, 5.0f);
  Fill(rt, state.particle_x_grad, 5.0f);
  Fill(rt, state.particle_flags, 3);
  Fill(rt, state.trigger_list, 9);
  Fill(rt, state.grid_trigger, 9);
  Fill(rt, state.grid_collider_num_fine, 9);
  Fill(rt, state.grid_collider_num, 9);
  world.Init();
  // ReadBack returns a flat list of scalars, so 64 particles give 128 values for a 2-vector and
  // 256 for a 2 x 2 matrix. Trigger arrays are cleared to -1, collider counts to 0.
  EXPECT_EQ(ReadBack(rt, state.particle_x), std::vector<float>(64 * 2, 0.0f));
  EXPECT_EQ(ReadBack(rt, state.particle_C), std::vector<float>(64 * 4, 0.0f));
  EXPECT_EQ(ReadBack(rt, state.particle_x_grad), std::vector<float>(64 * 2, 0.0f));
  EXPECT_EQ(ReadBack(rt, state.particle_flags), std::vector<int>(64, 0));
  EXPECT_EQ(ReadBack(rt, state.trigger_list), std::vector<int>(5 * 2, -1));
  EXPECT_EQ(ReadBack(rt, state.grid_trigger), std::vector<int>(64 * 32, -1));
  EXPECT_EQ(ReadBack(rt, state.grid_collider_num_fine), std::vector<int>(64 * 32, 0));
  EXPECT_EQ(ReadBack(rt, state.grid_collider_num), std::vector<int>(32 * 16, 0));
}

TEST(WorldInitialize, AllocationFailureWarnsAndTheWorldRefusesToStep) {
  WorldConfig huge = SmallConfig();
  // 16 GiB for the first grid array, on a fine grid whose cells still have int32 indices.
  huge.n_grid = glm::ivec2(46000, 46000);
  // 46000 x 46000 is 2,116,000,000 cells, just under the int32 limit of 2,147,483,647. A super
  // sampling of 2 would quadruple the fine grid and overflow its indices, so it has to be 1 here.
  huge.super_sampling = 1;
  World world(TestRuntime(), false, huge);
  ::testing::internal::CaptureStdout();
  // Called explicitly, after constructing with false, so that the failed allocation and its
  // warning fall inside the captured output.
  world.Initialize();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\x1b[31mWarning: failed to allocate the device arrays"), std::string::npos)
      << out;
  EXPECT_FALSE(world.IsInitialized());
  // Tells a failed world from one that is merely not initialised yet: the latter is initialised by
  // its first step, while this one must ignore steps until its boundary changes.
  EXPECT_FALSE(world.IsUsable());
  ::testing::internal::CaptureStdout();
  world.Step(1.0f / 60.0f);
  world.Step(1.0f / 60.0f);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // said once, not every frame
  EXPECT_EQ(world.GetFrame(), 0);
  // A smaller domain is a fresh attempt, and it fits.
  world.SetWorldBoundary(glm::vec2(0.0f, 0.0f), glm::vec2(1.0f, 1.0f));
  // The step initialises the resized world on its own and then counts as frame 1; the two refused
  // steps above did not advance the counter.
  world.Step(1.0f / 60.0f);
  EXPECT_TRUE(world.IsUsable());
  EXPECT_TRUE(world.IsInitialized());
  EXPECT_EQ(world.GetFrame(), 1);
  // It got a complete first initialisation: trigger rows cleared, not left as they came.
  EXPECT_EQ(ReadBack(world.Runtime(), WorldAccess::State(world).trigger_list),
            std::vector<int>(5 * 2, -1));
}

TEST(WorldLifecycle, DestroyedWorldLeavesTheRuntimeForAnother) {
  { World first(TestRuntime(), true, SmallConfig()); }
  World second(TestRuntime(), true, SmallConfig());
  // Dirtying the flags and clearing them through Init shows that the second world can still run
  // its kernels on the shared runtime after the first was destroyed. Checking memory that was zero
  // from the start would not show that.
  Fill(second.Runtime(), WorldAccess::State(second).particle_flags, 4);
  second.Init();
  EXPECT_EQ(ReadBack(second.Runtime(), WorldAccess::State(second).particle_flags),
            std::vector<int>(64, 0));
}

TEST(WorldLifecycle, MovedWorldKeepsWorkingAndTheSourceIsInert) {
  World source(TestRuntime(), true, SmallConfig());
  // Set by hand so that there is plain host-side state to follow through the move, next to the
  // device arrays.
  WorldAccess::State(source).world_cur_n_particles = 3;
  World moved(std::move(source));
  EXPECT_TRUE(moved.IsInitialized());
  EXPECT_EQ(WorldAccess::State(moved).world_cur_n_particles, 3);
  Fill(moved.Runtime(), WorldAccess::State(moved).particle_flags, 4);
  moved.Init();
  EXPECT_EQ(ReadBack(moved.Runtime(), WorldAccess::State(moved).particle_flags),
            std::vector<int>(64, 0));

  // A moved-from world must stay readable and report itself as empty: no arrays, no loaded module,
  // no runtime handle and a particle count of 0. These checks rely on the move resetting the
  // source explicitly, since a plain integer such as the count would otherwise keep its old value.
  EXPECT_FALSE(source.IsInitialized());
  EXPECT_FALSE(AnyArrayHoldsMemory(source));
  EXPECT_FALSE(WorldAccess::State(source).solver_module.IsLoaded());
  EXPECT_EQ(source.Runtime().runtime(), nullptr);
  EXPECT_EQ(WorldAccess::State(source).world_cur_n_particles, 0);
  source.Step(1.0f / 60.0f);  // does nothing, and does not crash
  EXPECT_EQ(source.GetFrame(), 0);
}

// The source has 10 particles instead of 64, so the 20 scalars in particle_x afterwards (10 x 2)
// prove that the target took over the source's array. The source must hold no memory at all, which
// also rules out an assignment that just swaps the two worlds.
TEST(WorldLifecycle, MoveAssignmentReplacesTheTargetsResources) {
  World target(TestRuntime(), true, SmallConfig());
  WorldConfig other = SmallConfig();
  other.max_n_particles = 10;
  World source(TestRuntime(), true, other);
  target = std::move(source);
  EXPECT_EQ(WorldAccess::State(target).particle_x.scalar_count(), 20u);
  EXPECT_FALSE(AnyArrayHoldsMemory(source));
  target.Init();
  EXPECT_EQ(ReadBack(target.Runtime(), WorldAccess::State(target).particle_x),
            std::vector<float>(20, 0.0f));
}

TEST(WorldLifecycle, NewBoundaryKeepsParticlesAndClearsTheRebuiltGrid) {
  World world(TestRuntime(), true, SmallConfig());
  WorldState& state = WorldAccess::State(world);
  ti::Runtime& rt = world.Runtime();
  Fill(rt, state.particle_x, 0.25f);
  Fill(rt, state.trigger_list, 2);
  state.world_cur_n_particles = 10;
  // Replaces the grid arrays immediately but leaves the world uninitialised until Initialize or
  // the next step. The new size comes from the new boundary, not from the configured 32 x 16: 1.0
  // x 0.5 becomes 128 x 64 cells, and 256 x 128 on the fine grid.
  world.SetWorldBoundary(glm::vec2(0.0f, 0.0f), glm::vec2(1.0f, 0.5f));
  EXPECT_FALSE(world.IsInitialized());
  EXPECT_EQ(state.grid_m.ndarray().shape.dims[0], 128u);
  EXPECT_EQ(state.grid_m.ndarray().shape.dims[1], 64u);
  world.Initialize();
  EXPECT_TRUE(world.IsInitialized());
  EXPECT_EQ(state.world_cur_n_particles, 10);
  // Unlike Init, which clears particles and trigger rows, initialising after a boundary change
  // keeps both. Just the rebuilt grids start clean, with -1 for triggers and 0 for collider
  // counts.
  EXPECT_EQ(ReadBack(rt, state.particle_x), std::vector<float>(64 * 2, 0.25f));
  EXPECT_EQ(ReadBack(rt, state.trigger_list), std::vector<int>(5 * 2, 2));
  EXPECT_EQ(ReadBack(rt, state.grid_trigger), std::vector<int>(256 * 128, -1));
  EXPECT_EQ(ReadBack(rt, state.grid_collider_num_fine), std::vector<int>(256 * 128, 0));
}

TEST(WorldLifecycle, NewBoundaryAfterSteppingReplacesTheWallsAndRedrawsColliders) {
  WorldConfig config = SmallConfig();
  config.has_initial_wall_boundary = true;
  World world(TestRuntime(), false, config);
  WorldState& state = WorldAccess::State(world);
  world.CreateCollider(Kinematics({0.5f, 0.25f}, 0.0f, glm::vec2(0.0f), 0.0f, Mobility::Static),
                       CircleShape(0.05f), {});
  // The world was built uninitialised, so this first step also initialises it and adds the walls:
  // one circle plus four walls makes the five colliders asserted next.
  testing::StepWithoutSubsteps(world);
  ASSERT_EQ(state.colliders.size(), 5u);
  const std::vector<int> before = ReadBack(world.Runtime(), state.grid_collider_num_fine);

  world.SetWorldBoundary(glm::vec2(0.0f, 0.0f), glm::vec2(2.0f, 1.0f));
  testing::StepWithoutSubsteps(world);
  EXPECT_EQ(state.colliders.size(),
            5u);  // four new walls replace the four old ones
  EXPECT_EQ(state.wall_collider_ids.size(), 4u);
  std::vector<glm::vec2> wall_centers;
  // Looks the walls up through their stored ids, so ids still pointing at the removed walls would
  // fail here or give wrong centers.
  for (int id : state.wall_collider_ids) {
    wall_centers.push_back(state.colliders.at(id)->kinematics.center);
  }
  // The centers are the midpoints of the sides of the 2 x 1 domain, in the order top, bottom,
  // left, right. The comparison depends on that order.
  EXPECT_EQ(wall_centers,
            (std::vector<glm::vec2>{{1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.5f}, {2.0f, 0.5f}}));
  // The grid holds exactly what a world given that boundary before its first step holds: the old
  // walls and the old drawing of the circle are gone, nothing is drawn twice.
  World fresh(TestRuntime(), false, config);
  fresh.CreateCollider(Kinematics({0.5f, 0.25f}, 0.0f, glm::vec2(0.0f), 0.0f, Mobility::Static),
                       CircleShape(0.05f), {});
  fresh.SetWorldBoundary(glm::vec2(0.0f, 0.0f), glm::vec2(2.0f, 1.0f));
  testing::StepWithoutSubsteps(fresh);
  EXPECT_EQ(WorldAccess::State(fresh).colliders.size(), 5u);
  const std::vector<int> after = ReadBack(world.Runtime(), state.grid_collider_num_fine);
  EXPECT_EQ(after, ReadBack(fresh.Runtime(), WorldAccess::State(fresh).grid_collider_num_fine));
  // A different cell count confirms that the grid really was rebuilt, so the match with the fresh
  // world is not just the old grid left in place.
  EXPECT_NE(before.size(), after.size());
}

// Each world is destroyed at the end of its pass, so the worlds exist one after another. The loop
// repeats allocation and release on the one runtime, and an initialisation that fails after
// earlier rounds stops the test.
TEST(WorldLifecycle, ManyWorldsInOneRuntime) {
  for (int i = 0; i < 20; ++i) {
    World world(TestRuntime(), true, SmallConfig());
    ASSERT_TRUE(world.IsInitialized());
  }
}

}  // namespace
}  // namespace plumo
