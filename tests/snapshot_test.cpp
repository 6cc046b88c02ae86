// World snapshots: a restore followed by the same calls gives the same frames, keeps the objects a
// game holds, and refuses whatever is not a snapshot of this world's configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capi/world_config_record.hpp"
#include "plumo/plumo.h"
#include "plumo/world.hpp"
#include "support/mixed_scene.hpp"
#include "support/read_back.hpp"
#include "support/saved_state.hpp"
#include "support/test_runtime.hpp"
#include "support/tiny_world.hpp"
#include "world/device_array_table.hpp"
#include "world/snapshot_format.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::HashWorld;
using testing::MixedScene;
using testing::ReadBack;
using testing::Save;
using testing::TestRuntime;
using testing::TinyWorld;

// Frames 60 to 119 are played three times: straight on, after a restore in the same world, and in
// a second world. `StepFrame` gets the same frame numbers each time, so any difference comes from
// state that the snapshot missed.
TEST(Snapshots, RestoreThenTheSameCallsGiveTheSameFramesBitForBit) {
  World world(TestRuntime(), true, MixedScene::Config());
  MixedScene scene(world);
  for (int frame = 0; frame < 60; ++frame) scene.StepFrame(frame);
  const std::vector<uint8_t> at60 = Save(world);
  for (int frame = 60; frame < 120; ++frame) scene.StepFrame(frame);
  const uint64_t at120 = HashWorld(world);
  // A copy, because the replay below changes the world's own buffer.
  const std::vector<glm::vec2> positions = world.GetParticlePositionHostBuffer();

  ASSERT_EQ(world.RestoreState(at60.data(), at60.size()), SnapshotStatus::Ok);
  EXPECT_EQ(world.GetFrame(), 60);
  // Guards the comparison that follows: if the restore had changed nothing, or the hash did not
  // notice, equal hashes at frame 120 would prove little.
  EXPECT_NE(HashWorld(world), at120);
  for (int frame = 60; frame < 120; ++frame) scene.StepFrame(frame);
  EXPECT_EQ(HashWorld(world), at120);
  // Compared without tolerance, since the replay has to match bit for bit.
  EXPECT_EQ(world.GetParticlePositionHostBuffer(), positions);

  // Another world of the same configuration takes the snapshot and gives the same frames too.
  World other(TestRuntime(), true, MixedScene::Config());
  // This scene is set up but never stepped before the restore, so its state at frame 60 comes from
  // the snapshot alone.
  MixedScene other_scene(other);
  ASSERT_EQ(other.RestoreState(at60.data(), at60.size()), SnapshotStatus::Ok);
  for (int frame = 60; frame < 120; ++frame) other_scene.StepFrame(frame);
  EXPECT_EQ(HashWorld(other), at120);
  // Compares addresses: the handle that the second scene got at its own setup must name the
  // restored emitter, not an object that was replaced.
  EXPECT_EQ(WorldAccess::State(other).body_emitters[0].get(), other_scene.fountain.emitter);
}

// Makes objects go and come after the save, then checks by address that the restore brings back
// the very objects the scene's handles point to.
TEST(Snapshots, HandlesKeepNamingTheirObjectsAfterARestore) {
  World world(TestRuntime(), true, MixedScene::Config());
  MixedScene scene(world);
  for (int frame = 0; frame < 10; ++frame) scene.StepFrame(frame);
  const std::vector<uint8_t> saved = Save(world);
  // After the save a collider and a body go, and a collider and a trigger come.
  const std::shared_ptr<Body> jelly = scene.bodies[1];
  world.RemoveColliderById(scene.paddle->GetColliderId());
  // `jelly` is a shared pointer of its own, so the body outlives its removal and can still be
  // asked for its id.
  world.RemoveBodyById(jelly->GetBodyId());
  const ColliderHandle late =
      world.CreateCollider(Kinematics({0.5f, 0.6f}, 0.0f, {}, 0.0f, Mobility::Static),
                           CircleShape(0.05f), CollisionParameter());
  const TriggerHandle late_trigger = world.CreateTrigger(
      Kinematics({0.5f, 0.3f}, 0.0f, {}, 0.0f, Mobility::Static), CircleShape(0.05f));
  for (int frame = 10; frame < 15; ++frame) scene.StepFrame(frame);
  // Makes sure that the removals really happened, otherwise the restore would have nothing to
  // bring back and the checks below would pass for free.
  ASSERT_EQ(scene.paddle->GetWorld(), nullptr);
  ASSERT_EQ(WorldAccess::State(world).bodies.count(jelly->GetBodyId()), 0u);

  ASSERT_EQ(world.RestoreState(saved.data(), saved.size()), SnapshotStatus::Ok);
  const WorldState& s = WorldAccess::State(world);
  EXPECT_EQ(scene.paddle->GetWorld(), &world);
  // Looking up the id and comparing pointers rules out a new collider that merely has the old id.
  EXPECT_EQ(s.colliders.at(scene.paddle->GetColliderId()).get(), scene.paddle.collider);
  EXPECT_EQ(s.bodies.at(jelly->GetBodyId()), jelly);
  for (const std::shared_ptr<Body>& body : scene.bodies) {
    EXPECT_EQ(s.bodies.at(body->GetBodyId()), body) << body->GetBodyId();
  }
  EXPECT_EQ(s.triggers.at(scene.sensor->GetTriggerId()).get(), scene.sensor.trigger);
  // Has to hold before element 0 is read on the next line, so it ends the test on failure.
  ASSERT_EQ(s.body_emitters.size(), 1u);
  EXPECT_EQ(s.body_emitters[0].get(), scene.fountain.emitter);
  for (const auto& [id, body] : scene.fountain->emitted_bodies) EXPECT_EQ(s.bodies.at(id), body);
  // What came after the save is gone, as a removal would take it.
  EXPECT_EQ(late->GetWorld(), nullptr);
  EXPECT_EQ(late_trigger->GetWorld(), nullptr);
  // The count is back at its value from the save, without the late trigger.
  EXPECT_EQ(s.trigger_count, 2);
  // The restored world goes on: the paddle the game steers moves again.
  const glm::vec2 before = scene.paddle->kinematics.center;
  scene.StepFrame(15);
  // Shows that the restored paddle still follows the scene's handle and is not just present in the
  // map.
  EXPECT_NE(scene.paddle->kinematics.center, before);
}

// The world moves on from frame 5 to frame 8 after the save. A damaged snapshot that was taken
// anyway would thus change both the frame number and the hash.
TEST(Snapshots, RefusedSnapshotsLeaveTheWorldAsItWas) {
  World world(TestRuntime(), true, MixedScene::Config());
  MixedScene scene(world);
  for (int frame = 0; frame < 5; ++frame) scene.StepFrame(frame);
  const std::vector<uint8_t> good = Save(world);
  World small(TestRuntime(), true, TinyWorld().Grid(16));
  // A valid snapshot in itself, so its configuration is the only ground for refusing it.
  const std::vector<uint8_t> foreign = Save(small);
  for (int frame = 5; frame < 8; ++frame) scene.StepFrame(frame);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    SnapshotStatus status;
  };
  // XOR with a nonzero mask changes the byte whatever it held, so the case cannot turn into an
  // unchanged snapshot by chance.
  auto changed = [&](size_t at, uint8_t x) {
    std::vector<uint8_t> bytes = good;
    bytes[at] ^= x;
    return bytes;
  };
  // The offsets follow the header: magic at 0, version at 8, checksum at 24. The checksum does not
  // cover the header, so a changed magic or version is reported as such and not as corruption.
  std::vector<Case> cases = {
      {"empty", {}, SnapshotStatus::Truncated},
      {"magic only", {good.begin(), good.begin() + 8}, SnapshotStatus::Truncated},
      {"header only", {good.begin(), good.begin() + 32}, SnapshotStatus::Truncated},
      {"one byte short", {good.begin(), good.end() - 1}, SnapshotStatus::Truncated},
      {"one byte long", good, SnapshotStatus::Corrupted},
      {"payload byte flipped", changed(good.size() / 2, 0x10), SnapshotStatus::Corrupted},
      {"last byte flipped", changed(good.size() - 1, 0x01), SnapshotStatus::Corrupted},
      {"checksum flipped", changed(24, 0x01), SnapshotStatus::Corrupted},
      {"not a snapshot", changed(0, 0x20), SnapshotStatus::NotASnapshot},
      {"other version", changed(8, 0x03), SnapshotStatus::OtherVersion},
      {"other configuration", foreign, SnapshotStatus::OtherConfiguration},
  };
  // Index 4 is the "one byte long" case, which needs one byte more than the good snapshot. Keep
  // the index in step when cases are added before it.
  cases[4].bytes.push_back(0);
  const uint64_t hash = HashWorld(world);
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    // `data()` of an empty vector may be null, which would be answered with `Null`. The empty case
    // therefore passes a valid pointer with size 0 and reaches the length check.
    const SnapshotStatus status =
        world.RestoreState(c.bytes.empty() ? good.data() : c.bytes.data(), c.bytes.size());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_NE(out.find("RestoreState refused the snapshot"), std::string::npos) << c.name;
    EXPECT_EQ(world.GetFrame(), 8) << c.name;
    EXPECT_EQ(HashWorld(world), hash) << c.name;
  }
  ::testing::internal::CaptureStdout();
  // The size is not zero, so it is the null pointer that decides the status.
  EXPECT_EQ(world.RestoreState(nullptr, 10), SnapshotStatus::Null);
  ::testing::internal::GetCapturedStdout();
  // A world without device state neither saves nor restores.
  World fresh(TestRuntime(), false, MixedScene::Config());
  std::vector<uint8_t> none;
  EXPECT_EQ(fresh.SaveState(none), SnapshotStatus::NotInitialized);
  // A refused save leaves the caller's vector empty.
  EXPECT_TRUE(none.empty());
}

/// The words of `array` as the device holds them.
std::vector<uint32_t> Words(World& world, const DeviceArrayEntry& entry) {
  WorldState& s = WorldAccess::State(world);
  std::vector<uint32_t> words;
  // Copies bit patterns, so floats are compared as words: a NaN equals itself, and 0.0 differs
  // from -0.0.
  const auto copy = [&](const auto& values) {
    words.resize(values.size());
    std::memcpy(words.data(), values.data(), words.size() * 4);
  };
  // A table entry has either a float or an integer accessor; a null `f32` means that the array
  // holds integers.
  if (entry.f32) {
    copy(ReadBack(world.Runtime(), entry.f32(s)));
  } else {
    copy(ReadBack(world.Runtime(), entry.i32(s)));
  }
  return words;
}

// Saves, overwrites every saved array on the device, restores and compares. A new array that is
// neither written to the snapshot nor put on the left-out list keeps the overwritten value and
// fails here by name.
TEST(Snapshots, EveryDeviceArrayIsSavedOrDeliberatelyLeftOut) {
  World world(TestRuntime(), true, MixedScene::Config());
  MixedScene scene(world);
  for (int frame = 0; frame < 40; ++frame) scene.StepFrame(frame);
  WorldState& s = WorldAccess::State(world);
  // A renamed or deleted array would leave a dead name in the list, which this catches.
  for (const std::string_view name : snapshot::ArraysLeftOutOfSnapshots()) {
    EXPECT_NE(FindDeviceArray(name), nullptr) << name << " is no world array";
  }
  std::vector<const DeviceArrayEntry*> saved;
  std::vector<std::vector<uint32_t>> before;
  for (const DeviceArrayEntry& entry : DeviceArrayTable()) {
    if (!IsArrayEnabled(entry, s.config) || snapshot::LeftOutOfSnapshots(entry.name)) continue;
    saved.push_back(&entry);
    // `saved` and `before` grow together, so index i means the same array in both.
    before.push_back(Words(world, entry));
  }
  const std::vector<uint8_t> bytes = Save(world);
  // A value of its own per array, so that arrays restored into each other show too.
  for (const DeviceArrayEntry* entry : saved) {
    // Gives 7 to 1006. The numbers may differ between standard libraries, which does no harm
    // because they are never compared.
    const int value = static_cast<int>(std::hash<std::string_view>()(entry->name) % 1000) + 7;
    if (entry->f32) {
      testing::Fill(world.Runtime(), entry->f32(s), static_cast<float>(value));
    } else {
      testing::Fill(world.Runtime(), entry->i32(s), value);
    }
  }
  ASSERT_EQ(world.RestoreState(bytes.data(), bytes.size()), SnapshotStatus::Ok);
  // With no live particles the particle arrays would be cut to nothing below and would compare
  // equal whatever the restore did.
  ASSERT_GT(s.world_cur_n_particles, 0);
  for (size_t i = 0; i < saved.size(); ++i) {
    const DeviceArrayEntry& entry = *saved[i];
    // Live rows come back as saved; the rows past them, which the snapshot leaves out, keep what
    // the world held there.
    size_t live = before[i].size();
    size_t per_row = 1;
    // Words per row are the product of the element's dimensions: a 2 by 2 matrix gives 4, so 10
    // live particles make 40 words to compare.
    for (uint32_t n : entry.elem_shape) per_row *= n;
    if (entry.rows == ArrayRows::Particles) live = s.world_cur_n_particles * per_row;
    if (entry.rows == ArrayRows::Elements) live = s.world_cur_n_elements * per_row;
    // Bounded by the id counter and not by the number of bodies, because a body can sit in a row
    // above one that was released.
    if (entry.rows == ArrayRows::Bodies) live = s.body_ids.next * per_row;
    if (entry.rows == ArrayRows::Constraints) {
      // Pulley and distance constraints are counted separately, and the array's name decides which
      // count applies. Any other constraint array would be measured by the distance count.
      const bool pulleys = std::string_view(entry.name) == "pulley_constraint_buffer";
      live = (pulleys ? s.constraints.world_cur_n_pulley_constraints : s.constraints.world_cur_n_distance_constraints) *
             per_row;
    }
    std::vector<uint32_t> restored = Words(world, entry);
    // Both sides are cut to the live words. Arrays of other row kinds keep their full length and
    // are compared whole.
    restored.resize(live);
    before[i].resize(live);
    EXPECT_EQ(restored, before[i]) << entry.name;
  }
}

/// A snapshot of a world of the default configuration (90k particle capacity) holding `live`
/// particles, in bodies of up to 30k (a body's limit is lower than the capacity).
std::vector<uint8_t> SnapshotHolding(World& world, int live) {
  // For 90000 particles `first` is 0, 30000 and 60000, which makes three bodies; for 1000 there is
  // a single body of 1000.
  for (int first = 0; first < live; first += 30000) {
    std::vector<glm::vec2> points;
    const int n = std::min(30000, live - first);
    for (int i = 0; i < n; ++i) {
      // Rows of 200 points. A full body has 150 rows, so it is 0.796 wide and 0.2235 high.
      points.push_back({0.004f * static_cast<float>(i % 200), 0.0015f * static_cast<float>(i / 200)});
    }
    // The corners lie at heights 0.05, 0.35 and 0.65. The step of 0.3 exceeds a body's height of
    // 0.2235, which keeps the bodies apart.
    const glm::vec2 corner(0.05f, 0.05f + 0.3f * static_cast<float>(first / 30000));
    world.CreateCustomBody(Material(MaterialType::Fluid, 1.0f, 1e-4f, 0.2f),
                           Kinematics(corner, 0.0f, {}, 0.0f, Mobility::Dynamic), points, 0);
  }
  // Confirms that no particles were turned away, as the size comparison rests on this number.
  EXPECT_EQ(world.GetCurrentParticleCount(), live);
  return Save(world);
}

TEST(Snapshots, SizeFollowsTheLiveParticlesNotTheCapacity) {
  World full(TestRuntime(), true, WorldConfig());
  const size_t full_bytes = SnapshotHolding(full, 90000).size();
  World sparse(TestRuntime(), true, WorldConfig());
  const std::vector<uint8_t> few = SnapshotHolding(sparse, 1000);
  std::printf("snapshot bytes: 1k live %zu (%zu per particle), 90k live %zu (%zu per particle)\n",
              few.size(), few.size() / 1000, full_bytes, full_bytes / 90000);
  // The particle counts differ by a factor of 90, but only 10 is asked for, which leaves room for
  // content that does not grow with the particles.
  EXPECT_LE(few.size() * 10, full_bytes);
  // A world of the same configuration takes it, particles and all.
  World other(TestRuntime(), true, WorldConfig());
  ASSERT_EQ(other.RestoreState(few.data(), few.size()), SnapshotStatus::Ok);
  EXPECT_EQ(other.GetCurrentParticleCount(), 1000);
  // Compares the whole array, including the rows past the 1000 live ones, which neither world has
  // ever filled.
  EXPECT_EQ(ReadBack(other.Runtime(), WorldAccess::State(other).particle_x),
            ReadBack(sparse.Runtime(), WorldAccess::State(sparse).particle_x));
}

// Goes through the return codes in order: 1 without device state, 2 when only the size is asked
// for, 0 on success, 5 for a corrupted snapshot and -1 for a null argument.
TEST(Snapshots, CFunctionsSaveRestoreAndRefuse) {
  WorldConfig config = TinyWorld().Grid(16).Particles(200);
  const PmWorldConfig record = ToPmWorldConfig(config);
  PmWorld world = pm_create_world(TI_ARCH_VULKAN, TestRuntime(), &record);
  ASSERT_NE(world, nullptr);
  uint64_t size = 0;
  EXPECT_EQ(pm_save_state(world, nullptr, 0, &size), 1);  // no device state before a step
  pm_step(world, 1e-3f);
  // The first of the usual two calls: no buffer is given, so the code is not 0, but `size` now
  // tells how much to allocate.
  EXPECT_EQ(pm_save_state(world, nullptr, 0, &size), 2);
  // More than the 32 bytes of the header, so there is a payload for the flipped byte below.
  ASSERT_GT(size, 32u);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(pm_save_state(world, bytes.data(), bytes.size(), &size), 0);
  pm_step(world, 1e-3f);
  EXPECT_EQ(pm_restore_state(world, bytes.data(), bytes.size()), 0);
  // Byte 40 lies past the header, in the payload, so the stored checksum no longer matches.
  bytes[40] ^= 1;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pm_restore_state(world, bytes.data(), bytes.size()), 5);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(pm_restore_state(nullptr, bytes.data(), bytes.size()), -1);
  EXPECT_EQ(pm_save_state(world, nullptr, 0, nullptr), -1);
  // The C interface hands out a plain handle, so the world has to be destroyed by hand.
  pm_destroy_world(world);
}

}  // namespace
}  // namespace plumo
