// Body emitters: when they emit, what they emit after each setter, and how long each emitted body
// lives in the world that steps them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "device/device_array.hpp"
#include "plumo/world.hpp"
#include "body_placement.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::TestRuntime;

WorldConfig EmitterConfig() {
  return testing::TinyWorld()
      .Grid(32)
      .SuperSampling(1)
      .Bodies(32)
      .Triggers(1)
      .Elements(4)
      .NoGravity();
}

const std::vector<glm::vec2> kTwoPoints = {{0.0f, 0.0f}, {0.02f, 0.0f}};

class Emitters : public testing::WorldTest {
 protected:
  Emitters() : WorldTest(EmitterConfig()) {
    emitter = world.CreateBodyEmitter();
    emitter->SetCustomBodyParameter(Material(), At({0.5f, 0.5f}), kTwoPoints, 3);
  }

  // Frames without substeps: the update phase, removals and compaction only.
  void StepTo(int frame) {
    while (world.GetFrame() < frame) testing::StepWithoutSubsteps(world);
  }

  // The frames in [0, last] at which UpdateEmitting emits.
  std::vector<int> EmissionFrames(int last) {
    std::vector<int> frames;
    for (int frame = 0; frame <= last; ++frame) {
      if (emitter->UpdateEmitting(frame)) frames.push_back(frame);
    }
    return frames;
  }

  BodyEmitterHandle emitter;
};

TEST_F(Emitters, TheDefaultsEmitNineBodiesEachRemoved200StepsAfterItsEmission) {
  EXPECT_EQ(emitter->frame_of_begin_emitting, 10);
  EXPECT_EQ(emitter->frame_of_end_emitting, 100);
  EXPECT_EQ(emitter->frequency, 10);
  EXPECT_EQ(emitter->lifetime, 200);
  StepTo(100);
  EXPECT_EQ(state.body_ids.next, 9) << "frames 10, 20, ..., 90";
  EXPECT_EQ(state.bodies.size(), 9u);
  EXPECT_EQ(state.world_cur_n_particles, 18);
  EXPECT_EQ(emitter->emitted_bodies.size(), 9u);

  // The body emitted in step 10 lives in steps 10 to 209 and is removed at the start of step 210.
  StepTo(210);
  EXPECT_EQ(state.bodies.count(0), 1u);
  EXPECT_EQ(emitter->emitted_bodies.count(0), 0u) << "its countdown ended in step 209";
  EXPECT_EQ(emitter->emitted_bodies.size(), 8u);
  StepTo(211);
  EXPECT_EQ(state.bodies.count(0), 0u);
  EXPECT_EQ(state.bodies.count(1), 1u) << "emitted in step 20, it goes at step 220";
  EXPECT_EQ(state.world_cur_n_particles, 16);
  StepTo(291);
  EXPECT_TRUE(state.bodies.empty());
  EXPECT_TRUE(emitter->emitted_bodies.empty());
  EXPECT_TRUE(emitter->remaining_lifetimes.empty());
  EXPECT_EQ(state.world_cur_n_particles, 0);
}

TEST_F(Emitters, TheWindowAndTheFrequencyDecideTheEmissionFrames) {
  struct Case {
    int begin, end, frequency;
    std::vector<int> frames;
  };
  const std::vector<Case> cases = {
      {5, 100, 3, {5, 8, 11, 14, 17, 20}},
      {5, 100, -3, {5, 8, 11, 14, 17, 20}},  // the sign does not matter
      {5, 17, 3, {5, 8, 11, 14}},            // the end frame is outside the window
      {5, 18, 3, {5, 8, 11, 14, 17}},
      {0, 100, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {5, 100, 0, {}},  // frequency 0 never emits by itself
      {-2147483647 - 1, 2147483647, -1, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                                         11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
  };
  for (const Case& c : cases) {
    emitter->SetFrameOfBeginEmitting(c.begin);
    emitter->SetFrameOfEndEmitting(c.end);
    emitter->SetFrequency(c.frequency);
    EXPECT_EQ(EmissionFrames(20), c.frames)
        << "begin " << c.begin << ", end " << c.end << ", frequency " << c.frequency;
  }
}

TEST_F(Emitters, AnEmitterWithoutABodyDescriptionNeverEmits) {
  BodyEmitterHandle bare = world.CreateBodyEmitter();
  EXPECT_FALSE(bare->has_parameters);
  EXPECT_EQ(bare->UpdateEmitting(10), nullptr);
  bare->Emit();
  EXPECT_TRUE(state.pending_bodies.empty());
  EXPECT_TRUE(bare->emitted_bodies.empty());
}

TEST_F(Emitters, EachSetterDecidesWhatTheNextBodyIs) {
  const std::vector<glm::vec2> triangle = {{0.0f, 0.0f}, {0.03f, 0.0f}, {0.0f, 0.03f}};
  const std::vector<glm::vec2> moved = {{0.0f, 0.0f}, {0.04f, 0.0f}, {0.0f, 0.04f}};
  const auto Next = [&] {
    emitter->Emit();
    return state.pending_bodies.back();
  };

  emitter->SetMeshBodyParameter(Material(), At({0.5f, 0.5f}), triangle, {0, 1, 2}, 1);
  emitter->SetCustomBodyParameter(Material(), At({0.5f, 0.5f}), moved, 2);
  std::shared_ptr<Body> body = Next();
  EXPECT_EQ(body->mesh_indices, (std::vector<int>{0, 1, 2})) << "the mesh indices stay";
  EXPECT_EQ(body->custom_positions, moved) << "the new points are its vertices";
  EXPECT_EQ(body->GetTag(), 2);

  emitter->SetBodyParameter(Material(), At({0.5f, 0.5f}), BoxShape(glm::vec2(0.05f)), 4);
  body = Next();
  ASSERT_NE(body->shape, nullptr) << "the shape wins over the points";
  EXPECT_FALSE(body->is_custom);
  EXPECT_EQ(body->GetTag(), 4);

  emitter->SetCustomBodyParameter(Material(), At({0.5f, 0.5f}), kTwoPoints, 5);
  body = Next();
  EXPECT_EQ(body->shape, nullptr) << "until a point setter clears it";
  EXPECT_TRUE(body->is_custom);

  const size_t pending = state.pending_bodies.size();
  emitter->SetMeshBodyParameter(Material(), At({0.5f, 0.5f}), {}, {0, 1, 2}, 6);
  emitter->Emit();
  EXPECT_EQ(state.pending_bodies.size(), pending) << "a mesh without vertices emits nothing";
}

TEST_F(Emitters, EveryLifetimeOfOneStepOrLessMeansExactlyOneStep) {
  for (int lifetime : {1, 0, -2147483647 - 1, 2}) {
    World fresh(TestRuntime(), true, EmitterConfig());
    BodyEmitterHandle e = fresh.CreateBodyEmitter();
    e->SetCustomBodyParameter(Material(), At({0.5f, 0.5f}), kTwoPoints, 0);
    e->SetFrameOfBeginEmitting(0);
    e->SetFrequency(1000);  // emits at frame 0 only
    e->SetLifetime(lifetime);
    const int expected_steps = lifetime >= 2 ? lifetime : 1;
    int steps_alive = 0;
    for (int frame = 0; frame < 5; ++frame) {
      testing::StepWithoutSubsteps(fresh);
      if (WorldAccess::State(fresh).world_cur_n_particles == 2) ++steps_alive;
    }
    EXPECT_EQ(steps_alive, expected_steps) << "lifetime " << lifetime;
    EXPECT_EQ(WorldAccess::State(fresh).world_cur_n_particles, 0) << "lifetime " << lifetime;
  }
}

TEST_F(Emitters, EmitAddsABodyNowAndItIsCountedDownLikeTheOthers) {
  emitter->SetLifetime(2);
  emitter->Emit();
  ASSERT_EQ(state.pending_bodies.size(), 1u);
  const int id = state.pending_bodies.back()->GetBodyId();
  EXPECT_EQ(emitter->remaining_lifetimes.at(id), 2);
  testing::StepWithoutSubsteps(world);  // frame 0: no periodic emission; the countdown starts
  EXPECT_EQ(state.bodies.count(id), 1u);
  testing::StepWithoutSubsteps(world);
  EXPECT_EQ(state.bodies.count(id), 1u);
  testing::StepWithoutSubsteps(world);
  EXPECT_EQ(state.bodies.count(id), 0u) << "two steps alive";

  // Another world's emitter adds nothing here.
  World other(TestRuntime(), true, EmitterConfig());
  BodyEmitterHandle foreign = other.CreateBodyEmitter();
  foreign->SetCustomBodyParameter(Material(), At({0.5f, 0.5f}), kTwoPoints, 0);
  world.EmitBodyEmitter(foreign.emitter);
  world.EmitBodyEmitter(nullptr);
  EXPECT_TRUE(state.pending_bodies.empty());
  EXPECT_TRUE(WorldAccess::State(other).pending_bodies.empty());
}

TEST(EmittersAndWorldMoves, EveryHandleFollowsAMovedWorldAndOutlivesItsDestruction) {
  auto source = std::make_unique<World>(TestRuntime(), true, EmitterConfig());
  BodyEmitterHandle emitter = source->CreateBodyEmitter();
  emitter->SetCustomBodyParameter(Material(), At({0.3f, 0.5f}), kTwoPoints, 0);
  emitter->SetFrameOfBeginEmitting(0);
  emitter->SetFrequency(2);
  std::shared_ptr<Body> body =
      source->CreateCustomBody(Material(), At({0.6f, 0.5f}), kTwoPoints, 0);
  ColliderHandle collider =
      source->CreateCollider(At({0.5f, 0.2f}, Mobility::Dynamic), BoxShape({0.05f, 0.02f}), {});
  testing::StepWithoutSubsteps(
      *source);  // frame 0: one emission, the body added, the collider drawn
  ASSERT_EQ(WorldAccess::State(*source).world_cur_n_particles, 4);

  auto target = std::make_unique<World>(std::move(*source));
  source.reset();
  EXPECT_EQ(emitter->GetWorld(), target.get());
  EXPECT_EQ(body->GetWorld(), target.get());
  EXPECT_EQ(collider->GetWorld(), target.get());

  // Every handle acts on the target: the emitter emits into it, the body's velocity changes there,
  // the collider moves on its grid.
  emitter->Emit();
  ASSERT_EQ(WorldAccess::State(*target).pending_bodies.size(), 1u);
  body->AddLinearVelocity({1.0f, 0.0f});
  collider->SetPosition({0.5f, 0.3f});
  testing::StepWithoutSubsteps(*target);  // frame 1: no periodic emission, the one-off body added
  EXPECT_EQ(WorldAccess::State(*target).world_cur_n_particles, 6);
  testing::StepWithoutSubsteps(*target);  // frame 2: a periodic emission
  EXPECT_EQ(WorldAccess::State(*target).world_cur_n_particles, 8);
  EXPECT_EQ(emitter->emitted_bodies.size(), 3u);

  // Once the target is gone too, the handles still name their objects and reach nothing.
  target.reset();
  EXPECT_EQ(emitter->GetWorld(), nullptr);
  emitter->Emit();
  EXPECT_EQ(emitter->UpdateEmitting(4), nullptr);
  std::vector<int> expired;
  emitter->UpdateLifetimes(expired);
  EXPECT_TRUE(expired.empty());
  for (const auto& [id, drop] : emitter->emitted_bodies) {
    EXPECT_FALSE(HoldsMemory(drop->new_particle_local_x)) << "body " << id;
  }
  body->AddLinearVelocity({1.0f, 0.0f});
  collider->SetPosition({0.5f, 0.4f});
  EXPECT_EQ(body->GetWorld(), nullptr);
  EXPECT_EQ(collider->GetWorld(), nullptr);
}

// The frames the long emitter run steps: PLUMO_EMITTER_FRAMES, else a count that reuses each row
// a hundred times and keeps the suite quick (a frame with an emission, a removal and a
// compaction costs about 16 ms on the software device).
int EmitterFrames() {
  const char* frames = std::getenv("PLUMO_EMITTER_FRAMES");
  return frames != nullptr ? std::atoi(frames) : 500;
}

// An emitter that emits every frame bodies that live three frames keeps running in a world of 64
// body rows: the rows of expired bodies take the next ones. Each frame is as cheap as a frame gets
// (one substep, no world query). `PLUMO_EMITTER_FRAMES=100000` runs a game's worth of frames.
TEST(EmitterOverAGamesLife, EmitsEveryFrameWithinSixtyFourRows) {
  constexpr float kFrameTime = 1.0f / 60.0f;
  const int kFrames = EmitterFrames();
  World world(TestRuntime(), true,
              testing::TinyWorld().Grid(32).SuperSampling(1).Bodies(64).Substep(kFrameTime));
  WorldState& state = WorldAccess::State(world);
  BodyEmitterHandle emitter = world.CreateBodyEmitter();
  // Soft enough to hold at a substep of a whole frame: no warning but the ones under test.
  const Material soft(MaterialType::Fluid, 1.0f, 1e-7f, 0.2f);
  emitter->SetCustomBodyParameter(soft, At({0.5f, 0.5f}), {{0.0f, 0.0f}}, 0);
  emitter->SetFrameOfBeginEmitting(0);
  emitter->SetFrameOfEndEmitting(1 << 30);
  emitter->SetFrequency(1);
  emitter->SetLifetime(3);
  ::testing::internal::CaptureStdout();
  for (int frame = 0; frame < kFrames; ++frame) world.Step(kFrameTime);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no body was ever refused";
  // Each body lives three steps and its row is free after the step that removes it.
  EXPECT_EQ(state.bodies.size(), 3u);
  EXPECT_EQ(world.GetCurrentParticleCount(), 3);
  EXPECT_LE(state.body_ids.next, 5) << "a few rows serve every emission";
  // The particles are the last three emissions, each in its own row.
  std::vector<int> bid = testing::ReadBack(world.Runtime(), state.particle_bid);
  bid.resize(3);
  std::sort(bid.begin(), bid.end());
  EXPECT_TRUE(bid[0] != bid[1] && bid[1] != bid[2]);
  for (int b : bid) EXPECT_EQ(state.bodies.count(b), 1u);
}

}  // namespace
}  // namespace plumo
