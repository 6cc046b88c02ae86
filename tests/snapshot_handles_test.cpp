// What a restore does to handles: every object alive at the save is in the world again and named
// by its handles (C++ and C), every object made after the save is stale, also when it took the id
// of an object the snapshot holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capi/world_config_record.hpp"
#include "capi/world_handle.hpp"
#include "plumo/plumo.h"
#include "plumo/world.hpp"
#include "support/mixed_scene.hpp"
#include "support/saved_state.hpp"
#include "support/test_runtime.hpp"
#include "support/tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::HashWorld;
using testing::Save;
using testing::TestRuntime;
using testing::TinyWorld;

WorldConfig SmallConfig() { return TinyWorld().Grid(16).Particles(400).Bodies(8).Triggers(4); }

const Material kJelly(MaterialType::Elastic, 1.0f, 1000.0f, 0.2f);

Kinematics At(float x) { return Kinematics({x, 0.5f}, 0.0f, {}, 0.0f, Mobility::Dynamic); }

// The three ways an object's fate after a save can go.
enum class After { RemovedAndIdReused, RemovedAndDestroyed, CreatedLater };

struct Case {
  const char* name;
  After after;
};

const Case kCases[] = {
    {"removed, its id taken by a later body", After::RemovedAndIdReused},
    {"removed and destroyed", After::RemovedAndDestroyed},
    {"created after the save", After::CreatedLater},
};

TEST(SnapshotHandles, ClassInterfaceHandlesTellTheTruthAfterARestore) {
  for (const Case& c : kCases) {
    World world(TestRuntime(), true, SmallConfig());
    World reference(TestRuntime(), true, SmallConfig());  // given the same calls, minus the rest
    std::shared_ptr<Body> a = world.CreateBody(kJelly, At(0.3f), CircleShape(0.05f), 0);
    reference.CreateBody(kJelly, At(0.3f), CircleShape(0.05f), 0);
    const TriggerHandle sensor = world.CreateTrigger(At(0.7f), CircleShape(0.05f));
    reference.CreateTrigger(At(0.7f), CircleShape(0.05f));
    world.Step(1e-3f);
    reference.Step(1e-3f);
    const int id = a->GetBodyId();
    const std::vector<uint8_t> saved = Save(world);

    std::shared_ptr<Body> later;
    TriggerHandle later_trigger;
    if (c.after != After::CreatedLater) {
      world.RemoveBodyById(id);
      world.RemoveTriggerById(sensor->GetTriggerId());
      world.Step(1e-3f);
    }
    if (c.after != After::RemovedAndDestroyed) {
      later = world.CreateBody(kJelly, At(0.6f), BoxShape({0.04f, 0.04f}), 0);
      later_trigger = world.CreateTrigger(At(0.2f), CircleShape(0.05f));
      world.Step(1e-3f);
      if (c.after == After::RemovedAndIdReused) {
        ASSERT_EQ(later->GetBodyId(), id) << c.name;
        ASSERT_EQ(later_trigger->GetTriggerId(), sensor->GetTriggerId()) << c.name;
      }
    }
    ASSERT_EQ(world.RestoreState(saved.data(), saved.size()), SnapshotStatus::Ok) << c.name;

    const WorldState& s = WorldAccess::State(world);
    EXPECT_EQ(a->GetWorld(), &world) << c.name;
    EXPECT_EQ(s.bodies.at(id), a) << c.name;
    EXPECT_EQ(sensor->GetWorld(), &world) << c.name;
    EXPECT_EQ(s.triggers.at(sensor->GetTriggerId()).get(), sensor.trigger) << c.name;
    if (later) {
      EXPECT_EQ(later->GetWorld(), nullptr) << c.name;
      EXPECT_EQ(later_trigger->GetWorld(), nullptr) << c.name;
    }
    EXPECT_EQ(s.bodies.size(), 1u) << c.name;
    EXPECT_EQ(s.pending_bodies.size(), 0u) << c.name;
    // The restored world goes on as the one that never saw the later calls.
    for (int frame = 0; frame < 3; ++frame) {
      world.Step(1e-3f);
      reference.Step(1e-3f);
    }
    EXPECT_EQ(HashWorld(world), HashWorld(reference)) << c.name;
    // A stale object reaches nothing: a body pushed through it would land in the restored row.
    if (later) {
      later->AddLinearVelocity({5.0f, 0.0f});
      reference.Step(1e-3f);
      world.Step(1e-3f);
      EXPECT_EQ(HashWorld(world), HashWorld(reference)) << c.name;
    }
  }
}

PmMaterial JellyRecord() { return PmMaterial{PM_MATERIAL_TYPE_ELASTIC, 1.0f, 1000.0f, 0.2f}; }

PmKinematics KinematicsRecord(float x) {
  PmKinematics k{};
  k.center = {x, 0.5f};
  k.mobility = PM_MOBILITY_DYNAMIC;
  return k;
}

PmShape CircleRecord(float radius) {
  PmShape s{};
  s.type = PM_SHAPE_TYPE_CIRCLE;
  s.data.circle.radius = radius;
  return s;
}

std::vector<uint8_t> Save(PmWorld world) {
  uint64_t size = 0;
  pm_save_state(world, nullptr, 0, &size);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(pm_save_state(world, bytes.data(), bytes.size(), &size), 0);
  return bytes;
}

TEST(SnapshotHandles, CHandlesTellTheTruthAfterARestore) {
  const PmMaterial m = JellyRecord();
  const PmShape circle = CircleRecord(0.05f);
  for (const Case& c : kCases) {
    const PmWorldConfig record = ToPmWorldConfig(SmallConfig());
    PmWorld world = pm_create_world(TI_ARCH_VULKAN, TestRuntime(), &record);
    const PmKinematics here = KinematicsRecord(0.3f), there = KinematicsRecord(0.7f);
    PmBody a = pm_create_body(world, &m, &here, &circle, 0);
    PmTrigger sensor = pm_create_trigger(world, &there, &circle);
    pm_step(world, 1e-3f);
    const int32_t id = pm_get_body_id(a);
    const std::vector<uint8_t> saved = Save(world);

    PmBody later = nullptr;
    PmTrigger later_trigger = nullptr;
    if (c.after != After::CreatedLater) {
      pm_destroy_body(a);
      pm_destroy_trigger(sensor);
      pm_step(world, 1e-3f);
      ASSERT_EQ(pm_body_is_valid(a), 0) << c.name;
    }
    if (c.after != After::RemovedAndDestroyed) {
      const PmKinematics elsewhere = KinematicsRecord(0.6f);
      later = pm_create_body(world, &m, &elsewhere, &circle, 0);
      later_trigger = pm_create_trigger(world, &elsewhere, &circle);
      pm_step(world, 1e-3f);
      if (c.after == After::RemovedAndIdReused) ASSERT_EQ(pm_get_body_id(later), id) << c.name;
    }
    ASSERT_EQ(pm_restore_state(world, saved.data(), saved.size()), 0) << c.name;

    EXPECT_EQ(pm_body_is_valid(a), 1) << c.name;
    EXPECT_EQ(pm_get_body_id(a), id) << c.name;
    EXPECT_EQ(pm_trigger_is_valid(sensor), 1) << c.name;
    if (later) {
      EXPECT_EQ(pm_body_is_valid(later), 0) << c.name;
      EXPECT_EQ(pm_trigger_is_valid(later_trigger), 0) << c.name;
    }
    // The handle works as before the removal: a removal through it takes the restored body.
    pm_destroy_body(a);
    pm_step(world, 1e-3f);
    EXPECT_EQ(pm_body_is_valid(a), 0) << c.name;
    EXPECT_EQ(world->world->GetCurrentParticleCount(), 0) << c.name;
    pm_destroy_world(world);
  }
}

TEST(SnapshotHandles, AnObjectGoneForGoodFreesItsHandleSlotWhenItsWorldNeverSaved) {
  // Without a save nothing can come back, so the handle table does not keep the slot.
  const PmMaterial m = JellyRecord();
  const PmShape circle = CircleRecord(0.05f);
  const PmWorldConfig record = ToPmWorldConfig(SmallConfig());
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, TestRuntime(), &record);
  const PmKinematics here = KinematicsRecord(0.3f);
  PmBody first = pm_create_body(world, &m, &here, &circle, 0);
  pm_step(world, 1e-3f);
  pm_destroy_body(first);
  pm_step(world, 1e-3f);
  EXPECT_EQ(pm_body_is_valid(first), 0);  // releases the slot
  PmBody second = pm_create_body(world, &m, &here, &circle, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) & 0xFFFFFFFFu,
            reinterpret_cast<uintptr_t>(first) & 0xFFFFFFFFu);  // the same slot, a new generation
  EXPECT_EQ(pm_body_is_valid(first), 0);
  pm_destroy_world(world);
}

}  // namespace
}  // namespace plumo
