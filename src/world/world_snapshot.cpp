// World snapshots: everything a later step reads, saved to bytes, checked and restored (format and
// rules in include/plumo/world_snapshot.hpp). This file holds the header, the configuration, the
// settings and the host state; the arrays and the objects have files of their own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bodies/body_row_tally.hpp"
#include "kernels/parallel_prefix_sum.hpp"
#include "spatial/particle_tree.hpp"
#include "device/input_checks.hpp"
#include "device/kernel_call.hpp"
#include "world/snapshot_sections.hpp"
#include "world/world_impl.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

using snapshot::Reader;
using snapshot::Tag;
using snapshot::Writer;

// ---- Configuration and settings ----

/// A field of the world saved under its name.
struct Field {
  // Written in front of the value and compared again on reading, so renaming a member that the
  // macros list changes the saved bytes even when its type stays the same.
  const char* name;
  // Takes the world as an argument, so one table serves the live world and the scratch state of a
  // restore alike. The lambdas in the macros capture nothing, which is what lets them convert to
  // this plain function pointer.
  void* (*address)(WorldState& w);
  size_t size;
  bool boolean;  ///< one byte that must be 0 or 1
};

// `decltype` of a member may carry const or a reference; both are stripped first, or such a bool
// would be copied as raw bytes without the check for 0 or 1.
template <typename T>
constexpr bool kIsBool = std::is_same_v<std::remove_cv_t<std::remove_reference_t<T>>, bool>;

// Name, address, size and bool flag all come from the one member named, so they cannot disagree
// with each other.
#define FIELD(member)                                                                      \
  Field {                                                                                  \
#member, [](WorldState & w) -> void* { return &w.member; }, sizeof(WorldState::member), \
        kIsBool<decltype(WorldState::member)>                                              \
  }
// The saved name is the bare member name: `CONFIG(dx)` is stored as "dx", without a "config."
// prefix.
#define CONFIG(member)                                                                             \
  Field {                                                                                          \
#member, [](WorldState & w) -> void* { return &w.config.member; }, sizeof(WorldConfig::member), \
        kIsBool<decltype(WorldConfig::member)>                                                     \
  }

/// What shapes the device arrays: a snapshot of a world that differs here is refused.
const std::vector<Field>& ConfigurationFields() {
  // The order here is the byte order of the CONF section. `ReadPayload` compares that section as
  // one block of bytes, so moving, renaming or resizing an entry makes older snapshots look like
  // those of another configuration.
  static const std::vector<Field> fields = {
      CONFIG(n_grid),
      CONFIG(max_n_particles),
      CONFIG(max_n_bodies),
      CONFIG(max_n_triggers),
      CONFIG(max_n_elements),
      CONFIG(max_n_constraints),
      CONFIG(max_n_outline_lines),
      CONFIG(super_sampling),
      CONFIG(enable_debug),
      CONFIG(enable_constraints),
  };
  return fields;
}

// Adjacent literals join, so `SUBSTEP_SETTING(adaptive)` is saved as "substeps.adaptive".
#define SUBSTEP_SETTING(member)                                                              \
  Field {                                                                                    \
    "substeps." #member, [](WorldState& w) -> void* { return &w.substeps.settings.member; }, \
        sizeof(SubstepSettings::member), kIsBool<decltype(SubstepSettings::member)>          \
  }

/// Everything else a step reads from the configuration, and the world's own settings. A new
/// setting is one line here (and a new format version).
const std::vector<Field>& SettingFields() {
  // The order is the byte order of the SETS section. `constraint_iterations` is spelled out
  // because it lies in `constraints`, where none of the three macros reaches.
  static const std::vector<Field> fields = {
      CONFIG(dx),
      CONFIG(inv_dx),
      CONFIG(substep_dt),
      CONFIG(p_vol),
      CONFIG(gravity),
      CONFIG(offset),
      CONFIG(extent),
      CONFIG(lagrangian_force_scale),
      CONFIG(particle_collider_collision_penalty_force_scale_along_collider_normal_dir),
      CONFIG(particle_collider_collision_penalty_force_scale_along_particle_velocity_dir),
      CONFIG(has_initial_wall_boundary),
      CONFIG(out_world_boundary_policy),
      CONFIG(enable_world_query),
      CONFIG(boundary_collision_parameter),
      CONFIG(max_allowed_velocity_scale),
      CONFIG(scale_E_by_1e6),
      Field{"constraint_iterations",
            [](WorldState& w) -> void* { return &w.constraints.iterations; },
            sizeof(Constraints::iterations), false},
      FIELD(deterministic),
      SUBSTEP_SETTING(adaptive),
      SUBSTEP_SETTING(courant_number),
      SUBSTEP_SETTING(max_substeps_per_frame),
  };
  return fields;
}

#undef SUBSTEP_SETTING
#undef FIELD
#undef CONFIG

// One walk serves both directions: a writer emits name, size and value for each field, and a
// reader consumes them in the same order. A mismatch only marks the reader as failed and the loop
// goes on, so the caller has to test `Ok()` afterwards.
template <typename A>
void VisitFields(A& a, WorldState& w, const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    std::string name = field.name;
    uint32_t size = static_cast<uint32_t>(field.size);
    a.String(name);
    a.Field(size);
    // When reading, `name` and `size` now hold what the snapshot says. The stored size is only
    // compared: the copy below uses the table's own size, so a wrong number in the data cannot
    // make it run past the member.
    if (A::kReading && (name != field.name || size != field.size)) a.Fail();
    // A bool holding a byte other than 0 or 1 is undefined behaviour in C++, so bools do not go
    // through the raw copy.
    if (field.boolean) {
      a.Bool(*static_cast<bool*>(field.address(w)));
    } else {
      a.Bytes(field.address(w), field.size);
    }
  }
}

// ---- Host state ----

template <typename A>
void VisitMap(A& a, std::map<int32_t, MaterialType>& map) {
  // The map travels as a flat list of pairs, in ascending key order when saving because `std::map`
  // iterates that way.
  std::vector<std::pair<int32_t, MaterialType>> entries(map.begin(), map.end());
  a.Vector(entries);
  // Only a reader replaces the map; a writer must leave the world it saves as it was.
  if (A::kReading) map = {entries.begin(), entries.end()};
}

// Carries the next fresh id and the ids given back, the latter through a vector that keeps their
// order in both directions.
template <typename A>
void VisitPool(A& a, IdPool& pool) {
  a.Field(pool.next);
  std::vector<int32_t> released(pool.released.begin(), pool.released.end());
  a.Vector(released);
  if (A::kReading) pool.released.assign(released.begin(), released.end());
}

/// The counters come first, so that a restore can check them before it reads anything else.
template <typename A>
void VisitCounters(A& a, WorldState& w) {
  a.Field(w.trigger_count);
  a.Field(w.world_cur_n_bodies);
  a.Field(w.world_cur_n_particles);
  a.Field(w.world_cur_n_elements);
  a.Field(w.constraints.world_cur_n_distance_constraints);
  a.Field(w.constraints.world_cur_n_pulley_constraints);
  a.Field(w.frame);
}

// The single list of saved host state, used three times: `SaveState` writes with it, `ReadPayload`
// reads into scratch state with it, and `TakeHost` does both to copy the scratch state into the
// world. The order of the calls is the byte layout, so adding, removing or moving one needs a new
// format version; otherwise older bytes would be read into the wrong members.
template <typename A>
void VisitHost(A& a, WorldState& w) {
  VisitCounters(a, w);
  a.Vector(w.bodies_to_remove);
  a.Vector(w.collider_ids_to_remove);
  a.Vector(w.trigger_ids_to_remove);
  a.Bool(w.offset_pending);
  a.Field(w.pending_offset);
  a.Field(w.force_field);
  VisitMap(a, w.phase_changes);
  a.Bool(w.particle_x_grad_dirty);
  a.Bool(w.integer_grids_cleared);
  a.Bool(w.grid_turns.next_clean);
  a.Bool(w.grid_turns.trigger_state_clean);
  a.Optional(w.grid_turns.written);
  a.Optional(w.grid_turns.reach);
  a.Field(w.particle_box_host);
  a.Vector(w.trigger_flags_previous);
  a.Vector(w.trigger_flags_current);
  a.Vector(w.particle_position_flat);
  a.Vector(w.particle_position_host);
  a.Vector(w.particle_velocity_flat);
  a.Vector(w.particle_velocity_host);
  a.Vector(w.particle_body_id_host);
  a.Vector(w.particle_tag_host_buffer);
  a.Vector(w.particle_id_host_buffer);
  a.Vector(w.particle_remove_mask);
  a.Field(w.particle_id_counter);
  VisitPool(a, w.body_ids);
  a.Vector(w.body_rows_to_free);
  a.Field(w.next_collider_id);
  VisitPool(a, w.trigger_ids);
  a.Bool(w.collider_grid_dirty);
  a.Vector(w.wall_collider_ids);
}

// The range is half open: `low` passes, `end` does not. The 64-bit parameters let callers pass a
// 32-bit limit plus one without overflow.
bool Within(int64_t n, int64_t low, int64_t end) { return low <= n && n < end; }

/// Why the counters cannot be this world's, or empty; checked before the arrays are read, whose
/// sizes follow from them.
std::string CountersProblem(const WorldState& w) {
  const WorldConfig& c = w.config;
  // A full world is valid: with a capacity of 100, counts 0 and 100 pass while -1 and 101 are
  // refused.
  const auto fits = [](int32_t n, int32_t capacity) { return 0 <= n && n <= capacity; };
  if (!fits(w.trigger_count, c.max_n_triggers) || !fits(w.world_cur_n_bodies, c.max_n_bodies) ||
      !fits(w.world_cur_n_particles, c.max_n_particles) ||
      !fits(w.world_cur_n_elements, c.max_n_elements) ||
      !fits(w.constraints.world_cur_n_distance_constraints, c.max_n_constraints) ||
      !fits(w.constraints.world_cur_n_pulley_constraints, c.max_n_constraints)) {
    return "a live count is outside its capacity";
  }
  if (w.frame < 0) return "the frame counter is negative";
  return {};
}

/// Why the settings cannot be this world's, as the setters and the configuration check refuse
/// them, or empty.
std::string SettingsProblem(const WorldState& w) {
  const WorldConfig& c = w.config;
  // The derived fields are worked out again on a copy and compared exactly, without a tolerance.
  // The grid size they build on is the world's own, which `ReadPayload` copies in before it reads
  // the settings.
  WorldConfig derived = c;
  derived.UpdateDerivedFields();
  // A NaN differs from everything, itself included, so the first three tests refuse it. Two equal
  // infinities would pass them, hence the separate finite test on `inv_dx`. The form `!(x > 0)` is
  // true for zero, negative numbers and NaN alike.
  if (derived.dx != c.dx || derived.inv_dx != c.inv_dx || derived.p_vol != c.p_vol ||
      !(c.dx > 0.0f) || !std::isfinite(c.inv_dx) || !(c.p_vol > 0.0f) || !IsFinite(c.extent)) {
    return "the cell size does not follow from the extent and the grid";
  }
  // The same condition as in `SetSubstepTimeStep`, so a snapshot cannot bring in a time step that
  // the setter would turn down.
  if (!std::isfinite(c.substep_dt) || !(c.substep_dt > 0.0f)) {
    return "the substep time step is not finite and above 0";
  }
  if (!IsFinite(c.gravity) || !IsFinite(c.offset)) return "the gravity or offset is not finite";
  if (!std::isfinite(c.lagrangian_force_scale) ||
      !std::isfinite(c.particle_collider_collision_penalty_force_scale_along_collider_normal_dir) ||
      !std::isfinite(
          c.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir) ||
      !std::isfinite(c.max_allowed_velocity_scale)) {
    return "a force or velocity scale is not finite";
  }
  // The type is checked as a plain number first, and `||` stops there when it is not 0, 1 or 2.
  // `CollisionParameterProblem` therefore only sees a type within that range.
  const CollisionParameter& wall = c.boundary_collision_parameter;
  if (!Within(static_cast<int32_t>(wall.type), 0, 3) ||
      !CollisionParameterProblem(wall).empty()) {
    return "the boundary collision parameter is refused";
  }
  const SubstepSettings& s = w.substeps.settings;
  if (!std::isfinite(s.courant_number) || !(s.courant_number > 0.0f)) {
    return "the Courant number is not finite and above 0";
  }
  // The end is one above the cap because `Within` excludes it, so the cap itself is accepted; 0 is
  // not.
  if (!Within(s.max_substeps_per_frame, 1, int64_t{WorldImpl::kMaxSubstepsPerFrame} + 1)) {
    return "the substep cap is not from 1 to 1048576";
  }
  return {};
}

/// Ids a pool handed out are below its next id and at least `low`, and each was given back once.
bool PoolFits(const IdPool& pool, int32_t low, int32_t end) {
  // `next` may equal `end`, which is a pool that has handed out every id. With 100 body rows the
  // call passes 0 and 99: `next` may be 0 to 99, and released ids reach 98 at most. With 8
  // triggers it passes 1 and 8, so the ids are 1 to 7.
  if (!Within(pool.next, low, int64_t{end} + 1)) return false;
  // `insert` reports false for an id already seen. An id listed twice could later be given to two
  // objects at once.
  std::unordered_set<int32_t> seen;
  return std::all_of(pool.released.begin(), pool.released.end(), [&](int32_t id) {
    return Within(id, low, pool.next) && seen.insert(id).second;
  });
}

// No box at all is valid. The upper corner may equal the grid size: on a grid 128 cells wide,
// `hi.x` of 128 passes and 129 does not.
bool BoxFits(const std::optional<GridBox>& box, glm::ivec2 grid) {
  if (!box) return true;
  return box->lo.x >= 0 && box->lo.y >= 0 && box->hi.x <= grid.x && box->hi.y <= grid.y;
}

/// Why the host state cannot be this world's, or empty.
std::string HostProblem(const WorldState& w) {
  const WorldConfig& c = w.config;
  // A negative capacity counts as 0. Cast straight to `size_t` it would become a huge number and
  // let a list of any length through.
  const auto at_most = [](size_t n, int32_t capacity) {
    return n <= static_cast<size_t>(std::max(capacity, 0));
  };
  // Lists may be shorter than the capacity, or empty. The flat lists hold two numbers per
  // particle, so 3 positions need exactly 6 entries.
  if (!at_most(w.particle_position_host.size(), c.max_n_particles) ||
      w.particle_position_flat.size() != 2 * w.particle_position_host.size() ||
      w.particle_velocity_flat.size() != 2 * w.particle_velocity_host.size() ||
      !at_most(w.particle_velocity_host.size(), c.max_n_particles) ||
      !at_most(w.particle_body_id_host.size(), c.max_n_particles) ||
      !at_most(w.particle_tag_host_buffer.size(), c.max_n_particles) ||
      !at_most(w.particle_id_host_buffer.size(), c.max_n_particles) ||
      !at_most(w.particle_remove_mask.size(), c.max_n_particles) ||
      !at_most(w.trigger_flags_previous.size(), c.max_n_triggers) ||
      !at_most(w.trigger_flags_current.size(), c.max_n_triggers)) {
    return "a host list is longer than its capacity";
  }
  // Body ids run from 0 to B - 2 (row B - 1 is the compaction's), trigger ids from 1 to T - 1.
  if (!PoolFits(w.body_ids, 0, c.max_n_bodies - 1) ||
      !PoolFits(w.trigger_ids, 1, c.max_n_triggers) || w.next_collider_id < 0 ||
      !std::all_of(w.body_rows_to_free.begin(), w.body_rows_to_free.end(),
                   [&](int32_t id) { return Within(id, 0, w.body_ids.next); })) {
    return "an id counter or a released id is out of range";
  }
  // The stored type is raw data until this test; only the values 0 to 3 are taken.
  for (const auto& [id, type] : w.phase_changes) {
    if (!Within(static_cast<int32_t>(type), 0, 4)) return "a phase change names no material type";
  }
  const auto& f = w.force_field;
  if (!IsFinite(f.force) || !IsFinite(f.center) || !std::isfinite(f.duration) ||
      !std::isfinite(f.radius) || !IsFinite(w.pending_offset)) {
    return "the pending force field or offset is not finite";
  }
  if (!BoxFits(w.grid_turns.written, c.n_grid) || !BoxFits(w.grid_turns.reach, c.n_grid)) {
    return "a grid box is outside the grid";
  }
  return {};
}

}  // namespace

const char* SnapshotStatusText(SnapshotStatus status) {
  switch (status) {
    case SnapshotStatus::Ok: return "ok";
    case SnapshotStatus::NotInitialized: return "the world has no device state yet";
    case SnapshotStatus::Truncated: return "the snapshot is truncated";
    case SnapshotStatus::NotASnapshot: return "the data is not a world snapshot";
    case SnapshotStatus::OtherVersion: return "the snapshot was written by another format version";
    case SnapshotStatus::Corrupted: return "the snapshot is corrupted";
    case SnapshotStatus::OtherConfiguration:
      return "the snapshot was saved by a world of another configuration";
    case SnapshotStatus::Null: return "no snapshot data";
    case SnapshotStatus::InvalidValue: return "the snapshot holds a value the world refuses";
  }
  // Reached only by a value outside the cases above, such as a number cast to the enum. The switch
  // has no default, so compilers can warn when a new status lacks its text.
  return "unknown status";
}


namespace {

// Appends header and payload to `out` and keeps what was there. By offset the header holds the
// magic at 0, the version at 8, the reserved word at 12, the payload size at 16 and the checksum
// at 24; `ReadHeader` relies on the same offsets.
void WriteHeader(std::vector<uint8_t>& out, const std::vector<uint8_t>& payload) {
  const size_t start = out.size();
  out.resize(start + snapshot::kHeaderSize);
  // Valid only until the `insert` below, which may move the buffer, so the header must be filled
  // in before the payload is appended.
  uint8_t* header = out.data() + start;
  std::memcpy(header, snapshot::kMagic, 8);
  const uint32_t version = kSnapshotFormatVersion, reserved = 0;
  const uint64_t size = payload.size(), checksum = snapshot::Checksum(payload.data(), size);
  std::memcpy(header + 8, &version, 4);
  std::memcpy(header + 12, &reserved, 4);
  std::memcpy(header + 16, &size, 8);
  std::memcpy(header + 24, &checksum, 8);
  out.insert(out.end(), payload.begin(), payload.end());
}

/// The header's verdict on `data`, and where its payload is.
SnapshotStatus ReadHeader(const uint8_t* data, size_t size, const uint8_t*& payload,
                          size_t& payload_size) {
  // Null with size 0 counts as an empty, cut-off snapshot; null with a size above 0 is a caller's
  // missing pointer and gets its own status.
  if (data == nullptr) return size == 0 ? SnapshotStatus::Truncated : SnapshotStatus::Null;
  if (size < 8) return SnapshotStatus::Truncated;
  // Tested before the full header length, so 20 bytes of some unrelated file are reported as no
  // snapshot rather than as a truncated one.
  if (std::memcmp(data, snapshot::kMagic, 8) != 0) return SnapshotStatus::NotASnapshot;
  if (size < snapshot::kHeaderSize) return SnapshotStatus::Truncated;
  uint32_t version = 0, reserved = 0;
  uint64_t stored_size = 0, checksum = 0;
  std::memcpy(&version, data + 8, 4);
  std::memcpy(&reserved, data + 12, 4);
  std::memcpy(&stored_size, data + 16, 8);
  std::memcpy(&checksum, data + 24, 8);
  // The version is judged before the remaining fields, since another format may give them another
  // meaning.
  if (version != kSnapshotFormatVersion) return SnapshotStatus::OtherVersion;
  if (reserved != 0) return SnapshotStatus::Corrupted;
  // The subtraction cannot wrap, as `size` is at least the header size by now. With a stored size
  // of 1000, 900 bytes after the header mean Truncated and 1100 mean Corrupted.
  if (stored_size > size - snapshot::kHeaderSize) return SnapshotStatus::Truncated;
  if (stored_size != size - snapshot::kHeaderSize) return SnapshotStatus::Corrupted;
  payload = data + snapshot::kHeaderSize;
  payload_size = static_cast<size_t>(stored_size);
  // The checksum comes last, when the stored size is known to match the buffer. Both outputs are
  // already set if it fails, so they may be used only with status Ok.
  if (snapshot::Checksum(payload, payload_size) != checksum) return SnapshotStatus::Corrupted;
  return SnapshotStatus::Ok;
}

/// A snapshot read and checked, not yet applied.
struct Loaded {
  WorldState state;  ///< the settings and the host state
  uint64_t lineage = 0;
  snapshot::ArrayRecords arrays;
  snapshot::ObjectRecords objects;
  std::string problem;  ///< why a snapshot that parses cannot be taken
};

/// Reads the payload into `loaded`; the status says why not, with `loaded.problem` for a value a
/// setter or a creation call would refuse.
SnapshotStatus ReadPayload(const uint8_t* payload, size_t size, const WorldState& own,
                           Loaded& loaded) {
  // The sections are read in the order `SaveState` writes them: CONF, SETS, HOST, ARRS, then the
  // objects. Each stage relies on the checks before it, and results go only into `loaded`; `own`
  // is just compared against.
  snapshot::Reader a(payload, size);
  snapshot::Reader conf = a.Section(Tag("CONF"));
  std::vector<uint8_t> own_conf;
  Writer own_writer(own_conf);
  // This world's configuration is written out by the same visitor that made the saved section, so
  // equal worlds give equal bytes. The cast is needed because the visitor takes a mutable world
  // for both directions.
  VisitFields(own_writer, const_cast<WorldState&>(own), ConfigurationFields());
  const uint8_t* conf_bytes = conf.Take(own_conf.size());
  // Both length tests come before `memcmp`, which then compares exactly the expected bytes. A
  // section that is too short or too long is also reported as another configuration.
  if (conf_bytes == nullptr || !conf.AtEnd() ||
      std::memcmp(conf_bytes, own_conf.data(), own_conf.size()) != 0) {
    return SnapshotStatus::OtherConfiguration;
  }
  WorldState& w = loaded.state;
  // Must come before the settings are read, as they overwrite only part of the configuration. The
  // checks below need the capacities and grid size from here.
  w.config = own.config;  // the shaping fields, equal by now
  snapshot::Reader sets = a.Section(Tag("SETS"));
  VisitFields(sets, w, SettingFields());
  snapshot::Reader host = a.Section(Tag("HOST"));
  host.Field(loaded.lineage);
  VisitHost(host, w);
  // Bytes left over mean the data does not match the layout, just as a failed read does. The
  // values are judged only after both sections have been read to their exact end.
  if (!sets.Ok() || !sets.AtEnd() || !host.Ok() || !host.AtEnd()) return SnapshotStatus::Corrupted;
  loaded.problem = SettingsProblem(w);
  if (loaded.problem.empty()) loaded.problem = CountersProblem(w);
  if (!loaded.problem.empty()) return SnapshotStatus::InvalidValue;
  snapshot::Reader arrs = a.Section(Tag("ARRS"));
  if (!snapshot::ReadArrays(arrs, own, w, loaded.arrays) || !arrs.AtEnd()) {
    return SnapshotStatus::Corrupted;
  }
  if (!snapshot::ReadObjects(a, loaded.objects) || !a.Ok() || !a.AtEnd()) {
    return SnapshotStatus::Corrupted;
  }
  // Host values are judged after everything has been parsed, so damage in the arrays or objects is
  // reported as Corrupted before any refused value in the host lists.
  loaded.problem = HostProblem(w);
  if (loaded.problem.empty()) loaded.problem = snapshot::ObjectsProblem(loaded.objects, w);
  if (loaded.problem.empty()) {
    // The arrays are checked against the bodies the snapshot holds.
    for (const auto& record : loaded.objects.bodies) {
      // Pending bodies are left out of the map that the array check looks at.
      if (!record.pending) w.bodies[record.values->id] = record.values;
    }
    loaded.problem = snapshot::ArraysProblem(loaded.arrays, w);
    // The entries served only the check above; the world gets its bodies from `RestoreObjects`.
    w.bodies.clear();
  }
  return loaded.problem.empty() ? SnapshotStatus::Ok : SnapshotStatus::InvalidValue;
}

/// Copies what `ReadPayload` read into the world's own settings and host state.
void TakeHost(WorldState& w, WorldState& loaded) {
  // Copies by writing the scratch state to bytes and reading them into the world, so the visitors
  // stay the only list of what is saved. Members they do not visit, such as the capacities, keep
  // the world's values. Both halves must run the visitors in the same order, since no section tags
  // separate them here.
  std::vector<uint8_t> bytes;
  Writer writer(bytes);
  VisitFields(writer, loaded, SettingFields());
  VisitHost(writer, loaded);
  snapshot::Reader reader(bytes.data(), bytes.size());
  VisitFields(reader, w, SettingFields());
  VisitHost(reader, w);
}

}  // namespace

// The payload is built in its own buffer and appended to `out` at the end, because the header
// needs its final size and checksum. Without usable device state `out` is left untouched.
SnapshotStatus WorldImpl::SaveState(std::vector<uint8_t>& out) {
  if (!CanDoDeviceWork()) return SnapshotStatus::NotInitialized;
  WorldState& w = *this;
  std::vector<uint8_t> payload;
  Writer a(payload);
  size_t section = a.Begin(Tag("CONF"));
  VisitFields(a, w, ConfigurationFields());
  a.End(section);
  section = a.Begin(Tag("SETS"));
  VisitFields(a, w, SettingFields());
  a.End(section);
  section = a.Begin(Tag("HOST"));
  // Goes ahead of the host state, and `ReadPayload` takes it back in the same place.
  a.Field(lineage);
  VisitHost(a, w);
  a.End(section);
  section = a.Begin(Tag("ARRS"));
  snapshot::WriteArrays(a, w);
  a.End(section);
  snapshot::WriteObjects(a, w);
  // From now on an object the world lets go of may come back with a restore, and `HasSaved` tells
  // holders of the link so.
  link->saved_.store(true, std::memory_order_relaxed);
  WriteHeader(out, payload);
  return SnapshotStatus::Ok;
}

// Device state, header and payload are checked in turn, and each refusal returns before anything
// is replaced. After the wait below there is no refusal any more, so a new check belongs above it.
SnapshotStatus WorldImpl::RestoreState(const uint8_t* data, size_t size) {
  MessageHold hold;  // a hook sees the world before or after
  // The reason in brackets appears only for refused values, for example "the snapshot holds a
  // value the world refuses (the frame counter is negative)"; a truncated one shows the status
  // text alone.
  const auto refuse = [](SnapshotStatus status, const std::string& why = {}) {
    PrintWarning(std::string("RestoreState refused the snapshot: ") + SnapshotStatusText(status) +
                 (why.empty() ? "" : " (" + why + ")") + "; the world is unchanged.");
    return status;
  };
  if (!CanDoDeviceWork()) return refuse(SnapshotStatus::NotInitialized);
  const uint8_t* payload = nullptr;
  size_t payload_size = 0;
  const SnapshotStatus header = ReadHeader(data, size, payload, payload_size);
  if (header != SnapshotStatus::Ok) return refuse(header);

  // Everything is read into scratch records and checked: nothing of the world changes unless
  // all of it is taken.
  auto loaded = std::make_unique<Loaded>();
  const SnapshotStatus read = ReadPayload(payload, payload_size, *this, *loaded);
  if (read != SnapshotStatus::Ok) return refuse(read, loaded->problem);

  runtime.wait();  // nothing queued may still use what is replaced
  WorldState& w = *this;
  TakeHost(w, loaded->state);
  snapshot::RestoreArrays(w, loaded->arrays);
  snapshot::RestoreObjects(w, loaded->objects, loaded->lineage == lineage);
  // What the snapshot leaves out: the collider distances follow from the collider counts, and
  // the substep grids are cleared whole by the next substep.
  KernelCall(kernels.calc_fine_collider_sdf, *this).Launch();
  // `TakeHost` has just restored these flags and the written box, but they describe grid contents
  // that the snapshot does not carry. They must be reset after it, or the next substep would trust
  // grids left from before the restore.
  grid_turns.next_clean = false;
  grid_turns.trigger_state_clean = false;
  grid_turns.written.reset();
  // The particles have been replaced, so a tree built from the earlier ones no longer matches
  // them.
  particle_tree_stale = true;
  fixed_point_overflow_reported = false;
  return SnapshotStatus::Ok;
}

namespace {

// The map holds weak pointers, so being listed does not keep an object alive. An unknown serial,
// an object already freed and one that now belongs to another world or to none all give null.
template <typename T>
std::shared_ptr<T> Restored(const std::unordered_map<uint64_t, std::weak_ptr<T>>& saved,
                            uint64_t serial, const World* owner) {
  const auto found = saved.find(serial);
  std::shared_ptr<T> object = found == saved.end() ? nullptr : found->second.lock();
  return object && object->GetWorld() == owner ? object : nullptr;
}

}  // namespace

// This and the three lookups below differ only in the map they search. The result shares
// ownership, so the object stays alive while the caller holds it.
std::shared_ptr<Body> WorldImpl::RestoredBody(uint64_t serial) const {
  return Restored(snapshot_objects.bodies, serial, Owner());
}
std::shared_ptr<Collider> WorldImpl::RestoredCollider(uint64_t serial) const {
  return Restored(snapshot_objects.colliders, serial, Owner());
}
std::shared_ptr<Trigger> WorldImpl::RestoredTrigger(uint64_t serial) const {
  return Restored(snapshot_objects.triggers, serial, Owner());
}
std::shared_ptr<BodyEmitter> WorldImpl::RestoredBodyEmitter(uint64_t serial) const {
  return Restored(snapshot_objects.emitters, serial, Owner());
}

}  // namespace plumo
