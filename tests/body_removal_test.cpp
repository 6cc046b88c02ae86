// Removing bodies and particle slots, the lifetime pass and the compaction that follows: what
// survives, in which slots, and what every moved particle carries along.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "plumo/world.hpp"
#include "body_placement.hpp"
#include "printed.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::ReadBack;
using testing::TestRuntime;
using testing::Write;

// Queues removals of whole bodies and single particle slots in a small world without gravity, then
// checks how a step carries them out and closes the gaps. The fixture adds short rows of points as
// bodies, a frame without substeps applies the queued requests, and the tests read the device
// arrays back, cut to the live count. Requests change nothing until a step runs, so a step has to
// come before the checks. Where several particles survive a compaction, their order within a body
// is left open: ids are sorted, or slots are mapped back through the ids. The last suite runs a
// full frame to test the domain border.
constexpr int kOutOfDomainBit = 4;

// The capacity of 200 is repeated as a literal in the tests that write whole device arrays, for
// example 200 * 4 floats for particle_C, so the two must change together.
WorldConfig RemovalConfig() {
  return testing::TinyWorld().SuperSampling(1).Particles(200).Triggers(1).NoGravity();
}

// n points on a short row, 0.01 apart.
std::vector<glm::vec2> Row(int n) {
  std::vector<glm::vec2> points(n);
  // Every y is 0, so the height a row is placed at is the height of each of its particles; the
  // border test depends on that.
  for (int i = 0; i < n; ++i) points[i] = {0.01f * i, 0.0f};
  return points;
}

class Removal : public testing::WorldTest {
 protected:
  // The parameter lets DomainPolicy build the same fixture with its own policy and offset.
  explicit Removal(const WorldConfig& config = RemovalConfig()) : WorldTest(config) {}

  // Copies the whole array, rows past the live count included, so callers must cut the result or
  // index only live rows.
  template <typename T>
  std::vector<T> Read(const ti::NdArray<T>& array) {
    return ReadBack(world.Runtime(), array);
  }

  // A created body stays pending until something adds it, and asking for the particle count does
  // so. On return its particles sit in the next free slots and the counts in state are current. In
  // a fresh world the particle ids then equal the slots, which many tests rely on.
  std::shared_ptr<Body> AddRow(int n, glm::vec2 center) {
    std::shared_ptr<Body> body = world.CreateCustomBody(Material(), At(center), Row(n), 0);
    world.GetCurrentParticleCount();  // adds it now
    return body;
  }

  // Body id of every live slot, in slot order.
  std::vector<int> LiveBodyIds() {
    std::vector<int> bid = Read(state.particle_bid);
    // Rows past the live count belong to no live particle, so they are cut off before anything is
    // compared.
    bid.resize(state.world_cur_n_particles);
    return bid;
  }

  // Particle id of every live slot, in slot order.
  std::vector<int> LiveParticleIds() {
    std::vector<int> id = Read(state.particle_id);
    id.resize(state.world_cur_n_particles);
    return id;
  }

  // A frame that runs the removal and compaction passes but no substep.
  void StepWithoutSubsteps() { testing::StepWithoutSubsteps(world); }
};

std::vector<int> Sorted(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  return values;
}

TEST_F(Removal, RemovingABodyTwiceRemovesItOnceAndKeepsTheOthersGroupedInIdOrder) {
  AddRow(3, {0.3f, 0.5f});  // body 0: particle ids 0..2
  AddRow(4, {0.5f, 0.5f});  // body 1: 3..6
  AddRow(2, {0.7f, 0.5f});  // body 2: 7..8
  ASSERT_EQ(state.world_cur_n_bodies, 3);

  // The same id is queued twice, followed by one never handed out and a negative one. Only body 1
  // may go, which leaves 3 + 2 = 5 of the 9 particles.
  world.RemoveBodyById(1);
  world.RemoveBodyById(1);
  world.RemoveBodyById(42);  // no such body
  world.RemoveBodyById(-1);
  EXPECT_EQ(state.world_cur_n_particles, 9) << "nothing happens before the step";
  StepWithoutSubsteps();

  EXPECT_EQ(state.world_cur_n_bodies, 2);
  EXPECT_EQ(state.bodies.count(1), 0u);
  EXPECT_TRUE(state.bodies_to_remove.empty());
  EXPECT_EQ(state.world_cur_n_particles, 5);
  // Body ids are compared unsorted because the grouping by ascending id is the rule under test;
  // particle ids are sorted because the order inside a body is not.
  EXPECT_EQ(LiveBodyIds(), (std::vector<int>{0, 0, 0, 2, 2}));
  EXPECT_EQ(Sorted(LiveParticleIds()), (std::vector<int>{0, 1, 2, 7, 8}));
}

TEST_F(Removal, TheLastRowOfAFullWorldIsFreedAndTakenAgain) {
  const int rows = state.config.max_n_bodies - 1;  // the last row is the compaction's
  for (int i = 0; i < rows; ++i) AddRow(2, {0.1f + 0.1f * i, 0.5f});
  // Ids are handed out from 0, so finding id rows - 1 shows that the last usable row is really
  // taken.
  ASSERT_EQ(state.bodies.count(rows - 1), 1u);
  // A refused creation still returns a body, but one that belongs to no world, and that is what
  // tells refusal from success. An accepted body would use up a row, so call this only where the
  // world should be full.
  const auto refused = [&] {
    std::shared_ptr<Body> body;
    testing::Printed([&] { body = world.CreateCustomBody(Material(), At({0.5f, 0.2f}), Row(1), 0); });
    return body->GetWorld() == nullptr;
  };
  EXPECT_TRUE(refused()) << "a full world";
  world.RemoveBodyById(rows - 1);
  StepWithoutSubsteps();
  // Three points instead of the old body's two, so the count of 3 below can only come from the new
  // body and not from rows the old one left behind.
  const std::shared_ptr<Body> again = AddRow(3, {0.5f, 0.3f});
  EXPECT_EQ(again->GetBodyId(), rows - 1);
  const std::vector<int> ids = LiveBodyIds();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), rows - 1), 3);
  EXPECT_TRUE(refused()) << "full again";
}

TEST_F(Removal, ABodyCreatedAndRemovedBeforeTheStepIsDroppedByTheStep) {
  AddRow(2, {0.3f, 0.5f});
  std::shared_ptr<Body> body = world.CreateCustomBody(Material(), At({0.5f, 0.5f}), Row(3), 0);
  // The id has to be saved here, since the test gives up its own reference before asking for the
  // removal.
  const int id = body->GetBodyId();
  std::weak_ptr<Body> watch = body;
  body.reset();  // the world's lists hold the only reference now
  world.RemoveBodyById(id);
  EXPECT_FALSE(watch.expired()) << "the removal waits for the step";
  StepWithoutSubsteps();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(state.pending_bodies.empty());
  EXPECT_TRUE(state.bodies_to_remove.empty());
  EXPECT_EQ(state.bodies.count(id), 0u);
  // A second frame shows that the dropped body is not added late: only the two particles of the
  // first row remain.
  StepWithoutSubsteps();
  EXPECT_EQ(state.world_cur_n_particles, 2);
  EXPECT_EQ(state.world_cur_n_bodies, 1);
  EXPECT_EQ(LiveBodyIds(), (std::vector<int>{0, 0}));
}

// The removal is queued by id while the body is still pending, and the body becomes live before
// the step. The request must still hold for it then, instead of being lost when the body changes
// lists.
TEST_F(Removal, ABodyAddedBetweenItsRemovalAndTheStepGoesAtTheStep) {
  std::shared_ptr<Body> body = world.CreateCustomBody(Material(), At({0.5f, 0.5f}), Row(3), 0);
  world.RemoveBodyById(body->GetBodyId());
  EXPECT_EQ(world.GetCurrentParticleCount(), 3);  // adds it
  StepWithoutSubsteps();
  EXPECT_EQ(state.world_cur_n_particles, 0);
  EXPECT_EQ(state.world_cur_n_bodies, 0);
  // The test still holds the body, so its id can be read after the world has let go of it.
  EXPECT_EQ(state.bodies.count(body->GetBodyId()), 0u);
}

TEST_F(Removal, ParticleSlotsOutsideTheLiveRowsAreIgnoredAndTheMaskActsOnce) {
  AddRow(5, {0.5f, 0.5f});
  // Only slot 3 is live, and it is named twice. -1 lies below the range, 5 equals the live count
  // and so is the first slot past it, and 1000 exceeds even the capacity. One particle dies: 5 - 1
  // = 4.
  world.RemoveParticles({-1, 5, 1000, 3, 3});
  StepWithoutSubsteps();
  EXPECT_EQ(state.world_cur_n_particles, 4);
  EXPECT_EQ(Sorted(LiveParticleIds()), (std::vector<int>{0, 1, 2, 4}));
  // Slot 3 holds a survivor after the compaction, so a mark left standing would kill that particle
  // in the next step.
  EXPECT_TRUE(std::all_of(state.particle_remove_mask.begin(), state.particle_remove_mask.end(),
                          [](int marked) { return marked == 0; }));

  StepWithoutSubsteps();
  EXPECT_EQ(state.world_cur_n_particles, 4) << "an applied mask does not act again";
}

TEST_F(Removal, SurvivorsOfEveryBodyStayContiguousInBodyIdOrder) {
  AddRow(4, {0.3f, 0.5f});  // slots 0..3
  AddRow(3, {0.5f, 0.5f});  // slots 4..6, loses nothing
  AddRow(4, {0.7f, 0.5f});  // slots 7..10
  // Slots 0 and 2 belong to body 0 and slot 8 to body 2. Body 1 loses nothing, yet must move from
  // slots 4..6 to 2..4 to close the gap in front of it.
  world.RemoveParticles({0, 2, 8});
  StepWithoutSubsteps();
  EXPECT_EQ(LiveBodyIds(), (std::vector<int>{0, 0, 1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(Sorted(LiveParticleIds()), (std::vector<int>{1, 3, 4, 5, 6, 7, 9, 10}));
}

TEST_F(Removal, AFrameWithoutDeathsDoesNotCompact) {
  AddRow(4, {0.3f, 0.5f});
  AddRow(4, {0.6f, 0.5f});
  // Any compaction rewrites the destination slots of every live particle.
  Write(world.Runtime(), state.particle_index_dst, std::vector<int>(200, -7));
  // Taken before the step and compared unsorted, because without a death no particle may change
  // its slot.
  const std::vector<int> before = LiveParticleIds();
  StepWithoutSubsteps();
  EXPECT_EQ(state.world_cur_n_particles, 8);
  EXPECT_EQ(LiveParticleIds(), before);
  // -7 is no valid slot, so a single rewritten entry, live or not, would show that a compaction
  // ran.
  const std::vector<int> dst = Read(state.particle_index_dst);
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](int d) { return d == -7; }));
}

TEST_F(Removal, AParticleWithOneFrameOfLifetimeLeftIsRemovedInThatFrame) {
  AddRow(3, {0.5f, 0.5f});
  std::vector<int> lifetime = Read(state.particle_lifetime);
  EXPECT_EQ(lifetime[0], 10000000);
  // Particle 1 has one frame left and goes in the first step; particle 2 has two, survives that
  // step and goes in the second. Particle 0 keeps the large default and outlasts both.
  lifetime[1] = 1;
  lifetime[2] = 2;
  Write(world.Runtime(), state.particle_lifetime, lifetime);
  StepWithoutSubsteps();
  EXPECT_EQ(state.world_cur_n_particles, 2);
  EXPECT_EQ(Sorted(LiveParticleIds()), (std::vector<int>{0, 2}));
  StepWithoutSubsteps();
  EXPECT_EQ(LiveParticleIds(), (std::vector<int>{0}));
}

TEST_F(Removal, MovedParticlesCarryTheirOwnStateAlong) {
  AddRow(3, {0.3f, 0.5f});
  AddRow(3, {0.6f, 0.5f});
  // Every per-particle value is made distinct and keyed by the particle id.
  std::vector<float> C(200 * 4), force(200 * 2), Jp(200);
  std::vector<int> tag(200);
  for (int i = 0; i < 6; ++i) {
    // No two particles share a value: particle 3, for instance, gets 30, 31, 32 and 33 in C. A
    // value copied from the wrong slot or the wrong component therefore shows up.
    for (int k = 0; k < 4; ++k) C[4 * i + k] = 10.0f * i + k;
    force[2 * i] = 100.0f + i;
    force[2 * i + 1] = -100.0f - i;
    Jp[i] = 1.0f + 0.1f * i;
    tag[i] = 50 + i;
  }
  Write(world.Runtime(), state.particle_C, C);
  Write(world.Runtime(), state.particle_force, force);
  Write(world.Runtime(), state.particle_Jp, Jp);
  Write(world.Runtime(), state.particle_tag, tag);
  const std::vector<float> x_before = Read(state.particle_x);

  // Freeing the first slot opens a gap at the front, so the compaction has to run and carry all
  // five survivors over.
  world.RemoveParticles({0});
  StepWithoutSubsteps();
  ASSERT_EQ(state.world_cur_n_particles, 5);
  const std::vector<int> id = LiveParticleIds();
  const std::vector<float> C_after = Read(state.particle_C),
                           force_after = Read(state.particle_force),
                           Jp_after = Read(state.particle_Jp), x_after = Read(state.particle_x);
  const std::vector<int> tag_after = Read(state.particle_tag);
  for (int slot = 0; slot < 5; ++slot) {
    const int p = id[slot];  // the particle's slot before the compaction
    SCOPED_TRACE(p);
    // Exact equality is right here: with no substep in the frame, the values are only copied and
    // never recomputed.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(C_after[4 * slot + k], C[4 * p + k]);
    EXPECT_EQ(force_after[2 * slot], force[2 * p]);
    EXPECT_EQ(force_after[2 * slot + 1], force[2 * p + 1]);
    EXPECT_EQ(Jp_after[slot], Jp[p]);
    EXPECT_EQ(tag_after[slot], tag[p]);
    EXPECT_EQ(x_after[2 * slot], x_before[2 * p]);
    EXPECT_EQ(x_after[2 * slot + 1], x_before[2 * p + 1]);
  }
}

// Five vertices, three triangles; vertex 0 belongs to the first triangle only.
TEST_F(Removal, LosingAVertexDropsItsTrianglesAndKeepsTheOthersInOrder) {
  const std::vector<glm::vec2> vertices = {
      {0.0f, 0.0f}, {0.02f, 0.0f}, {0.01f, 0.02f}, {0.03f, 0.02f}, {0.02f, 0.04f}};
  // The triangles are 0-1-2, 1-3-2 and 2-3-4. Losing vertex 0 must drop the first and keep the
  // other two, although they share vertices 1 and 2 with it.
  const std::vector<int> indices = {0, 1, 2, 1, 3, 2, 2, 3, 4};
  world.CreateMeshBody(Material(), At({0.5f, 0.5f}), vertices, indices, 0);
  ASSERT_EQ(world.GetCurrentParticleCount(), 5);
  ASSERT_EQ(state.world_cur_n_elements, 3);
  const std::vector<float> rest_before = Read(state.element_restT);

  world.RemoveParticles({0});
  StepWithoutSubsteps();
  ASSERT_EQ(state.world_cur_n_elements, 2);
  ASSERT_EQ(state.world_cur_n_particles, 4);
  const std::vector<int> id = LiveParticleIds();
  const std::vector<int> corners = Read(state.element_indices);
  const std::vector<float> rest = Read(state.element_restT);
  // Corners name the vertices' new slots: map them back through the particle ids.
  std::vector<int> as_vertices;
  for (int k = 0; k < 6; ++k) as_vertices.push_back(id[corners[k]]);
  EXPECT_EQ(as_vertices, (std::vector<int>{1, 3, 2, 2, 3, 4}));
  // Each triangle has four floats in element_restT. The survivors were triangles 1 and 2, floats
  // 4..11, and now fill floats 0..7.
  EXPECT_EQ(std::vector<float>(rest.begin(), rest.begin() + 8),
            std::vector<float>(rest_before.begin() + 4, rest_before.begin() + 12));
  // The third triangle's row is free now and must be cleared: corners 6..8 here and floats 8..11
  // of the rest data below.
  EXPECT_TRUE(std::all_of(corners.begin() + 6, corners.begin() + 9, [](int c) { return c == 0; }));
  EXPECT_TRUE(std::all_of(rest.begin() + 8, rest.begin() + 12, [](float v) { return v == 0.0f; }));
}

// The out-of-domain rule under each policy, on the unit domain and on one moved off the origin.
struct PolicyCase {
  // With 1 the body in the margin is removed; with 0 it stays, flagged and frozen.
  int policy;
  // Moves the domain's origin; the test adds it to each position so that the bodies keep their
  // place relative to the border.
  glm::vec2 offset;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the parameter with it
// when a case fails.
void PrintTo(const PolicyCase& c, std::ostream* os) {
  *os << "policy " << c.policy << " offset (" << c.offset.x << ", " << c.offset.y << ")";
}

class DomainPolicy : public Removal, public ::testing::WithParamInterface<PolicyCase> {
 protected:
  DomainPolicy() : Removal(PolicyConfig(GetParam())) {}
  // Static because it runs while the base class is still being constructed, before there is a
  // fixture object to call it on.
  static WorldConfig PolicyConfig(const PolicyCase& c) {
    return testing::TinyWorld(RemovalConfig()).OutOfDomainPolicy(c.policy).Offset(c.offset);
  }
};

// The lowest particle sits a quarter cell above the domain's floor, inside the half-cell margin.
TEST_P(DomainPolicy, ABodyInTheBorderMarginIsFrozenOrRemoved) {
  const float dx = WorldAccess::State(world).config.dx;
  const glm::vec2 o = GetParam().offset;
  AddRow(3, o + glm::vec2(0.5f, 0.5f));  // well inside
  std::shared_ptr<Body> low =
      world.CreateCustomBody(Material(), At(o + glm::vec2(0.3f, 0.25f * dx)), Row(4), 0);
  low->AddLinearVelocity({0.0f, 1.0f});  // would move it if it were not frozen
  world.GetCurrentParticleCount();
  // Read after the count call above has added both bodies, so these arrays already hold the low
  // body's starting state.
  const std::vector<float> x_before = Read(WorldAccess::State(world).particle_x),
                           v_before = Read(WorldAccess::State(world).particle_v);

  // A full frame with substeps: an unfrozen particle at speed 1 would move by about 1/60, far
  // enough for the exact comparison below to notice.
  world.Step(1.0f / 60.0f);
  const std::vector<int> mobility = Read(WorldAccess::State(world).body_mobility);
  EXPECT_EQ(mobility[0] & kOutOfDomainBit, 0);
  if (GetParam().policy == 1) {
    // The four particles of the low body are gone and the three well inside remain.
    EXPECT_EQ(WorldAccess::State(world).world_cur_n_particles, 3);
    EXPECT_EQ(LiveBodyIds(), (std::vector<int>{0, 0, 0}));
  } else {
    EXPECT_EQ(mobility[1] & kOutOfDomainBit, kOutOfDomainBit);
    EXPECT_EQ(WorldAccess::State(world).world_cur_n_particles, 7);
    const std::vector<float> x = Read(WorldAccess::State(world).particle_x),
                             v = Read(WorldAccess::State(world).particle_v);
    // The low body owns slots 3..6 with two floats each, which are floats 6..13.
    EXPECT_EQ(std::vector<float>(x.begin() + 6, x.begin() + 14),
              std::vector<float>(x_before.begin() + 6, x_before.begin() + 14));
    // Freezing keeps the stored velocity as well; it is not reset to zero.
    EXPECT_EQ(std::vector<float>(v.begin() + 6, v.begin() + 14),
              std::vector<float>(v_before.begin() + 6, v_before.begin() + 14));
  }
}

// Each policy runs at the origin and at a shifted one, so a border check that forgot the offset
// would fail in the shifted cases.
INSTANTIATE_TEST_SUITE_P(Policies, DomainPolicy,
                         ::testing::Values(PolicyCase{0, {0.0f, 0.0f}}, PolicyCase{1, {0.0f, 0.0f}},
                                           PolicyCase{0, {-3.0f, 2.0f}},
                                           PolicyCase{1, {-3.0f, 2.0f}}));

}  // namespace
}  // namespace plumo
