// Reading the particles a step with world query on read back into the caller's arrays: the count,
// the contents of each array, and the capacity at which nothing is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "body_placement.hpp"
#include "plumo/world.hpp"
#include "query_world.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

using testing::At;

constexpr int32_t kUntouched = -7;
const glm::vec2 kUntouchedVec{-7.0f, -7.0f};

// The caller's arrays, filled with a sentinel, with room for `room` particles.
struct Arrays {
  explicit Arrays(size_t room)
      : positions(room, kUntouchedVec),
        velocities(room, kUntouchedVec),
        body_ids(room, kUntouched),
        tags(room, kUntouched),
        ids(room, kUntouched) {}
  ParticleArrays All() {
    return {positions.data(), velocities.data(), body_ids.data(), tags.data(), ids.data()};
  }
  bool Untouched() const {
    for (size_t i = 0; i < positions.size(); ++i) {
      if (positions[i] != kUntouchedVec || velocities[i] != kUntouchedVec ||
          body_ids[i] != kUntouched || tags[i] != kUntouched || ids[i] != kUntouched)
        return false;
    }
    return true;
  }
  std::vector<glm::vec2> positions, velocities;
  std::vector<int32_t> body_ids, tags, ids;
};

class ParticleReadout : public testing::WorldTest {
 protected:
  ParticleReadout() : WorldTest(testing::QueryWorldConfig({16, 16}, 64)) {}

  // Two bodies, of two and three particles at known places; body 0 moves, body 1 is tagged.
  void AddTwoBodies() {
    const Kinematics moving(glm::vec2(0.25f, 0.25f), 0.0f, glm::vec2(0.5f, -0.25f), 0.0f,
                            Mobility::Dynamic);
    world.CreateCustomBody(Material(), moving, {{0.0f, 0.0f}, {0.125f, 0.0f}}, 0);
    world.CreateCustomBody(Material(), At({0.5f, 0.75f}),
                           {{0.0f, 0.0f}, {0.0f, 0.125f}, {0.125f, 0.125f}}, 9);
    testing::StepWithoutSubsteps(world);
  }
};

TEST_F(ParticleReadout, AWorldWithoutParticlesReadsNoneBeforeAndAfterItsFirstStep) {
  Arrays arrays(4);
  EXPECT_EQ(world.ReadParticles(arrays.All(), 4), 0);
  testing::StepWithoutSubsteps(world);
  EXPECT_EQ(world.ReadParticles(arrays.All(), 4), 0);
  EXPECT_EQ(world.ReadParticles({}, 0), 0);
  EXPECT_TRUE(arrays.Untouched());
}

TEST_F(ParticleReadout, FillsEveryArrayAsTheStepReadItBackInSlotOrder) {
  AddTwoBodies();
  Arrays arrays(6);
  ASSERT_EQ(world.ReadParticles(arrays.All(), 6), 5);
  // Particles are added body by body, in creation order.
  const std::vector<glm::vec2> positions = {
      {0.25f, 0.25f}, {0.375f, 0.25f}, {0.5f, 0.75f}, {0.5f, 0.875f}, {0.625f, 0.875f}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(arrays.positions[i], positions[i]);
    EXPECT_EQ(arrays.velocities[i], i < 2 ? glm::vec2(0.5f, -0.25f) : glm::vec2(0.0f));
    EXPECT_EQ(arrays.body_ids[i], i < 2 ? 0 : 1);
    EXPECT_EQ(arrays.tags[i], i < 2 ? 0 : 9);
    EXPECT_EQ(arrays.ids[i], i);
  }
  // The slot past the particles keeps what the caller left there.
  EXPECT_EQ(arrays.positions[5], kUntouchedVec);
  EXPECT_EQ(arrays.body_ids[5], kUntouched);
}

TEST_F(ParticleReadout, WritesNothingWhenTheParticlesDoNotAllFitAndTellsHowManyThereAre) {
  AddTwoBodies();
  for (int32_t capacity : {-1, 0, 4}) {
    SCOPED_TRACE(capacity);
    Arrays arrays(5);
    EXPECT_EQ(world.ReadParticles(arrays.All(), capacity), 5);
    EXPECT_TRUE(arrays.Untouched());
  }
  Arrays exact(5);
  EXPECT_EQ(world.ReadParticles(exact.All(), 5), 5);
  EXPECT_EQ(exact.body_ids[4], 1);
}

TEST_F(ParticleReadout, FillsOnlyTheArraysAskedFor) {
  AddTwoBodies();
  Arrays arrays(5);
  ParticleArrays only_bodies;
  only_bodies.body_ids = arrays.body_ids.data();
  ASSERT_EQ(world.ReadParticles(only_bodies, 5), 5);
  EXPECT_EQ(arrays.body_ids, (std::vector<int32_t>{0, 0, 1, 1, 1}));
  arrays.body_ids.assign(5, kUntouched);
  EXPECT_TRUE(arrays.Untouched());
}

TEST(ParticleReadoutWithoutQuery, AWorldWithWorldQueryOffReadsNoParticles) {
  World world(testing::TestRuntime(), true, testing::TinyWorld());
  world.CreateCustomBody(Material(), At({0.5f, 0.5f}), {{0.0f, 0.0f}}, 0);
  testing::StepWithoutSubsteps(world);
  ASSERT_EQ(world.GetCurrentParticleCount(), 1);
  Arrays arrays(1);
  EXPECT_EQ(world.ReadParticles(arrays.All(), 1), 0);
  EXPECT_TRUE(arrays.Untouched());
}

}  // namespace
}  // namespace plumo
