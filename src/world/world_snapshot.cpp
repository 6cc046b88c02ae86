// World snapshots: everything a later step reads, saved to bytes and restored (format and rules in
// include/plumo/world_snapshot.hpp).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernels/parallel_prefix_sum.hpp"
#include "world/world_impl.hpp"
#include "spatial/particle_tree.hpp"
#include "bodies/body_row_tally.hpp"
#include "device/device_array.hpp"
#include "world/device_array_table.hpp"
#include "world/object_detach.hpp"
#include "world/snapshot_format.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

using snapshot::Reader;
using snapshot::Tag;
using snapshot::Writer;

// ---- Configuration and settings ----

/// A field of the world saved under its name.
struct Field {
  const char* name;
  void* (*address)(WorldState& w);
  size_t size;
};

#define FIELD(member)                                                                      \
  Field {                                                                                  \
#member, [](WorldState & w) -> void* { return &w.member; }, sizeof(WorldState::member) \
  }
#define CONFIG(member)                                                                             \
  Field {                                                                                          \
#member, [](WorldState & w) -> void* { return &w.config.member; }, sizeof(WorldConfig::member) \
  }

/// What shapes the device arrays: a snapshot of a world that differs here is refused.
const std::vector<Field>& ConfigurationFields() {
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

#define SUBSTEP_SETTING(member)                                                              \
  Field {                                                                                    \
    "substeps." #member, [](WorldState& w) -> void* { return &w.substeps.settings.member; }, \
        sizeof(SubstepSettings::member)                                                      \
  }

/// Everything else a step reads from the configuration, and the world's own settings. A new
/// setting is one line here (and a new format version).
const std::vector<Field>& SettingFields() {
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
            sizeof(Constraints::iterations)},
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

template <typename A>
void VisitFields(A& a, WorldState& w, const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    std::string name = field.name;
    uint32_t size = static_cast<uint32_t>(field.size);
    a.String(name);
    a.Field(size);
    if (A::kReading && (name != field.name || size != field.size)) a.Fail();
    a.Bytes(field.address(w), field.size);
  }
}

// ---- Host state ----

template <typename A>
void VisitMap(A& a, std::map<int32_t, MaterialType>& map) {
  std::vector<std::pair<int32_t, MaterialType>> entries(map.begin(), map.end());
  a.Vector(entries);
  if (A::kReading) map = {entries.begin(), entries.end()};
}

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

template <typename A>
void VisitHost(A& a, WorldState& w) {
  VisitCounters(a, w);
  a.Vector(w.bodies_to_remove);
  a.Vector(w.collider_ids_to_remove);
  a.Vector(w.trigger_ids_to_remove);
  a.Field(w.offset_pending);
  a.Field(w.pending_offset);
  a.Field(w.force_field);
  VisitMap(a, w.phase_changes);
  a.Field(w.particle_x_grad_dirty);
  a.Field(w.integer_grids_cleared);
  a.Field(w.grid_turns.next_clean);
  a.Field(w.grid_turns.trigger_state_clean);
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
  a.Field(w.collider_grid_dirty);
  a.Vector(w.wall_collider_ids);
}

bool CountersFit(const WorldState& w) {
  const WorldConfig& c = w.config;
  const auto within = [](int32_t n, int32_t capacity) { return 0 <= n && n <= capacity; };
  return within(w.trigger_count, c.max_n_triggers) &&
         within(w.world_cur_n_bodies, c.max_n_bodies) &&
         within(w.world_cur_n_particles, c.max_n_particles) &&
         within(w.world_cur_n_elements, c.max_n_elements) &&
         within(w.constraints.world_cur_n_distance_constraints, c.max_n_constraints) &&
         within(w.constraints.world_cur_n_pulley_constraints, c.max_n_constraints) &&
         w.frame >= 0 &&
         w.particle_position_host.size() <= static_cast<size_t>(c.max_n_particles) &&
         w.particle_remove_mask.size() <= static_cast<size_t>(c.max_n_particles);
}

// ---- Shapes and objects ----

template <typename A>
void VisitShape(A& a, std::unique_ptr<Shape>& shape) {
  uint8_t present = shape != nullptr;
  a.Field(present);
  if (!a.Ok() || present > 1) return a.Fail();
  if (present == 0) {
    if (A::kReading) shape.reset();
    return;
  }
  int32_t type = shape ? static_cast<int32_t>(shape->shape_type) : -1;
  a.Field(type);
  if (A::kReading) {
    switch (static_cast<ShapeType>(type)) {
      case ShapeType::Box: shape = std::make_unique<BoxShape>(); break;
      case ShapeType::Circle: shape = std::make_unique<CircleShape>(); break;
      case ShapeType::Ellipse: shape = std::make_unique<EllipseShape>(); break;
      case ShapeType::Capsule: shape = std::make_unique<CapsuleShape>(); break;
      case ShapeType::Polygon: shape = std::make_unique<PolygonShape>(); break;
      default: shape.reset(); return a.Fail();
    }
  }
  switch (shape->shape_type) {
    case ShapeType::Box: a.Field(static_cast<BoxShape&>(*shape).half_extent); break;
    case ShapeType::Circle: a.Field(static_cast<CircleShape&>(*shape).radius); break;
    case ShapeType::Ellipse:
      a.Field(static_cast<EllipseShape&>(*shape).radius_a);
      a.Field(static_cast<EllipseShape&>(*shape).radius_b);
      break;
    case ShapeType::Capsule:
      a.Field(static_cast<CapsuleShape&>(*shape).rect_half_length);
      a.Field(static_cast<CapsuleShape&>(*shape).cap_radius);
      break;
    case ShapeType::Polygon: a.Vector(static_cast<PolygonShape&>(*shape).vertices); break;
  }
}

std::vector<uint8_t> ShapeBytes(const std::unique_ptr<Shape>& shape) {
  std::vector<uint8_t> bytes;
  Writer w(bytes);
  VisitShape(w, const_cast<std::unique_ptr<Shape>&>(shape));
  return bytes;
}

template <typename A>
void VisitBody(A& a, Body& b) {
  a.Field(b.id);
  a.Field(b.tag);
  a.Field(b.is_initialized);
  a.Field(b.material);
  a.Field(b.kinematics);
  VisitShape(a, b.shape);
  a.Field(b.has_pending_linear_impulse);
  a.Field(b.has_pending_angular_impulse);
  a.Field(b.delta_linear_velocity);
  a.Field(b.delta_angular_velocity);
  a.Field(b.has_pending_material);
  a.Field(b.pending_material);
  a.Field(b.has_pending_mobility);
  a.Field(b.pending_mobility);
  a.Field(b.has_pending_tag);
  a.Field(b.pending_tag);
  a.Field(b.particle_count);
  a.Field(b.is_mesh);
  a.Field(b.creation_scale);
  a.Field(b.is_custom);
  a.Vector(b.custom_positions);
  a.Vector(b.mesh_indices);
  a.Field(b.device_row);
}

template <typename A>
void VisitSpatial(A& a, SpatialBody& s) {
  VisitShape(a, s.shape);
  a.Field(s.kinematics);
  a.Field(s.has_new_position);
  a.Field(s.new_position);
  a.Field(s.has_new_rotation);
  a.Field(s.new_rotation);
}

template <typename A>
void VisitCollider(A& a, Collider& c) {
  a.Field(c.id);
  a.Field(c.is_added);
  a.Field(c.collision_parameter);
  VisitSpatial(a, c);
}

template <typename A>
void VisitTrigger(A& a, Trigger& t) {
  a.Field(t.id);
  a.Field(t.is_added);
  VisitSpatial(a, t);
}

/// An emitter and the ids of the bodies it emitted (the bodies themselves are saved as bodies).
template <typename A>
void VisitEmitter(A& a, BodyEmitter& e, std::vector<int32_t>& emitted) {
  a.Field(e.has_parameters);
  a.Field(e.tag);
  a.Field(e.material);
  a.Field(e.kinematics);
  VisitShape(a, e.shape);
  a.Vector(e.positions);
  a.Vector(e.indices);
  a.Field(e.frame_of_begin_emitting);
  a.Field(e.frame_of_end_emitting);
  a.Field(e.frequency);
  a.Field(e.lifetime);
  std::vector<std::pair<int32_t, int32_t>> lifetimes(e.remaining_lifetimes.begin(),
                                                     e.remaining_lifetimes.end());
  std::sort(lifetimes.begin(), lifetimes.end());
  a.Vector(lifetimes);
  if (A::kReading) e.remaining_lifetimes = {lifetimes.begin(), lifetimes.end()};
  if (!A::kReading) {
    emitted.clear();
    for (const auto& [id, body] : e.emitted_bodies) emitted.push_back(id);
    std::sort(emitted.begin(), emitted.end());
  }
  a.Vector(emitted);
}

// Records read from a snapshot before anything of the world changes.
struct BodyRecord {
  std::shared_ptr<Body> values;
  bool pending = false;
};
struct EmitterRecord {
  uint32_t key = 0;
  std::unique_ptr<BodyEmitter> values;
  std::vector<int32_t> emitted;
};
struct ColliderRecord {
  std::unique_ptr<Collider> values;
  bool semantics = true;
};
struct Objects {
  std::vector<BodyRecord> bodies;
  std::vector<EmitterRecord> emitters;
  std::vector<ColliderRecord> colliders;
  std::vector<std::unique_ptr<Trigger>> triggers;
};

template <typename T, typename Map>
std::vector<std::shared_ptr<T>> ById(const Map& map) {
  std::vector<std::shared_ptr<T>> sorted;
  for (const auto& [id, object] : map) sorted.push_back(object);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& x, const auto& y) { return x->id < y->id; });
  return sorted;
}

// ---- Device arrays ----

std::vector<const DeviceArrayEntry*> SavedArrays(const WorldConfig& config);

}  // namespace

namespace snapshot {

/// Arrays that hold nothing a later step reads: staging copies and sort scratch written before
/// they are read, debug outputs, the units computed at every frame, and the order-free sums,
/// which are all zero between frames.
const std::vector<std::string_view>& ArraysLeftOutOfSnapshots() {
  static const std::vector<std::string_view> names = {
      "particle_bid_host",
      "particle_x_host",
      "particle_v_host",
      "particle_tag_host",
      "particle_id_host",
      "new_particle_tag",
      "particle_bid_aux",
      "particle_x_aux",
      "particle_v_aux",
      "particle_F_aux",
      "particle_Jp_aux",
      "particle_x_grad_aux",
      "particle_lifetime_aux",
      "particle_flags_aux",
      "particle_tag_aux",
      "particle_id_aux",
      "body_first_row",
      "particle_box",
      "grid_collider_sdf_grad_line_fine",
      "outline_lines",
      "line_count",
      "constraint_lines",
      "grid_v_int",
      "grid_m_int",
      "particle_force_fixed",
      "particle_force_exponent",
      "fixed_point_scales",
  };
  return names;
}

bool LeftOutOfSnapshots(std::string_view array_name) {
  const auto& names = ArraysLeftOutOfSnapshots();
  return std::find(names.begin(), names.end(), array_name) != names.end();
}

}  // namespace snapshot

namespace {

std::vector<const DeviceArrayEntry*> SavedArrays(const WorldConfig& config) {
  std::vector<const DeviceArrayEntry*> saved;
  for (const DeviceArrayEntry& entry : DeviceArrayTable()) {
    if (IsArrayEnabled(entry, config) && !snapshot::LeftOutOfSnapshots(entry.name)) {
      saved.push_back(&entry);
    }
  }
  return saved;
}

size_t ByteCount(const DeviceArrayEntry& entry, const WorldState& w) {
  return ArrayDescriptor(entry, w).memory == TI_NULL_HANDLE
             ? 0
             : (entry.f32 ? entry.f32(const_cast<WorldState&>(w)).scalar_count()
                          : entry.i32(const_cast<WorldState&>(w)).scalar_count()) *
                   4;
}

/// Queues a copy of the array into a new host-visible one (read once the device is waited for).
struct Staged {
  const DeviceArrayEntry* entry;
  ti::NdArray<float> f32;
  ti::NdArray<int> i32;
};

Staged StageOut(const DeviceArrayEntry& entry, WorldState& w) {
  Staged staged{&entry, {}, {}};
  if (entry.f32) {
    staged.f32 = AllocateStagingLike(w.runtime, entry.f32(w));
    CopyArray(entry.f32(w), staged.f32);
  } else {
    staged.i32 = AllocateStagingLike(w.runtime, entry.i32(w));
    CopyArray(entry.i32(w), staged.i32);
  }
  return staged;
}

template <typename T>
void CopyOut(const ti::NdArray<T>& staging, Writer& a) {
  std::vector<T> values(staging.scalar_count());
  ReadArray(staging, values);
  a.Vector(values);
}

template <typename T>
void Upload(WorldState& w, const ti::NdArray<T>& array, const uint8_t* bytes, size_t size,
            std::vector<ti::NdArray<T>>& keep) {
  ti::NdArray<T> staging = AllocateStagingLike(w.runtime, array);
  std::vector<T> values(size / sizeof(T));
  std::memcpy(values.data(), bytes, size);
  WriteArray(values, staging);
  CopyArray(staging, array);
  keep.push_back(std::move(staging));  // until the copies have run
}

struct ArrayBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

/// Reads the array section: for every saved array of this configuration, its bytes (checked
/// against the world's own arrays).
bool ReadArrays(Reader& a, const WorldState& own, std::vector<ArrayBytes>& found) {
  const std::vector<const DeviceArrayEntry*> saved = SavedArrays(own.config);
  uint32_t count = 0;
  a.Field(count);
  if (!a.Ok() || count != saved.size()) return false;
  found.assign(saved.size(), {});
  for (size_t i = 0; i < saved.size(); ++i) {
    const DeviceArrayEntry* entry = saved[i];
    std::string name;
    uint32_t type = 0;
    uint64_t bytes = 0;
    a.String(name);
    a.Field(type);
    a.Field(bytes);
    const uint32_t own_type = entry->f32 ? TI_DATA_TYPE_F32 : TI_DATA_TYPE_I32;
    if (!a.Ok() || name != entry->name || type != own_type || bytes != ByteCount(*entry, own)) {
      return false;
    }
    const uint8_t* data = a.Take(static_cast<size_t>(bytes));
    if (data == nullptr) return false;
    found[i] = {data, static_cast<size_t>(bytes)};
  }
  return true;
}

void Warn(SnapshotStatus status) {
  PrintWarning(std::string("RestoreState refused the snapshot: ") + SnapshotStatusText(status) +
               "; the world is unchanged.");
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
  }
  return "unknown status";
}

SnapshotStatus WorldImpl::SaveState(std::vector<uint8_t>& out) {
  if (!CanDoDeviceWork()) return SnapshotStatus::NotInitialized;
  WorldState& w = *this;
  const std::vector<const DeviceArrayEntry*> saved = SavedArrays(config);
  std::vector<Staged> staged;
  staged.reserve(saved.size());
  for (const DeviceArrayEntry* entry : saved) staged.push_back(StageOut(*entry, w));
  runtime.wait();

  std::vector<uint8_t> payload;
  Writer a(payload);
  size_t section = a.Begin(Tag("CONF"));
  VisitFields(a, w, ConfigurationFields());
  a.End(section);
  section = a.Begin(Tag("SETS"));
  VisitFields(a, w, SettingFields());
  a.End(section);
  section = a.Begin(Tag("HOST"));
  VisitHost(a, w);
  a.End(section);
  section = a.Begin(Tag("ARRS"));
  a.Field(static_cast<uint32_t>(staged.size()));
  for (const Staged& s : staged) {
    a.String(s.entry->name);
    a.Field(static_cast<uint32_t>(s.entry->f32 ? TI_DATA_TYPE_F32 : TI_DATA_TYPE_I32));
    a.Field(static_cast<uint64_t>(ByteCount(*s.entry, w)));
    if (s.entry->f32) {
      std::vector<float> values(s.f32.scalar_count());
      ReadArray(s.f32, values);
      a.Bytes(values.data(), values.size() * sizeof(float));
    } else {
      std::vector<int> values(s.i32.scalar_count());
      ReadArray(s.i32, values);
      a.Bytes(values.data(), values.size() * sizeof(int));
    }
  }
  a.End(section);

  // Objects, each kind in id order (emitters in list order), and remembered for later restores.
  section = a.Begin(Tag("BODY"));
  std::vector<std::shared_ptr<Body>> all_bodies = ById<Body>(bodies);
  const size_t added = all_bodies.size();
  all_bodies.insert(all_bodies.end(), pending_bodies.begin(), pending_bodies.end());
  a.Field(static_cast<uint64_t>(all_bodies.size()));
  for (size_t i = 0; i < all_bodies.size(); ++i) {
    a.Field(static_cast<uint8_t>(i >= added));
    VisitBody(a, *all_bodies[i]);
    snapshot_objects.bodies[all_bodies[i]->id] = all_bodies[i];
  }
  a.End(section);
  section = a.Begin(Tag("EMIT"));
  a.Field(static_cast<uint64_t>(body_emitters.size()));
  for (const std::shared_ptr<BodyEmitter>& emitter : body_emitters) {
    auto& keys = snapshot_objects.emitters;
    auto known = std::find_if(keys.begin(), keys.end(),
                              [&](const auto& weak) { return weak.lock() == emitter; });
    if (known == keys.end()) known = keys.insert(keys.end(), emitter);
    a.Field(static_cast<uint32_t>(known - keys.begin()));
    std::vector<int32_t> emitted;
    VisitEmitter(a, *emitter, emitted);
  }
  a.End(section);
  section = a.Begin(Tag("COLL"));
  const std::vector<std::shared_ptr<Collider>> moving = ById<Collider>(colliders);
  const std::vector<std::shared_ptr<Collider>> fixed = ById<Collider>(no_semantics_colliders);
  a.Field(static_cast<uint64_t>(moving.size() + fixed.size()));
  for (const auto* list : {&moving, &fixed}) {
    for (const std::shared_ptr<Collider>& collider : *list) {
      a.Field(static_cast<uint8_t>(list == &moving));
      VisitCollider(a, *collider);
      snapshot_objects.colliders[collider->id] = collider;
    }
  }
  a.End(section);
  section = a.Begin(Tag("TRIG"));
  const std::vector<std::shared_ptr<Trigger>> all_triggers = ById<Trigger>(triggers);
  a.Field(static_cast<uint64_t>(all_triggers.size()));
  for (const std::shared_ptr<Trigger>& trigger : all_triggers) {
    VisitTrigger(a, *trigger);
    snapshot_objects.triggers[trigger->id] = trigger;
  }
  a.End(section);

  const size_t start = out.size();
  out.resize(start + snapshot::kHeaderSize);
  uint8_t* header = out.data() + start;
  std::memcpy(header, snapshot::kMagic, 8);
  const uint32_t version = kSnapshotFormatVersion, reserved = 0;
  const uint64_t size = payload.size(), checksum = snapshot::Checksum(payload.data(), size);
  std::memcpy(header + 8, &version, 4);
  std::memcpy(header + 12, &reserved, 4);
  std::memcpy(header + 16, &size, 8);
  std::memcpy(header + 24, &checksum, 8);
  out.insert(out.end(), payload.begin(), payload.end());
  return SnapshotStatus::Ok;
}

namespace {

/// Reads the payload into `target` (settings and host state) and `objects`; false when a section
/// does not parse. The arrays are only located.
bool ReadPayload(Reader& a, WorldState& target, const WorldState& own, Objects& objects,
                 std::vector<ArrayBytes>& arrays, bool& same_configuration,
                 std::shared_ptr<Body> (*make_body)()) {
  Reader conf = a.Section(Tag("CONF"));
  std::vector<uint8_t> own_conf;
  Writer own_writer(own_conf);
  VisitFields(own_writer, const_cast<WorldState&>(own), ConfigurationFields());
  const uint8_t* conf_bytes = conf.Take(own_conf.size());
  same_configuration = conf_bytes != nullptr && conf.AtEnd() &&
                       std::memcmp(conf_bytes, own_conf.data(), own_conf.size()) == 0;
  if (!same_configuration) return false;
  target.config = own.config;  // the shaping fields, equal by now

  Reader sets = a.Section(Tag("SETS"));
  VisitFields(sets, target, SettingFields());
  Reader host = a.Section(Tag("HOST"));
  VisitHost(host, target);
  if (!sets.Ok() || !sets.AtEnd() || !host.Ok() || !host.AtEnd() || !CountersFit(target)) {
    return false;
  }
  Reader arrs = a.Section(Tag("ARRS"));
  if (!ReadArrays(arrs, own, arrays) || !arrs.AtEnd()) return false;

  Reader body = a.Section(Tag("BODY"));
  uint64_t count = 0;
  body.Field(count);
  for (uint64_t i = 0; body.Ok() && i < count; ++i) {
    BodyRecord record{make_body(), false};
    uint8_t pending = 0;
    body.Field(pending);
    record.pending = pending != 0;
    VisitBody(body, *record.values);
    objects.bodies.push_back(std::move(record));
  }
  Reader emit = a.Section(Tag("EMIT"));
  emit.Field(count);
  for (uint64_t i = 0; emit.Ok() && i < count; ++i) {
    EmitterRecord record;
    record.values = std::make_unique<BodyEmitter>(nullptr);
    emit.Field(record.key);
    VisitEmitter(emit, *record.values, record.emitted);
    objects.emitters.push_back(std::move(record));
  }
  Reader coll = a.Section(Tag("COLL"));
  coll.Field(count);
  for (uint64_t i = 0; coll.Ok() && i < count; ++i) {
    ColliderRecord record{
        std::make_unique<Collider>(Kinematics{}, BoxShape{}, CollisionParameter{}), true};
    uint8_t semantics = 1;
    coll.Field(semantics);
    record.semantics = semantics != 0;
    VisitCollider(coll, *record.values);
    objects.colliders.push_back(std::move(record));
  }
  Reader trig = a.Section(Tag("TRIG"));
  trig.Field(count);
  for (uint64_t i = 0; trig.Ok() && i < count; ++i) {
    auto trigger = std::make_unique<Trigger>(Kinematics{}, BoxShape{});
    VisitTrigger(trig, *trigger);
    objects.triggers.push_back(std::move(trigger));
  }
  for (Reader* r : {&body, &emit, &coll, &trig}) {
    if (!r->Ok() || !r->AtEnd()) return false;
  }
  return a.Ok() && a.AtEnd();
}

/// The object of that id the world holds, else the one it saved earlier if a handle still keeps
/// it alive, else null.
template <typename T, typename Map>
std::shared_ptr<T> Known(int32_t id, const Map& live,
                         const std::unordered_map<int32_t, std::weak_ptr<T>>& saved) {
  const auto found = live.find(id);
  if (found != live.end()) return found->second;
  const auto remembered = saved.find(id);
  return remembered == saved.end() ? nullptr : remembered->second.lock();
}

void ReplaceSpatial(SpatialBody& object, SpatialBody& values, bool& shape_changed) {
  shape_changed = ShapeBytes(object.shape) != ShapeBytes(values.shape);
  if (shape_changed) object.shape = std::move(values.shape);
  object.kinematics = values.kinematics;
  object.has_new_position = values.has_new_position;
  object.new_position = values.new_position;
  object.has_new_rotation = values.has_new_rotation;
  object.new_rotation = values.new_rotation;
}

}  // namespace

SnapshotStatus WorldImpl::RestoreState(const uint8_t* data, size_t size) {
  const auto refuse = [](SnapshotStatus status) {
    Warn(status);
    return status;
  };
  if (!CanDoDeviceWork()) return refuse(SnapshotStatus::NotInitialized);
  if (data == nullptr) return refuse(size == 0 ? SnapshotStatus::Truncated : SnapshotStatus::Null);
  if (size < 8 || std::memcmp(data, snapshot::kMagic, 8) != 0) {
    return refuse(size < 8 ? SnapshotStatus::Truncated : SnapshotStatus::NotASnapshot);
  }
  if (size < snapshot::kHeaderSize) return refuse(SnapshotStatus::Truncated);
  uint32_t version = 0;
  uint64_t payload_size = 0, checksum = 0;
  std::memcpy(&version, data + 8, 4);
  std::memcpy(&payload_size, data + 16, 8);
  std::memcpy(&checksum, data + 24, 8);
  if (version != kSnapshotFormatVersion) return refuse(SnapshotStatus::OtherVersion);
  if (payload_size > size - snapshot::kHeaderSize) return refuse(SnapshotStatus::Truncated);
  if (payload_size != size - snapshot::kHeaderSize) return refuse(SnapshotStatus::Corrupted);
  const uint8_t* payload = data + snapshot::kHeaderSize;
  if (snapshot::Checksum(payload, payload_size) != checksum) {
    return refuse(SnapshotStatus::Corrupted);
  }

  // First a reading into a scratch state: nothing of this world changes unless all of it parses.
  {
    WorldState scratch;
    Objects objects;
    std::vector<ArrayBytes> arrays;
    bool same_configuration = false;
    Reader check(payload, static_cast<size_t>(payload_size));
    if (!ReadPayload(check, scratch, *this, objects, arrays, same_configuration,
                     &Body::create_shared)) {
      return refuse(same_configuration ? SnapshotStatus::Corrupted
                                       : SnapshotStatus::OtherConfiguration);
    }
  }
  runtime.wait();  // nothing queued may still use what is replaced
  Objects objects;
  std::vector<ArrayBytes> arrays;
  bool same_configuration = false;
  Reader apply(payload, static_cast<size_t>(payload_size));
  ReadPayload(apply, *this, *this, objects, arrays, same_configuration, &Body::create_shared);

  // Device arrays.
  std::vector<ti::NdArray<float>> keep_f32;
  std::vector<ti::NdArray<int>> keep_i32;
  const std::vector<const DeviceArrayEntry*> saved = SavedArrays(config);
  for (size_t i = 0; i < saved.size(); ++i) {
    if (arrays[i].size == 0) continue;
    if (saved[i]->f32) {
      Upload(*this, saved[i]->f32(*this), arrays[i].data, arrays[i].size, keep_f32);
    } else {
      Upload(*this, saved[i]->i32(*this), arrays[i].data, arrays[i].size, keep_i32);
    }
  }
  runtime.wait();

  // Bodies: the same objects where they exist, in place.
  std::unordered_map<int32_t, std::shared_ptr<Body>> new_bodies;
  std::vector<std::shared_ptr<Body>> new_pending;
  std::unordered_map<int32_t, std::shared_ptr<Body>> old_by_id = bodies;
  for (const auto& body : pending_bodies) old_by_id.emplace(body->id, body);
  for (BodyRecord& record : objects.bodies) {
    Body& values = *record.values;
    std::shared_ptr<Body> body = Known(values.id, old_by_id, snapshot_objects.bodies);
    if (!body) body = Body::create_shared();
    body->id = values.id;
    body->tag = values.tag;
    body->is_initialized = values.is_initialized;
    body->material = values.material;
    body->kinematics = values.kinematics;
    body->shape = std::move(values.shape);
    body->has_pending_linear_impulse = values.has_pending_linear_impulse;
    body->has_pending_angular_impulse = values.has_pending_angular_impulse;
    body->delta_linear_velocity = values.delta_linear_velocity;
    body->delta_angular_velocity = values.delta_angular_velocity;
    body->has_pending_material = values.has_pending_material;
    body->pending_material = values.pending_material;
    body->has_pending_mobility = values.has_pending_mobility;
    body->pending_mobility = values.pending_mobility;
    body->has_pending_tag = values.has_pending_tag;
    body->pending_tag = values.pending_tag;
    body->particle_count = values.particle_count;
    body->is_mesh = values.is_mesh;
    body->creation_scale = values.creation_scale;
    body->is_custom = values.is_custom;
    body->custom_positions = std::move(values.custom_positions);
    body->mesh_indices = std::move(values.mesh_indices);
    body->device_row = values.device_row;
    body->world_link = link;
    ReleaseDeviceArrays(*body);  // a pending body is staged afresh by the next step
    if (record.pending) {
      new_pending.push_back(body);
    } else {
      new_bodies[body->id] = body;
    }
  }
  for (const auto& [id, body] : old_by_id) {
    if (!new_bodies.count(id) &&
        std::find(new_pending.begin(), new_pending.end(), body) == new_pending.end()) {
      ReleaseDeviceArrays(*body);
    }
  }
  bodies = std::move(new_bodies);
  pending_bodies = std::move(new_pending);
  BodyRows(*this).Recount(bodies, config);
  const auto body_of = [&](int32_t id) -> std::shared_ptr<Body> {
    const auto found = bodies.find(id);
    if (found != bodies.end()) return found->second;
    for (const auto& body : pending_bodies) {
      if (body->id == id) return body;
    }
    return nullptr;
  };

  // Emitters.
  // Matched by the order this world first saved them in, else (a snapshot of another world) by
  // their place in the list.
  std::vector<std::shared_ptr<BodyEmitter>> new_emitters;
  for (EmitterRecord& record : objects.emitters) {
    std::shared_ptr<BodyEmitter> emitter;
    if (record.key < snapshot_objects.emitters.size()) {
      emitter = snapshot_objects.emitters[record.key].lock();
    } else if (new_emitters.size() < body_emitters.size()) {
      emitter = body_emitters[new_emitters.size()];
    }
    if (!emitter ||
        std::find(new_emitters.begin(), new_emitters.end(), emitter) != new_emitters.end()) {
      emitter = std::make_shared<BodyEmitter>(link);
    }
    BodyEmitter& values = *record.values;
    emitter->has_parameters = values.has_parameters;
    emitter->tag = values.tag;
    emitter->material = values.material;
    emitter->kinematics = values.kinematics;
    emitter->shape = std::move(values.shape);
    emitter->positions = std::move(values.positions);
    emitter->indices = std::move(values.indices);
    emitter->frame_of_begin_emitting = values.frame_of_begin_emitting;
    emitter->frame_of_end_emitting = values.frame_of_end_emitting;
    emitter->frequency = values.frequency;
    emitter->lifetime = values.lifetime;
    emitter->remaining_lifetimes = std::move(values.remaining_lifetimes);
    emitter->emitted_bodies.clear();
    for (int32_t id : record.emitted) {
      if (std::shared_ptr<Body> body = body_of(id)) emitter->emitted_bodies[id] = body;
    }
    emitter->world_link = link;
    new_emitters.push_back(emitter);
  }
  for (const auto& emitter : body_emitters) {
    if (std::find(new_emitters.begin(), new_emitters.end(), emitter) == new_emitters.end()) {
      Detach(*emitter);
    }
  }
  body_emitters = std::move(new_emitters);

  // Colliders and triggers.
  std::unordered_map<int32_t, std::shared_ptr<Collider>> old_colliders = colliders;
  old_colliders.insert(no_semantics_colliders.begin(), no_semantics_colliders.end());
  std::unordered_map<int32_t, std::shared_ptr<Collider>> new_colliders, new_fixed;
  for (ColliderRecord& record : objects.colliders) {
    Collider& values = *record.values;
    std::shared_ptr<Collider> collider =
        Known(values.id, old_colliders, snapshot_objects.colliders);
    if (!collider) {
      collider =
          std::make_shared<Collider>(values.kinematics, *values.shape, values.collision_parameter);
    }
    bool shape_changed = false;
    ReplaceSpatial(*collider, values, shape_changed);
    if (shape_changed) Detach(*collider);  // its triangles are of the old shape
    collider->id = values.id;
    collider->is_added = values.is_added;
    collider->collision_parameter = values.collision_parameter;
    collider->world_link = link;
    (record.semantics ? new_colliders : new_fixed)[collider->id] = collider;
  }
  for (const auto& [id, collider] : old_colliders) {
    if (!new_colliders.count(id) && !new_fixed.count(id)) Detach(*collider);
  }
  colliders = std::move(new_colliders);
  no_semantics_colliders = std::move(new_fixed);

  std::unordered_map<int32_t, std::shared_ptr<Trigger>> new_triggers;
  for (std::unique_ptr<Trigger>& values : objects.triggers) {
    std::shared_ptr<Trigger> trigger = Known(values->id, triggers, snapshot_objects.triggers);
    if (!trigger) trigger = std::make_shared<Trigger>(values->kinematics, *values->shape);
    bool shape_changed = false;
    ReplaceSpatial(*trigger, *values, shape_changed);
    if (shape_changed) Detach(*trigger);
    trigger->id = values->id;
    trigger->is_added = values->is_added;
    trigger->world_link = link;
    new_triggers[trigger->id] = trigger;
  }
  for (const auto& [id, trigger] : triggers) {
    if (!new_triggers.count(id)) Detach(*trigger);
  }
  triggers = std::move(new_triggers);

  // Derived state: rebuilt by the queries and the next step.
  particle_tree_stale = true;
  fixed_point_overflow_reported = false;
  return SnapshotStatus::Ok;
}

}  // namespace plumo
