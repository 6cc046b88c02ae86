// The fast substep against the reference substep: the fused particle pass (gather, advection and
// collider forces in one launch) in place of the three separate passes, arrays with nothing to
// contribute left out (the trigger grid and rows, the integer grids once cleared),
// the two grids in turn and the kernels built for one material type.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plumo/plumo.hpp"
#include "body_placement.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::ReadBack;

// A finer grid takes a shorter substep, to stay within the elastic time-step limit.
WorldConfig SmallWalledConfig(int grid = 32) {
  WorldConfig c;
  c.n_grid = glm::ivec2(grid, grid);
  c.max_n_particles = 3000;
  c.max_n_bodies = 8;
  c.max_n_triggers = 2;
  c.max_n_elements = 2;
  c.substep_dt = grid > 32 ? 4e-4f : 2e-3f;
  c.enable_debug = false;
  c.enable_world_query = true;  // the host mirrors hold every particle after each frame
  return c;
}

// A row of `count` particles from `x0`, 0.1 apart (3.2 cells of the 32-cell grid), at height y,
// as local positions around (0, 0) of a body placed at the world origin.
std::vector<glm::vec2> Row(float x0, float y, int count) {
  std::vector<glm::vec2> row;
  for (int i = 0; i < count; ++i) row.push_back({x0 + 0.1f * static_cast<float>(i), y});
  return row;
}

// Fluid, elastic and sand particles falling onto a static obstacle and the floor, beside a static
// body (all of them of type `only` when set; with `alike` also all with the same constants and
// the last one dynamic, so that every body has the same device row): every branch of the three
// passes (frozen bodies, penalty forces from the fine distance field, stencils near the walls) is
// taken. No moving collider: its rasterisation differs from run to run in the last bits, whatever
// the particle passes. The particles stay more than three cells apart sideways, so no grid node
// ever receives more than two particles' shares: the order of the float atomic adds in the scatter
// then cannot change a sum (a + b == b + a), and both paths must agree bit for bit. Returns the
// first body's id.
int FillScene(World& world, bool with_trigger, std::optional<MaterialType> only = std::nullopt,
              bool alike = false) {
  auto type = [&](MaterialType t) { return only.value_or(t); };
  const float sand_nu = alike ? 0.2f : 0.3f;
  const Mobility last = alike ? Mobility::Dynamic : Mobility::Static;
  // A trigger under the fluid, which the falling fluid enters.
  if (with_trigger) world.CreateTrigger(At({0.2f, 0.3f}), BoxShape({0.1f, 0.1f}));
  world.CreateCollider(At({0.5f, 0.35f}, Mobility::Static), BoxShape({0.12f, 0.05f}),
                       CollisionParameter(CollisionType::Separate));
  const Kinematics origin = At({0.0f, 0.0f});
  const int first = world
                        .CreateCustomBody(Material(type(MaterialType::Fluid), 1000.0f, 0.05f, 0.2f),
                                          origin, Row(0.12f, 0.6f, 3), 0)
                        ->GetBodyId();
  world.CreateCustomBody(Material(type(MaterialType::Elastic), 1000.0f, 0.05f, 0.2f), origin,
                         Row(0.42f, 0.5f, 3), 0);
  world.CreateCustomBody(Material(type(MaterialType::Sand), 1000.0f, 0.05f, sand_nu), origin,
                         Row(0.72f, 0.7f, 2), 0);
  world.CreateCustomBody(Material(type(MaterialType::Elastic), 1000.0f, 0.05f, 0.2f),
                         At({0.0f, 0.0f}, last), Row(0.92f, 0.2f, 1), 0);
  return first;
}

struct FastSubstepCase {
  bool with_trigger;
  std::optional<MaterialType> only;  // every body of this type, else fluid, elastic and sand
  bool alike = false;                // every body with the same row (needs `only`)
  int grid = 32;                     // cells per side
  bool wide = false;                 // the kernels for many particles, whatever the count
};

std::string CaseName(const ::testing::TestParamInfo<FastSubstepCase>& info) {
  static const char* const kTypes[] = {"Fluid", "Elastic", "Snow", "Sand"};
  const FastSubstepCase& c = info.param;
  return std::string(c.only ? kTypes[static_cast<int>(*c.only)] : "Mixed") +
         (c.alike ? "Alike" : "") + (c.with_trigger ? "WithTrigger" : "") +
         (c.grid != 32 ? "OnGrid" + std::to_string(c.grid) : "") + (c.wide ? "Wide" : "");
}

class FastSubstep : public ::testing::TestWithParam<FastSubstepCase> {};

// The grids, the force rows and every particle's position and velocity of the two worlds after a
// frame, bit for bit.
void ExpectSameFrame(World& fused, World& separate, int frame, size_t particles) {
  // Between frames the grid holds the last substep's, for the outlines that read it.
  ASSERT_EQ(ReadBack(fused.Runtime(), WorldAccess::State(fused).grid_m),
            ReadBack(separate.Runtime(), WorldAccess::State(separate).grid_m))
      << "frame " << frame;
  ASSERT_EQ(ReadBack(fused.Runtime(), WorldAccess::State(fused).grid_v),
            ReadBack(separate.Runtime(), WorldAccess::State(separate).grid_v))
      << "frame " << frame;
  // The force rows as the last substep left them (the next frame's first scatter reads them).
  ASSERT_EQ(ReadBack(fused.Runtime(), WorldAccess::State(fused).particle_force),
            ReadBack(separate.Runtime(), WorldAccess::State(separate).particle_force))
      << "frame " << frame;
  const std::vector<glm::vec2> x = fused.GetParticlePositionHostBuffer();
  const std::vector<glm::vec2> v = fused.GetParticleVelocityHostBuffer();
  const std::vector<glm::vec2> x_ref = separate.GetParticlePositionHostBuffer();
  const std::vector<glm::vec2> v_ref = separate.GetParticleVelocityHostBuffer();
  ASSERT_EQ(x.size(), particles);
  ASSERT_EQ(x_ref.size(), particles);
  for (size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(x[i], x_ref[i]) << "particle " << i << " at frame " << frame;
    ASSERT_EQ(v[i], v_ref[i]) << "particle " << i << " at frame " << frame;
  }
}

// A scene of one material type changes one body to another type at frame 12 (a phase change,
// applied before the argument lists are filled) and back at frame 24 (a material change, applied
// after): the substeps move from the kernel built for that type to the general one and back.
// From frame 30 the moving bodies get an impulse before every frame.
TEST_P(FastSubstep, GivesTheSameParticlesAsTheReferenceSubstep) {
  const FastSubstepCase c = GetParam();
  World fused(testing::TestRuntime(), false, SmallWalledConfig(c.grid));
  World separate(testing::TestRuntime(), false, SmallWalledConfig(c.grid));
  WorldAccess::UseReferenceSubstep(separate, true);
  WorldAccess::SetWideSubstepParticles(fused, c.wide ? 0 : 1000);
  const int first_body = FillScene(fused, c.with_trigger, c.only, c.alike);
  ASSERT_EQ(FillScene(separate, c.with_trigger, c.only, c.alike), first_body);
  std::vector<glm::vec2> start;
  int entered = 0;                           // frames after which the trigger held particles
  const int frames = c.grid > 32 ? 12 : 40;  // the fine grid's substeps are five times as many
  for (int frame = 0; frame < frames; ++frame) {
    // Odd and even substep counts (7 and 8), and one frame with a force field, which runs on one
    // grid: the two-grid substeps start on either grid and come back to one.
    const float dt = frame % 2 == 0 ? 1.0f / 60.0f : 0.014f;
    if (frame == 5) {
      for (World* w : {&fused, &separate}) w->AddForceField({0.0f, 20.0f}, dt, {0.3f, 0.3f}, 0.2f);
    }
    if (c.only && frame == 12) {
      const MaterialType other =
          *c.only == MaterialType::Fluid ? MaterialType::Snow : MaterialType::Fluid;
      for (World* w : {&fused, &separate}) w->SetBodyMaterialTypeById(first_body, other);
    }
    if (c.only && frame == 24) {
      for (World* w : {&fused, &separate}) {
        w->SetBodyMaterialById(first_body, Material(*c.only, 1000.0f, 0.05f, 0.2f));
      }
    }
    if (frame >= 30) {
      // Pushed down while resting on the floor and the obstacle: the stored collider force (of
      // the velocity before the push) differs from one computed now.
      for (World* w : {&fused, &separate}) {
        for (int id = first_body; id < first_body + 3; ++id) {
          w->ApplyLinearImpulseById(id, {0.0f, -0.5f});
        }
      }
    }
    fused.Step(dt);
    if (c.with_trigger) entered += WorldAccess::State(fused).trigger_flags_current[1] == 1;
    if (frame != 5) {
      // Which kernel the turns ran: the one for the shared type, else the general one.
      const bool shared = c.only && (frame < 12 || frame >= 24);
      EXPECT_EQ(WorldAccess::State(fused).grid_turns.kernel_variant,
                shared ? static_cast<int>(*c.only) : -1)
          << "frame " << frame;
      EXPECT_EQ(WorldAccess::State(fused).grid_turns.wide, c.wide) << "frame " << frame;
      // And whether the body values went as arguments.
      EXPECT_EQ(WorldAccess::SharedBodyRow(fused).has_value(), c.alike && shared)
          << "frame " << frame;
    }
    separate.Step(dt);
    ASSERT_NO_FATAL_FAILURE(ExpectSameFrame(fused, separate, frame, 9));
    if (frame == 0) start = fused.GetParticlePositionHostBuffer();
  }
  // The scene moved: the comparison covered falling and colliding particles.
  const std::vector<glm::vec2> end = fused.GetParticlePositionHostBuffer();
  int moved = 0;
  for (size_t i = 0; i < end.size(); ++i) moved += glm::distance(end[i], start[i]) > 0.01f;
  EXPECT_EQ(moved, c.alike ? 9 : 8);  // all but the static one
  if (c.with_trigger) {
    EXPECT_GT(entered, 0);
    EXPECT_EQ(WorldAccess::State(fused).trigger_flags_current,
              WorldAccess::State(separate).trigger_flags_current);
    EXPECT_EQ(WorldAccess::State(fused).trigger_flags_previous,
              WorldAccess::State(separate).trigger_flags_previous);
  }
}

// With the mesh pass between a substep's particle pass and the next scatter, every substep's
// particle pass is a launch of its own: one elastic triangle, its corners 4.8 cells apart (one
// triangle adds one gradient to each corner, so the adds have no order to vary).
TEST(FastSubstepMesh, GivesTheSameParticlesAsTheReferenceSubstep) {
  World fused(testing::TestRuntime(), false, SmallWalledConfig());
  World separate(testing::TestRuntime(), false, SmallWalledConfig());
  WorldAccess::UseReferenceSubstep(separate, true);
  for (World* w : {&fused, &separate}) {
    w->CreateMeshBody(Material(MaterialType::Elastic, 1000.0f, 0.05f, 0.2f), At({0.3f, 0.5f}),
                      {{0.0f, 0.0f}, {0.15f, 0.0f}, {0.0f, 0.15f}}, {0, 1, 2}, 0);
  }
  for (int frame = 0; frame < 30; ++frame) {
    const float dt = frame % 2 == 0 ? 1.0f / 60.0f : 0.014f;
    fused.Step(dt);
    separate.Step(dt);
    ASSERT_NO_FATAL_FAILURE(ExpectSameFrame(fused, separate, frame, 3));
  }
  const WorldState& f = WorldAccess::State(fused);
  const uint64_t substeps = f.grid_turns.substep[0].Launches() + f.grid_turns.substep[1].Launches();
  EXPECT_EQ(substeps, 15u * 8u + 15u * 7u);
  EXPECT_EQ(f.grid_turns.particle_pass[0].Launches() + f.grid_turns.particle_pass[1].Launches(),
            substeps);
  EXPECT_EQ(f.kernels.calc_lagrangian_force.Launches(), substeps);
  EXPECT_GT(glm::distance(fused.GetParticlePositionHostBuffer()[0], glm::vec2(0.3f, 0.5f)), 0.1f);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, FastSubstep,
    ::testing::Values(FastSubstepCase{false, std::nullopt}, FastSubstepCase{true, std::nullopt},
                      FastSubstepCase{false, MaterialType::Fluid},
                      FastSubstepCase{false, MaterialType::Elastic},
                      FastSubstepCase{false, MaterialType::Snow},
                      FastSubstepCase{false, MaterialType::Sand},
                      FastSubstepCase{false, MaterialType::Fluid, true},
                      FastSubstepCase{false, MaterialType::Sand, true},
                      // The copies launched wider for many particles, general and for one type.
                      FastSubstepCase{false, std::nullopt, false, 32, true},
                      FastSubstepCase{false, MaterialType::Elastic, false, 32, true},
                      FastSubstepCase{false, MaterialType::Sand, false, 32, true},
                      // More cells than the grid pass has invocations on CPU devices (2048):
                      // each takes many, from the far corner too.
                      FastSubstepCase{false, std::nullopt, false, 320}),
    CaseName);

// The grid passes visit only the nodes a frame's particles can reach and those the last frame
// left values at: two fluid particles 6.4 cells apart, pushed at the speed limit (0.25 cells a
// substep, about 10 cells a frame of 41 substeps) right, up, left and down around a 64-cell grid,
// leave behind and enter nodes every frame. Nodes the passes never visit must stay zero in both
// grids, and a box that fell short of the particles would leave their shares unvisited. A third
// particle resting far from them is removed before frame 4, and the world's offset moves by 16
// cells before frame 8: the shares the last frame left where no particle now reaches must still
// be cleared.
TEST(FastSubstepBox, VisitsOnlyTheNodesTheParticlesCanReach) {
  const WorldConfig config = SmallWalledConfig(64);
  World fast(testing::TestRuntime(), false, config);
  World reference(testing::TestRuntime(), false, config);
  WorldAccess::UseReferenceSubstep(reference, true);
  int body = -1, resting = -1;
  for (World* w : {&fast, &reference}) {
    const Material fluid(MaterialType::Fluid, 1000.0f, 0.05f, 0.2f);
    body = w->CreateCustomBody(fluid, At({0.0f, 0.0f}), Row(0.2f, 0.3f, 2), 0)->GetBodyId();
    resting = w->CreateCustomBody(fluid, At({0.0f, 0.0f}), Row(0.8f, 0.1f, 1), 0)->GetBodyId();
  }
  const glm::vec2 pushes[] = {{12.0f, 0.0f}, {0.0f, 12.0f}, {-12.0f, 0.0f}, {0.0f, -12.0f}};
  int small = 0;
  float first_leg = 0.0f;
  for (int frame = 0; frame < 12; ++frame) {
    for (World* w : {&fast, &reference}) {
      w->ApplyLinearImpulseById(body, pushes[frame / 3]);
      if (frame == 4) w->RemoveBodyById(resting);
      if (frame == 8) w->SetWorldOffset({-0.25f, 0.0f});  // 16 cells: the old shares lie elsewhere
    }
    for (World* w : {&fast, &reference}) w->Step(1.0f / 60.0f);
    ASSERT_NO_FATAL_FAILURE(ExpectSameFrame(fast, reference, frame, frame < 4 ? 3 : 2));
    // The grid the next frame scatters into first holds zeros, as the reference's cleared grid.
    for (float value : ReadBack(fast.Runtime(), WorldAccess::State(fast).grid_m_next)) {
      ASSERT_EQ(value, 0.0f) << "frame " << frame;
    }
    for (float value : ReadBack(fast.Runtime(), WorldAccess::State(fast).grid_v_next)) {
      ASSERT_EQ(value, 0.0f) << "frame " << frame;
    }
    const std::optional<GridBox>& written = WorldAccess::State(fast).grid_turns.written;
    ASSERT_TRUE(written.has_value()) << "frame " << frame;
    const glm::ivec2 size = written->hi - written->lo;
    small += frame >= 5 && size.x * size.y < 64 * 64 / 2;  // once the rest is gone
    if (frame == 2) first_leg = fast.GetParticlePositionHostBuffer()[0].x - 0.2f;
  }
  EXPECT_EQ(small, 7);
  // Well past half the speed limit (3 frames of 41 substeps at 0.25 cells are 30.75 cells): a box
  // of half the reach fell short.
  EXPECT_GT(first_leg * 64.0f, 16.0f);
}

uint64_t TurnLaunches(const WorldState& state) {
  return state.grid_turns.substep[0].Launches() + state.grid_turns.substep[1].Launches();
}

// Which launches the substeps queue: the reference runs every pass; the fast path, with a trigger
// or without, runs one per substep, one particle pass per frame and one clearing launch in all
// (the first grid, before the first turn).
TEST(FastSubstepPasses, RunOnTwoGridsWithOrWithoutTriggers) {
  World fast(testing::TestRuntime(), false, SmallWalledConfig());
  World with_trigger(testing::TestRuntime(), false, SmallWalledConfig());
  World reference(testing::TestRuntime(), false, SmallWalledConfig());
  WorldAccess::UseReferenceSubstep(reference, true);
  FillScene(fast, false);
  FillScene(with_trigger, true);
  FillScene(reference, false);
  for (World* w : {&fast, &with_trigger, &reference}) {
    w->Step(1.0f / 60.0f);  // 8 substeps
    w->Step(1.0f / 60.0f);
  }
  const WorldState& f = WorldAccess::State(fast);
  const WorldState& t = WorldAccess::State(with_trigger);
  for (const WorldState* w : {&f, &t}) {
    EXPECT_EQ(w->kernels.clean_buffers.Launches(), 1u);
    EXPECT_EQ(TurnLaunches(*w), 16u);
    // Each frame's last particle pass runs alone; the others run in the launch of the next
    // substep.
    EXPECT_EQ(w->grid_turns.particle_pass[0].Launches() + w->grid_turns.particle_pass[1].Launches(),
              2u);
    EXPECT_EQ(w->kernels.p2g.Launches() + w->kernels.g2p_advection_collision.Launches(), 0u);
    EXPECT_EQ(w->kernels.g2p.Launches() + w->kernels.advection.Launches() +
                  w->kernels.collision_handling.Launches(),
              0u);
  }
  const WorldState& r = WorldAccess::State(reference);
  EXPECT_EQ(r.kernels.clean_buffers.Launches(), 16u);
  EXPECT_EQ(r.kernels.p2g.Launches(), 16u);
  EXPECT_EQ(r.kernels.g2p_advection_collision.Launches(), 0u);
  EXPECT_EQ(TurnLaunches(r), 0u);
  EXPECT_EQ(r.kernels.g2p.Launches(), 16u);
  EXPECT_EQ(r.kernels.advection.Launches(), 16u);
  EXPECT_EQ(r.kernels.collision_handling.Launches(), 16u);
}

// Ropes and a pulley on the two-grid path: the gather runs on its own, the constraint passes
// after it, and the next turn's launch moves the particles and adds their collider forces to the
// constraint forces. Each particle is in one constraint (so the constraint forces' adds have no
// order to vary), two iterations, and a trigger on top.
TEST(FastSubstepConstraints, GiveTheSameParticlesAsTheReferenceSubstep) {
  WorldConfig config = SmallWalledConfig();
  config.enable_constraints = true;
  config.max_n_constraints = 4;
  World fused(testing::TestRuntime(), false, config);
  World separate(testing::TestRuntime(), false, config);
  WorldAccess::UseReferenceSubstep(separate, true);
  for (World* w : {&fused, &separate}) {
    FillScene(*w, true);
    // Uploads the particles (slots 0-2 fluid, 3-5 elastic, 6-7 sand, 8 static) before the first
    // frame: its substeps start with the constraints there.
    ASSERT_EQ(w->GetCurrentParticleCount(), 9);
    w->AddDistanceConstraintParticleParticle(0, 3, 0.2f);  // 0.3 apart: pulls
    w->AddDistanceConstraintParticlePoint(6, {0.72f, 0.95f}, 0.1f);
    w->AddPulleyConstraint(2, 5, {0.35f, 0.9f}, {0.65f, 0.9f}, 0.6f);  // 0.7 long: pulls
    w->SetConstraintIteration(2);
  }
  std::vector<glm::vec2> start;
  for (int frame = 0; frame < 24; ++frame) {
    const float dt = frame % 2 == 0 ? 1.0f / 60.0f : 0.014f;
    fused.Step(dt);
    separate.Step(dt);
    ASSERT_NO_FATAL_FAILURE(ExpectSameFrame(fused, separate, frame, 9));
    if (frame == 0) start = fused.GetParticlePositionHostBuffer();
  }
  const WorldState& f = WorldAccess::State(fused);
  const uint64_t substeps = TurnLaunches(f);
  EXPECT_EQ(substeps, 12u * 8u + 12u * 7u);  // every substep on two grids
  EXPECT_EQ(f.kernels.clean_buffers.Launches(), 1u);
  EXPECT_EQ(f.grid_turns.gather[0].Launches() + f.grid_turns.gather[1].Launches(), substeps);
  // Three records at two passes: one thread solves them, one launch a substep.
  EXPECT_EQ(f.kernels.solve_constraints_in_order.Launches(), substeps);
  EXPECT_EQ(f.kernels.solve_distance_constraint.Launches(), 0u);
  EXPECT_EQ(f.kernels.advection.Launches(), 24u);  // the last substep of each frame only
  EXPECT_EQ(f.kernels.p2g.Launches() + f.kernels.g2p.Launches(), 0u);
  // The ropes pulled: the sand particle hangs from its point, the fluid one moved toward the
  // elastic one.
  const std::vector<glm::vec2> end = fused.GetParticlePositionHostBuffer();
  EXPECT_LT(glm::distance(end[6], glm::vec2(0.72f, 0.95f)), 0.15f);
  EXPECT_LT(glm::distance(end[0], end[3]), 0.25f);
}

// With the mesh pass as well, every substep's particle pass runs in launches of its own: one
// elastic triangle whose corner hangs from a rope.
TEST(FastSubstepConstraints, WithTheMeshPassGiveTheSameParticlesAsTheReferenceSubstep) {
  WorldConfig config = SmallWalledConfig();
  config.enable_constraints = true;
  config.max_n_constraints = 2;
  World fused(testing::TestRuntime(), false, config);
  World separate(testing::TestRuntime(), false, config);
  WorldAccess::UseReferenceSubstep(separate, true);
  for (World* w : {&fused, &separate}) {
    w->CreateMeshBody(Material(MaterialType::Elastic, 1000.0f, 0.05f, 0.2f), At({0.3f, 0.5f}),
                      {{0.0f, 0.0f}, {0.15f, 0.0f}, {0.0f, 0.15f}}, {0, 1, 2}, 0);
    ASSERT_EQ(w->GetCurrentParticleCount(), 3);  // uploads the corners before the first frame
    w->AddDistanceConstraintParticlePoint(2, {0.3f, 0.8f}, 0.1f);
  }
  for (int frame = 0; frame < 20; ++frame) {
    const float dt = frame % 2 == 0 ? 1.0f / 60.0f : 0.014f;
    fused.Step(dt);
    separate.Step(dt);
    ASSERT_NO_FATAL_FAILURE(ExpectSameFrame(fused, separate, frame, 3));
  }
  const WorldState& f = WorldAccess::State(fused);
  const uint64_t substeps = TurnLaunches(f);
  EXPECT_EQ(substeps, 10u * 8u + 10u * 7u);
  EXPECT_EQ(f.grid_turns.gather[0].Launches() + f.grid_turns.gather[1].Launches(), substeps);
  EXPECT_EQ(f.kernels.advection.Launches(), substeps);
  EXPECT_EQ(f.kernels.collision_handling.Launches(), substeps);
  EXPECT_EQ(f.kernels.calc_lagrangian_force.Launches(), substeps);
  EXPECT_LT(glm::distance(fused.GetParticlePositionHostBuffer()[2], glm::vec2(0.3f, 0.8f)), 0.15f);
}

}  // namespace
}  // namespace plumo
