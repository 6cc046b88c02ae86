// Particle and body queries of a world: from the host copies and the tree its last step with world
// query on left, at the trigger's current pose, and the beyond-trigger shape and nearest queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "body_placement.hpp"
#include "plumo/world.hpp"
#include "query_world.hpp"
#include "spatial/shape_region.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::TestRuntime;

// The fixture's world and the second world of the foreign-handle test share this configuration.
WorldConfig QueryConfig() { return testing::QueryWorldConfig({32, 32}, 256); }

// Takes its argument by value, so a query's result can be passed in directly. Answers compared
// through it may come in whatever order the query yields; duplicates are kept and still fail a
// comparison.
std::vector<int> Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Slots of the host copy inside the shape, scanned one by one.
std::vector<int> Scan(const std::vector<glm::vec2>& positions, const Shape& shape, glm::vec2 center,
                      float rotation) {
  // Without a region for the shape nothing counts as inside, and the scan returns an empty list.
  // Slots are visited in ascending order, so the result needs no sorting before a comparison.
  const auto region = ShapeRegion::Of(shape, center, rotation);
  std::vector<int> slots;
  for (size_t k = 0; k < positions.size(); ++k) {
    if (region && region->Contains(positions[k])) slots.push_back(static_cast<int>(k));
  }
  return slots;
}

// Bodies only take part from the step after their creation, so each test adds its bodies, calls
// Frame() and then queries. Expected slots follow the order in which the positions were given.
class WorldQueries : public testing::WorldTest {
 protected:
  WorldQueries() : WorldTest(QueryConfig()) {}

  // A body of particles at exactly these world positions (placed at the origin, unturned).
  std::shared_ptr<Body> AddBody(const std::vector<glm::vec2>& positions) {
    return world.CreateCustomBody(Material(), At({0.0f, 0.0f}, Mobility::Static), positions, 0);
  }
  // A frame without substeps: the particles stay exactly where they were put.
  void Frame() { world.Step(0.0f); }
};

TEST_F(WorldQueries, EverythingIsEmptyBeforeTheFirstQueryStepAndInAWorldWithoutParticles) {
  // The box reaches 1.0 to each side of the centre and so covers the whole unit square: an empty
  // answer cannot come from a particle lying outside the trigger.
  const TriggerHandle all = world.CreateTrigger(At({0.5f, 0.5f}), BoxShape({1.0f, 1.0f}));
  const auto check_empty = [&] {
    EXPECT_TRUE(world.QueryTriggerParticles(all).empty());
    EXPECT_TRUE(world.QueryTriggerBodies(all).empty());
    EXPECT_TRUE(world.QueryParticlesInShape(BoxShape({1.0f, 1.0f}), {0.5f, 0.5f}, 0.0f).empty());
    EXPECT_EQ(world.QueryNearestParticle({0.5f, 0.5f}, 10.0f), -1);
  };
  check_empty();  // no step yet
  Frame();
  check_empty();  // a step over no particles
  AddBody({{0.5f, 0.5f}});
  check_empty();  // the body waits for the next step
  // This step takes in the waiting body but refreshes no host copy, so the queries still see no
  // particles.
  world.SetWorldQueryEnabled(false);
  Frame();
  check_empty();  // stepped, but without world query
  world.SetWorldQueryEnabled(true);
  Frame();
  // The same trigger now finds the particle, which shows that the empty answers above came from
  // the missing copy and not from the trigger.
  EXPECT_EQ(world.QueryTriggerParticles(all), std::vector<int>{0});
}

// Steps without world query leave the host copies, and so every answer, as the last step with it.
TEST_F(WorldQueries, AnswersStayThoseOfTheLastQueryStep) {
  // At speed 5 for 0.01 of time the particle goes from x = 0.25 to about 0.30, well out of the
  // circle of radius 0.01 that is queried at its starting place.
  world.CreateCustomBody(Material(),
                         Kinematics({0, 0}, 0.0f, {5.0f, 0.0f}, 0.0f, Mobility::Dynamic),
                         {{0.25f, 0.5f}}, 0);
  Frame();  // placed; the tree is built by the first query below, after the next steps
  world.SetWorldQueryEnabled(false);
  world.SetSubstepTimeStep(1e-4f);
  world.Step(0.01f);  // the particle moves on by about 0.05
  const CircleShape near(0.01f);
  EXPECT_EQ(world.QueryParticlesInShape(near, {0.25f, 0.5f}, 0.0f), std::vector<int>{0});
  // A radius of zero still finds a particle exactly at the query point: the distance limit is
  // inclusive.
  EXPECT_EQ(world.QueryNearestParticle({0.25f, 0.5f}, 0.0f), 0);
  world.SetWorldQueryEnabled(true);
  // A step of no length moves nothing but renews the host copy, so the answers jump to where the
  // particle had already gone.
  world.Step(0.0f);
  EXPECT_TRUE(world.QueryParticlesInShape(near, {0.25f, 0.5f}, 0.0f).empty());
  EXPECT_GT(world.GetParticlePositionHostBuffer()[0].x, 0.28f);
}

TEST_F(WorldQueries, ABoxCountsParticlesOnItsEdgesAsInside) {
  // All coordinates are multiples of 1/16 and exact in binary floating point. The box spans 0.375
  // to 0.625 on both axes: slots 1 and 2 lie exactly on an edge, slots 3 and 4 lie 1/16 beyond
  // one.
  AddBody({{0.5f, 0.5f}, {0.625f, 0.5f}, {0.5f, 0.375f}, {0.6875f, 0.5f}, {0.5f, 0.3125f}});
  const TriggerHandle box = world.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.125f, 0.125f}));
  Frame();
  // The edge case only means something if the position came back from the world unrounded.
  ASSERT_EQ(world.GetParticlePositionHostBuffer()[1], glm::vec2(0.625f, 0.5f));
  EXPECT_EQ(Sorted(world.QueryTriggerParticles(box)), (std::vector<int>{0, 1, 2}));
}

TEST_F(WorldQueries, ATriggerIsQueriedAtItsCurrentPoseNotAPendingOne) {
  AddBody({{0.25f, 0.25f}, {0.75f, 0.75f}});
  const TriggerHandle circle = world.CreateTrigger(At({0.25f, 0.25f}), CircleShape(0.1f));
  Frame();
  circle->SetPosition({0.75f, 0.75f});
  EXPECT_EQ(world.QueryTriggerParticles(circle), std::vector<int>{0});
  Frame();  // the pose is applied by this frame
  EXPECT_EQ(world.QueryTriggerParticles(circle), std::vector<int>{1});
}

TEST_F(WorldQueries, TurnedTriggersAreQueriedInTheirOwnFrame) {
  // Along the diagonal, outside the unturned ellipse and box.
  AddBody({{0.6f, 0.6f}});
  // An eighth of a turn, pi/4. The particle's offset (0.1, 0.1) becomes about (0.141, 0) in the
  // turned frame, inside the half-length of 0.2. Unturned, its y offset of 0.1 is far beyond the
  // half-height of 0.02.
  const float quarter = 0.78539816f;
  const TriggerHandle ellipse = world.CreateTrigger(
      Kinematics({0.5f, 0.5f}, quarter, {}, 0.0f, Mobility::Static), EllipseShape(0.2f, 0.02f));
  const TriggerHandle box = world.CreateTrigger(
      Kinematics({0.5f, 0.5f}, quarter, {}, 0.0f, Mobility::Static), BoxShape({0.2f, 0.02f}));
  const TriggerHandle flat = world.CreateTrigger(At({0.5f, 0.5f}), EllipseShape(0.2f, 0.02f));
  Frame();
  EXPECT_EQ(world.QueryTriggerParticles(ellipse), std::vector<int>{0});
  EXPECT_EQ(world.QueryTriggerParticles(box), std::vector<int>{0});
  EXPECT_TRUE(world.QueryTriggerParticles(flat).empty());
}

TEST_F(WorldQueries, BodiesAreListedOnceEach) {
  const auto a = AddBody({{0.40f, 0.5f}, {0.45f, 0.5f}});
  const auto b = AddBody({{0.55f, 0.5f}, {0.9f, 0.9f}});
  AddBody({{0.1f, 0.1f}});
  // Spans 0.3 to 0.7 by 0.4 to 0.6: both particles of the first body, one of the second and none
  // of the third. Three particles must therefore give two ids.
  const TriggerHandle box = world.CreateTrigger(At({0.5f, 0.5f}), BoxShape({0.2f, 0.1f}));
  Frame();
  EXPECT_EQ(world.QueryTriggerParticles(box).size(), 3u);
  EXPECT_EQ(Sorted(world.QueryTriggerBodies(box)), Sorted({a->GetBodyId(), b->GetBodyId()}));
}

TEST_F(WorldQueries, CapsuleAndPolygonTriggersAnswerAsTheShapeQueryDoes) {
  // The second particle is 0.12 above the centre, past the polygon's tip at 0.1 and outside the
  // capsule, so an answer that takes in everything nearby fails.
  const auto body = AddBody({{0.5f, 0.5f}, {0.5f, 0.62f}});
  const CapsuleShape capsule(0.1f, 0.05f);
  const PolygonShape polygon({{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.0f, 0.1f}});
  const TriggerHandle t1 = world.CreateTrigger(At({0.5f, 0.5f}), capsule);
  const TriggerHandle t2 = world.CreateTrigger(At({0.5f, 0.5f}), polygon);
  Frame();
  for (const TriggerHandle& t : {t1, t2}) {
    EXPECT_EQ(world.QueryTriggerParticles(t), std::vector<int>{0});
    EXPECT_EQ(world.QueryTriggerBodies(t), std::vector<int>{body->GetBodyId()});
  }
  EXPECT_EQ(world.QueryParticlesInShape(capsule, {0.5f, 0.5f}, 0.0f), std::vector<int>{0});
  EXPECT_EQ(world.QueryParticlesInShape(polygon, {0.5f, 0.5f}, 0.0f), std::vector<int>{0});
}

TEST_F(WorldQueries, ShapeAndNearestQueriesEqualAScanOfTheHostCopy) {
  // A fixed seed repeats the same cloud from run to run, so a failure can be reproduced.
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(0.1f, 0.9f);
  std::vector<glm::vec2> cloud(200);
  for (glm::vec2& p : cloud) p = {u(rng), u(rng)};
  AddBody(cloud);
  Frame();
  const std::vector<glm::vec2> host = world.GetParticlePositionHostBuffer();
  ASSERT_EQ(host.size(), cloud.size());
  const BoxShape box({0.2f, 0.05f});
  const EllipseShape ellipse(0.25f, 0.1f);
  const CircleShape circle(0.15f);
  const CapsuleShape capsule(0.1f, 0.08f);
  for (float rotation : {0.0f, 0.5f, 2.5f}) {
    for (const Shape* shape : std::vector<const Shape*>{&box, &ellipse, &circle, &capsule}) {
      // Only the query's answer is sorted, since the scan already lists its slots in ascending
      // order.
      EXPECT_EQ(Sorted(world.QueryParticlesInShape(*shape, {0.45f, 0.55f}, rotation)),
                Scan(host, *shape, {0.45f, 0.55f}, rotation));
    }
  }
  // One point amid the cloud, one at a corner outside it, where the search has to reach inwards,
  // and one off centre.
  for (glm::vec2 q : {glm::vec2(0.5f, 0.5f), glm::vec2(0.0f, 1.0f), glm::vec2(0.31f, 0.77f)}) {
    int nearest = -1;
    float best = std::numeric_limits<float>::infinity();
    for (size_t k = 0; k < host.size(); ++k) {
      const glm::vec2 d = host[k] - q;
      // Compares squared distances, which order the same way as distances. The strict comparison
      // keeps the lowest slot on a tie.
      if (d.x * d.x + d.y * d.y < best) best = d.x * d.x + d.y * d.y, nearest = static_cast<int>(k);
    }
    // A radius of 2 exceeds any distance within the unit square (at most about 1.41), so the limit
    // excludes no particle here.
    EXPECT_EQ(world.QueryNearestParticle(q, 2.0f), nearest);
    // A radius just short of the nearest distance must find nothing: the limit is applied to the
    // true distance.
    EXPECT_EQ(world.QueryNearestParticle(q, 0.999f * std::sqrt(best)), -1);
  }
}

TEST_F(WorldQueries, HandlesOfNoTriggerOrOfAnotherWorldAnswerNothing) {
  AddBody({{0.5f, 0.5f}});
  World other(TestRuntime(), true, QueryConfig());
  // Lies over the position of this world's particle, so a query that merely used the foreign
  // trigger's pose and shape would wrongly find slot 0.
  const TriggerHandle foreign = other.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.2f));
  Frame();
  for (const TriggerHandle& t : {TriggerHandle{}, foreign}) {
    EXPECT_TRUE(world.QueryTriggerParticles(t).empty());
    EXPECT_TRUE(world.QueryTriggerBodies(t).empty());
    EXPECT_FALSE(world.QueryTriggerOverlapped(t));
    EXPECT_FALSE(world.QueryTriggerActivated(t));
    EXPECT_FALSE(world.QueryTriggerDeactivated(t));
  }
}

TEST_F(WorldQueries, BodyAndColliderQueriesAnswerNothing) {
  const auto body = AddBody({{0.5f, 0.5f}});
  // Collider and trigger both cover the body's only particle. The empty answers below are thus
  // what these queries give even for a real overlap, not the result of a miss.
  const ColliderHandle collider =
      world.CreateCollider(At({0.5f, 0.5f}), CircleShape(0.2f), CollisionParameter());
  const TriggerHandle trigger = world.CreateTrigger(At({0.5f, 0.5f}), CircleShape(0.2f));
  Frame();
  EXPECT_TRUE(world.QueryBodyBodies(body).empty());
  EXPECT_TRUE(world.QueryBodyParticles(body).empty());
  EXPECT_FALSE(world.QueryBodyBody(body, body));
  EXPECT_FALSE(world.QueryBodyCollider(body, collider));
  EXPECT_FALSE(world.QueryBodyTrigger(body, trigger));
  EXPECT_TRUE(world.QueryColliderBodies(collider).empty());
  EXPECT_TRUE(world.QueryColliderParticles(collider).empty());
  EXPECT_EQ(body.use_count(), 2);  // held by the test and the world only: nothing kept a copy
}

}  // namespace
}  // namespace plumo
