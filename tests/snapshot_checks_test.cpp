// A snapshot is outside input: a restore checks every value as the setters and creation calls do
// and refuses, with the reason, what they would refuse, even when the checksum was made to match.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plumo/world.hpp"
#include "support/mixed_scene.hpp"
#include "support/read_back.hpp"
#include "support/test_runtime.hpp"
#include "world/device_array_table.hpp"
#include "world/snapshot_format.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::HashWorld;
using testing::MixedScene;
using testing::TestRuntime;

// NaN compares false with everything, so a range check written as "refuse if x <= 0" would let it
// through; hence the NaN cases beside the zero and negative ones.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/// The mixed scene after a few frames, and snapshots of it with a change to the world's state
/// applied: what a forger who recomputes the checksum can write.
class Forger {
 public:
  // The scene is built inside `world_`, so `world_` has to stay declared before `scene_`: members
  // are initialized in the order of their declaration.
  Forger() : world_(TestRuntime(), true, MixedScene::Config()), scene_(world_) {
    // Twelve frames, where the worlds that receive the forgeries below stand at frame 5: a forgery
    // that was taken would show in the frame number as well as in the hash.
    for (int frame = 0; frame < 12; ++frame) scene_.StepFrame(frame);
    EXPECT_EQ(world_.SaveState(good_), SnapshotStatus::Ok);
  }

  // The unforged snapshot. A caller that changes `world()` by hand restores from it afterwards, as
  // `Forged` does by itself.
  const std::vector<uint8_t>& Good() const { return good_; }

  // Applies `forge` to the live state and saves that, so the header, the section sizes and the
  // checksum all fit the forged value and only a check of the value itself can refuse it. The good
  // state is then restored, which keeps the cases independent of each other.
  std::vector<uint8_t> Forged(const std::function<void(WorldState&)>& forge) {
    forge(WorldAccess::State(world_));
    std::vector<uint8_t> bytes;
    // The save has to accept the forged state: the check under test is the one in the restore.
    EXPECT_EQ(world_.SaveState(bytes), SnapshotStatus::Ok);
    // Back to the scene as it was, for the next forgery.
    EXPECT_EQ(world_.RestoreState(good_.data(), good_.size()), SnapshotStatus::Ok);
    return bytes;
  }

  // For forgeries that need the runtime to reach device arrays. These bypass `Forged`, so the
  // caller has to put the world back itself.
  World& world() { return world_; }

 private:
  World world_;
  MixedScene scene_;
  std::vector<uint8_t> good_;
};

/// Rewrites the 32-bit word `at` bytes into the payload's section `tag` and recomputes the
/// checksum.
std::vector<uint8_t> Rewritten(std::vector<uint8_t> bytes, const char (&tag)[5], size_t at,
                               int32_t value) {
  // The caller must name a section that the snapshot holds, because finding its tag is the only
  // way out of the loop below.
  const uint32_t wanted = snapshot::Tag(tag);
  size_t section = snapshot::kHeaderSize;
  for (;;) {
    uint32_t found = 0;
    uint64_t size = 0;
    // Sections follow each other without regard to alignment, so tag and size are copied out
    // rather than read through a cast pointer.
    std::memcpy(&found, bytes.data() + section, 4);
    std::memcpy(&size, bytes.data() + section + 4, 8);
    if (found == wanted) break;
    // A section is a 4-byte tag, an 8-byte size and then `size` bytes of content. With a size of
    // 100 the next tag lies 112 bytes further on.
    section += 12 + size;
  }
  // `at` counts from the section's content, after the 12 bytes of tag and size.
  std::memcpy(bytes.data() + section + 12 + at, &value, 4);
  // The checksum covers what follows the header, not the header itself, so it can be stored in the
  // header without changing its own value.
  const uint64_t checksum =
      snapshot::Checksum(bytes.data() + snapshot::kHeaderSize, bytes.size() - snapshot::kHeaderSize);
  std::memcpy(bytes.data() + 24, &checksum, 8);
  return bytes;
}

// The first entry of the map, which must not be empty. Repeated calls give the same object as long
// as the map is unchanged, so a forge can name it twice. Changing its id leaves the map key as it
// was.
Body& AnyBody(WorldState& s) { return *s.bodies.begin()->second; }
Collider& AnyCollider(WorldState& s) { return *s.colliders.begin()->second; }
Trigger& AnyTrigger(WorldState& s) { return *s.triggers.begin()->second; }

// One receiving world goes through all the cases without being rebuilt. Each refusal must
// therefore leave it exactly as it was, or the hash check fails from that case on.
TEST(SnapshotChecks, ForgedValuesAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::function<void(WorldState&)> forge;
    const char* reason;  // a part of the warning
  };
  // These helpers turn a value into a forge. The inner lambda captures by value because it runs
  // long after the helper's parameter is gone.
  const auto courant = [](float c) { return [c](WorldState& s) { s.substeps.settings.courant_number = c; }; };
  const auto cap = [](int32_t n) { return [n](WorldState& s) { s.substeps.settings.max_substeps_per_frame = n; }; };
  const auto substep = [](float dt) { return [dt](WorldState& s) { s.config.substep_dt = dt; }; };
  const auto body_id = [](int32_t id) { return [id](WorldState& s) { AnyBody(s).id = id; }; };
  const auto collider_id = [](int32_t id) { return [id](WorldState& s) { AnyCollider(s).id = id; }; };
  const auto trigger_id = [](int32_t id) { return [id](WorldState& s) { AnyTrigger(s).id = id; }; };
  const std::vector<Case> cases = {
      {"Courant number 0", courant(0.0f), "Courant number"},
      {"Courant number -1", courant(-1.0f), "Courant number"},
      {"Courant number NaN", courant(kNaN), "Courant number"},
      {"substep cap 0", cap(0), "substep cap"},
      {"substep cap -5", cap(-5), "substep cap"},
      {"substep cap INT_MAX", cap(INT_MAX), "substep cap"},
      {"substep 0", substep(0.0f), "substep time step"},
      {"substep -1e-4", substep(-1e-4f), "substep time step"},
      {"substep NaN", substep(kNaN), "substep time step"},
      {"gravity NaN", [](WorldState& s) { s.config.gravity.y = kNaN; }, "gravity"},
      {"dx NaN", [](WorldState& s) { s.config.dx = kNaN; }, "cell size"},
      {"dx not of the grid", [](WorldState& s) { s.config.dx *= 2.0f; }, "cell size"},
      {"body count 0", [](WorldState& s) { s.world_cur_n_bodies = 0; }, "body count"},
      {"body count at capacity",
       [](WorldState& s) { s.world_cur_n_bodies = s.config.max_n_bodies; }, "body count"},
      {"trigger count off by one", [](WorldState& s) { s.trigger_count += 1; }, "trigger count"},
      {"body id -1", body_id(-1), "body -1: its id"},
      {"body id 2^30", body_id(1 << 30), "its id names no body row"},
      {"body id of the reserved row",
       [](WorldState& s) { AnyBody(s).id = s.config.max_n_bodies - 1; }, "its id names no body row"},
      {"collider id -1", collider_id(-1), "never handed out"},
      {"collider id 2^30", collider_id(1 << 30), "never handed out"},
      {"trigger id -1", trigger_id(-1), "its id names no trigger row"},
      {"trigger id 0", trigger_id(0), "its id names no trigger row"},
      {"trigger id 2^30", trigger_id(1 << 30), "its id names no trigger row"},
      {"two bodies of one id",
       [](WorldState& s) { std::next(s.bodies.begin())->second->id = AnyBody(s).id; }, "share an id"},
      {"density NaN", [](WorldState& s) { AnyBody(s).material.density = kNaN; }, "not finite"},
      {"density 0", [](WorldState& s) { AnyBody(s).material.density = 0.0f; }, "density"},
      {"material type 77",
       [](WorldState& s) { AnyBody(s).material.type = static_cast<MaterialType>(77); },
       "material type"},
      {"mobility 77",
       [](WorldState& s) { AnyBody(s).kinematics.mobility = static_cast<Mobility>(77); },
       "mobility"},
      {"collision type 77",
       [](WorldState& s) {
         AnyCollider(s).collision_parameter.type = static_cast<CollisionType>(77);
       },
       "collision type"},
      {"restitution 2",
       [](WorldState& s) { AnyCollider(s).collision_parameter.restitution_coeff = 2.0f; },
       "restitution"},
      {"collider pose NaN",
       [](WorldState& s) { AnyCollider(s).kinematics.center.x = kNaN; }, "position"},
      {"trigger radius inf",
       [](WorldState& s) { AnyTrigger(s).shape = std::make_unique<CircleShape>(INFINITY); },
       "not finite"},
      {"body point NaN",
       [](WorldState& s) {
         // Only custom bodies carry `custom_positions`, so the others are passed over. The scene
         // needs at least one custom body, otherwise nothing is forged and the case fails because
         // the restore succeeds.
         for (auto& [id, body] : s.bodies) {
           if (body->is_custom) body->custom_positions[0].x = kNaN;
         }
       },
       "point"},
      {"body id pool past its rows",
       [](WorldState& s) { s.body_ids.next = s.config.max_n_bodies; }, "id counter"},
      {"trigger row released twice",
       [](WorldState& s) { s.trigger_ids.released = {1, 1}; }, "id counter"},
      {"phase change to type 77",
       [](WorldState& s) { s.phase_changes[0] = static_cast<MaterialType>(77); }, "phase change"},
      {"force field NaN",
       [](WorldState& s) { s.force_field.force.x = kNaN; }, "force field"},
      {"grid box past the grid",
       [](WorldState& s) { s.grid_turns.written = GridBox{{0, 0}, {1000, 1000}}; }, "grid box"},
      {"host mirror longer than the capacity",
       [](WorldState& s) { s.particle_remove_mask.assign(s.config.max_n_particles + 1, 0); },
       "host list"},
  };

  Forger forger;
  // The same configuration as the forger's world, so that the restore gets past the configuration
  // check and reaches the values.
  World world(TestRuntime(), true, MixedScene::Config());
  MixedScene scene(world);
  for (int frame = 0; frame < 5; ++frame) scene.StepFrame(frame);
  const uint64_t hash = HashWorld(world);
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = forger.Forged(c.forge);
    ::testing::internal::CaptureStdout();
    const SnapshotStatus status = world.RestoreState(bytes.data(), bytes.size());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, SnapshotStatus::InvalidValue) << c.name << "\n" << out;
    // The cases all share one status, so only the text of the warning shows that the intended
    // check refused the snapshot and not some other one.
    EXPECT_NE(out.find(c.reason), std::string::npos) << c.name << "\n" << out;
    // Frame 12 here would mean that the forger's state had come through in spite of the refusal.
    EXPECT_EQ(world.GetFrame(), 5) << c.name;
    EXPECT_EQ(HashWorld(world), hash) << c.name;
  }
  // The unforged snapshot is taken.
  const std::vector<uint8_t> plain = forger.Forged([](WorldState&) {});
  // The control: the same path with an empty forge succeeds, so the refusals above come from the
  // forged values and not from the way the snapshots are made.
  EXPECT_EQ(world.RestoreState(plain.data(), plain.size()), SnapshotStatus::Ok);
}

// These cases edit the bytes of a finished snapshot, because they need a count or header word that
// disagrees with the rest of it, which saving a changed world would not give.
TEST(SnapshotChecks, ForgedDeviceRowsAndCountsAreRefused) {
  // Word offsets into the sections: "HOST" starts with the lineage (8 bytes), then the trigger,
  // body and particle counts.
  Forger forger;
  const std::vector<uint8_t>& good = forger.Good();
  World world(TestRuntime(), true, MixedScene::Config());
  MixedScene scene(world);
  for (int frame = 0; frame < 5; ++frame) scene.StepFrame(frame);
  const uint64_t hash = HashWorld(world);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    SnapshotStatus status;
  };
  std::vector<uint8_t> reserved = good;
  // Byte 12 lies in the header, outside the checksum's reach, so nothing has to be recomputed
  // here.
  reserved[12] = 1;
  // Offset 16 is the particle count: 8 bytes of lineage, then 4 each for the trigger and body
  // counts. `Rewritten` takes its bytes by value, so every case starts from the good snapshot.
  const std::vector<Case> cases = {
      {"particle count 0", Rewritten(good, "HOST", 16, 0), SnapshotStatus::Corrupted},
      {"particle count at capacity",
       Rewritten(good, "HOST", 16, MixedScene::Config().max_n_particles),
       SnapshotStatus::Corrupted},
      {"particle count -1", Rewritten(good, "HOST", 16, -1), SnapshotStatus::InvalidValue},
      {"frame -1", Rewritten(good, "HOST", 32, -1), SnapshotStatus::InvalidValue},
      {"reserved header word 1", reserved, SnapshotStatus::Corrupted},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(world.RestoreState(c.bytes.data(), c.bytes.size()), c.status) << c.name;
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(HashWorld(world), hash) << c.name;
  }
}

// These values live in device arrays, so each forge takes the whole world: it needs the runtime to
// read the array back and write it again.
TEST(SnapshotChecks, ForgedParticleAndTriangleRowsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(World&)> forge;
    const char* reason;
  };
  // Makes a forge that overwrites element 0 of the named array. The type of `value` selects the
  // float or the integer accessor, so it has to match the array: `INFINITY` goes to the float
  // branch, 7777 to the integer one.
  const auto set_first = [](const char* array, auto value) {
    return [array, value](World& world) {
      WorldState& s = WorldAccess::State(world);
      using T = decltype(value);
      const DeviceArrayEntry* entry = FindDeviceArray(array);
      if constexpr (std::is_same_v<T, float>) {
        // The whole array is read and written back, so every element but the first keeps its
        // value.
        std::vector<float> v = testing::ReadBack(world.Runtime(), entry->f32(s));
        v[0] = value;
        testing::Write(world.Runtime(), entry->f32(s), v);
      } else {
        std::vector<int> v = testing::ReadBack(world.Runtime(), entry->i32(s));
        v[0] = value;
        testing::Write(world.Runtime(), entry->i32(s), v);
      }
    };
  };
  const std::vector<Case> cases = {
      {"particle position NaN", set_first("particle_x", kNaN), "particle_x"},
      {"particle deformation inf", set_first("particle_F", INFINITY), "particle_F"},
      {"particle of no body", set_first("particle_bid", 7777), "no body"},
      {"triangle corner past the particles", set_first("element_indices", 1 << 30), "corner"},
      {"trigger cell of no trigger", set_first("grid_trigger", 1 << 30), "trigger cell"},
      {"trigger state 5", set_first("trigger_list", 5), "trigger state"},
  };
  World world(TestRuntime(), true, MixedScene::Config());
  MixedScene scene(world);
  for (int frame = 0; frame < 5; ++frame) scene.StepFrame(frame);
  const uint64_t hash = HashWorld(world);
  Forger forger;
  World& source = forger.world();
  for (const Case& c : cases) {
    c.forge(source);
    std::vector<uint8_t> bytes;
    // An assertion that ends the test, since without a save there are no bytes to try.
    ASSERT_EQ(source.SaveState(bytes), SnapshotStatus::Ok);
    // Undone before the next case. A NaN left in `particle_x` would otherwise be in the later
    // snapshots too and could be refused first, hiding the reason those cases look for.
    ASSERT_EQ(source.RestoreState(forger.Good().data(), forger.Good().size()), SnapshotStatus::Ok);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(world.RestoreState(bytes.data(), bytes.size()), SnapshotStatus::InvalidValue)
        << c.name;
    const std::string out = ::testing::internal::GetCapturedStdout();
    // For the first two cases the reason is the array's name, so the warning has to say which
    // array held the bad value.
    EXPECT_NE(out.find(c.reason), std::string::npos) << c.name << "\n" << out;
    EXPECT_EQ(HashWorld(world), hash) << c.name;
  }
}

}  // namespace
}  // namespace plumo
