// Bodies and colliders reach their world through its link: they follow a moved world, and once
// their world is destroyed (or they were removed) they answer nothing and touch nothing. Run under
// the sanitizer build too, where any use of a freed world is reported.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "body_placement.hpp"
#include "plumo/collider.hpp"
#include "device/device_array.hpp"
#include "plumo/world.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::ReadBack;
using testing::TestRuntime;

constexpr float kDt = 1e-3f;  // ten substeps

// 32 x 32 cells over the unit square, fine grid 128 x 128.
WorldConfig SmallConfig() { return testing::TinyWorld().Grid(32).Particles(2048); }

// What a game keeps of a world: bodies (one added, one still pending) and collider handles of
// every kind, among them a polygon that holds device arrays of its own.
struct Scene {
  std::shared_ptr<Body> added, pending;
  ColliderHandle moving, polygon, fixed;
};

Scene Populate(World& world) {
  Scene s;
  s.added = world.CreateBody(Material(), At({0.5f, 0.5f}), BoxShape({0.05f, 0.05f}), 3);
  s.moving =
      world.CreateCollider(At({0.25f, 0.25f}, Mobility::Dynamic), BoxShape({0.05f, 0.05f}), {});
  const std::vector<glm::vec2> triangle = {{-0.05f, -0.05f}, {0.05f, -0.05f}, {0.0f, 0.05f}};
  s.polygon = world.CreateCollider(At({0.75f, 0.25f}), PolygonShape(triangle), {});
  s.fixed = world.CreateNoSemanticsCollider(At({0.25f, 0.75f}), CircleShape(0.05f), {});
  world.Step(kDt);
  s.pending = world.CreateBody(Material(), At({0.5f, 0.8f}), BoxShape({0.05f, 0.05f}), 4);
  return s;
}

void UseEveryMethod(Body& body) {
  body.SetCenter({0.1f, 0.1f});
  body.AddLinearVelocity({1.0f, 0.0f});
  body.AddAngularVelocity(1.0f);
  body.SetLinearVelocity({2.0f, 0.0f});
  body.SetAngularVelocity(2.0f);
  EXPECT_EQ(body.GetHandle().body, &body);
  (void)body.GetBodyId();
  (void)body.GetTag();
}

void UseEveryMethod(Collider& collider) {
  collider.Move({0.01f, 0.0f});
  collider.MoveUseVelocity({1.0f, 0.0f});
  collider.SetPosition({0.4f, 0.4f});
  collider.SetRotation(0.5f);
  collider.Update(kDt);
  EXPECT_EQ(collider.GetHandle().collider, &collider);
  (void)collider.GetCollisionParameter();
  (void)collider.GetColliderId();
}

bool HoldsStagingMemory(const Body& body) {
  return HoldsMemory(body.new_particle_local_x) || HoldsMemory(body.new_particle_count) ||
         HoldsMemory(body.new_particle_lifetime) || HoldsMemory(body.new_element_indices);
}

// The fine-grid count of the cell at world position p.
int FineCount(World& world, glm::vec2 p) {
  const WorldConfig c = world.GetWorldConfig();
  const glm::ivec2 fine = c.FineGridSize();
  const int i = static_cast<int>((p.x - c.offset.x) * c.inv_dx * c.super_sampling);
  const int j = static_cast<int>((p.y - c.offset.y) * c.inv_dx * c.super_sampling);
  return ReadBack(world.Runtime(),
                  WorldAccess::State(world).grid_collider_num_fine)[i * fine.y + j];
}

TEST(WorldLink, ObjectsOfADestroyedWorldAnswerNothingAndTouchNothing) {
  Scene s;
  {
    World world(TestRuntime(), false, SmallConfig());
    s = Populate(world);
    ASSERT_GT(world.GetCurrentParticleCount(), 0);
    ASSERT_TRUE(HoldsMemory(s.polygon->mesh_indices));
  }
  for (const auto& body : {s.added, s.pending}) {
    EXPECT_EQ(body->GetWorld(), nullptr);
    EXPECT_FALSE(HoldsStagingMemory(*body)) << "a body may outlive the runtime too";
    UseEveryMethod(*body);
    EXPECT_EQ(body->kinematics.center, glm::vec2(0.1f, 0.1f));
  }
  for (const ColliderHandle& handle : {s.moving, s.polygon, s.fixed}) {
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->GetWorld(), nullptr);
    EXPECT_FALSE(HoldsMemory(handle->mesh_vertices) || HoldsMemory(handle->mesh_indices));
    UseEveryMethod(*handle.collider);
  }
}

TEST(WorldLink, ObjectsFollowAMovedWorldAndActOnIt) {
  auto source = std::make_unique<World>(TestRuntime(), false, SmallConfig());
  const Scene s = Populate(*source);
  World target(std::move(*source));
  source.reset();

  for (World* seen : {s.added->GetWorld(), s.pending->GetWorld(), s.moving->GetWorld(),
                      s.polygon->GetWorld(), s.fixed->GetWorld()}) {
    EXPECT_EQ(seen, &target);
  }
  const int n = target.GetCurrentParticleCount();  // also adds the pending body, in the target
  ASSERT_GT(n, 0);
  EXPECT_GT(n, s.added->particle_count);

  const std::vector<float> before =
      ReadBack(target.Runtime(), WorldAccess::State(target).particle_v);
  s.added->AddLinearVelocity({1.0f, 0.0f});
  const std::vector<float> after =
      ReadBack(target.Runtime(), WorldAccess::State(target).particle_v);
  const std::vector<int> bid = ReadBack(target.Runtime(), WorldAccess::State(target).particle_bid);
  for (int i = 0; i < n; ++i) {
    const float expected = bid[i] == s.added->GetBodyId() ? 1.0f : 0.0f;
    EXPECT_NEAR(after[2 * i] - before[2 * i], expected, 1e-5f) << "particle " << i;
  }

  // The moving collider is redrawn on the target's grid at its new place.
  const glm::vec2 old_center = s.moving->kinematics.center;
  s.moving->SetPosition({0.6f, 0.6f});
  target.Step(kDt);
  EXPECT_EQ(FineCount(target, old_center), 0);
  EXPECT_EQ(FineCount(target, {0.6f, 0.6f}), 1);
}

TEST(WorldLink, MoveAssignmentDetachesTheTargetsOwnObjects) {
  World target(TestRuntime(), false, SmallConfig());
  const Scene replaced = Populate(target);
  World source(TestRuntime(), false, SmallConfig());
  const Scene kept = Populate(source);
  ASSERT_EQ(replaced.added->GetBodyId(), kept.added->GetBodyId()) << "same id in both worlds";
  target = std::move(source);

  EXPECT_EQ(kept.added->GetWorld(), &target);
  EXPECT_EQ(kept.moving->GetWorld(), &target);
  EXPECT_EQ(replaced.added->GetWorld(), nullptr);
  EXPECT_EQ(replaced.moving->GetWorld(), nullptr);
  // The old body's id names the new body in the target: a call through it must not reach it.
  const std::vector<float> before =
      ReadBack(target.Runtime(), WorldAccess::State(target).particle_v);
  UseEveryMethod(*replaced.added);
  UseEveryMethod(*replaced.moving.collider);
  EXPECT_EQ(ReadBack(target.Runtime(), WorldAccess::State(target).particle_v), before);
  EXPECT_EQ(source.Link()->Get(), &source) << "the moved-from world has a link of its own";
  EXPECT_EQ(kept.pending->GetWorld(), &target);
}

TEST(WorldLink, RemovedColliderIsDetachedAndReachesNoGrid) {
  World world(TestRuntime(), false, SmallConfig());
  const Scene s = Populate(world);
  const glm::vec2 center = s.polygon->kinematics.center;
  ASSERT_EQ(FineCount(world, center), 1);
  world.RemoveColliderById(s.polygon->GetColliderId());
  world.Step(kDt);
  EXPECT_EQ(FineCount(world, center), 0);
  EXPECT_EQ(s.polygon->GetWorld(), nullptr);
  EXPECT_FALSE(HoldsMemory(s.polygon->mesh_indices));
  s.polygon->kinematics.mobility = Mobility::Dynamic;
  UseEveryMethod(*s.polygon.collider);
  world.Step(kDt);
  EXPECT_EQ(FineCount(world, {0.4f, 0.4f}), 0);
}

}  // namespace
}  // namespace plumo
