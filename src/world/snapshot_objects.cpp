// The objects of a snapshot, kind by kind: bodies, emitters, colliders and triggers, each saved,
// read, checked as its creation call checks it, and restored.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "bodies/body_row_tally.hpp"
#include "device/input_checks.hpp"
#include "world/object_detach.hpp"
#include "world/snapshot_sections.hpp"
#include "world/world_impl.hpp"

namespace plumo::snapshot {

namespace {

// Copies the map's objects into a list ordered by id. An unordered_map yields its entries in no
// fixed order, so without the sort two snapshots of the same objects could differ in their bytes.
template <typename T, typename Map>
std::vector<std::shared_ptr<T>> ById(const Map& map) {
  std::vector<std::shared_ptr<T>> sorted;
  for (const auto& [id, object] : map) sorted.push_back(object);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& x, const auto& y) { return x->id < y->id; });
  return sorted;
}

/// Drops the entries whose objects are gone, so that the map holds no more than the objects that
/// still exist.
template <typename T>
void Prune(std::unordered_map<uint64_t, std::weak_ptr<T>>& map) {
  // Erasing returns the iterator after the erased entry, so the step forward is taken only when
  // the entry stays; doing both would skip an entry or run past the end.
  for (auto it = map.begin(); it != map.end();) it = it->second.expired() ? map.erase(it) : ++it;
}

// ---- Values shared by the kinds ----

bool IsKnown(MaterialType type) {
  // An enum read from bytes can hold a number that is none of its enumerators, so the record
  // checks compare against the named ones. A new material type must be added here, or snapshots
  // that use it are refused.
  return type == MaterialType::Fluid || type == MaterialType::Elastic ||
         type == MaterialType::Snow || type == MaterialType::Sand;
}
bool IsKnown(Mobility mobility) {
  return mobility == Mobility::Static || mobility == Mobility::Dynamic ||
         mobility == Mobility::Kinematic;
}
bool IsKnown(CollisionType type) {
  return type == CollisionType::Sticky || type == CollisionType::Sliding ||
         type == CollisionType::Separate;
}

// The type is tested first, so that MaterialProblem is only asked about a material whose type is
// one of the known ones.
std::string MaterialRecordProblem(const Material& m, const WorldConfig& config) {
  if (!IsKnown(m.type)) return "its material type is unknown";
  return MaterialProblem(m, config);
}

std::string KinematicsRecordProblem(const Kinematics& k) {
  if (!IsKnown(k.mobility)) return "its mobility is unknown";
  return KinematicsProblem(k);
}

std::string ShapeProblem(const Shape& shape) {
  // A comparison with NaN is false, so this one test turns away NaN as well as values beyond the
  // limit on either side.
  const auto carried = [](float v) { return std::abs(v) <= kMaxCoordinate; };
  switch (shape.shape_type) {
    case ShapeType::Box: {
      const glm::vec2 h = static_cast<const BoxShape&>(shape).half_extent;
      return carried(h.x) && carried(h.y) ? "" : "its box is not finite";
    }
    case ShapeType::Circle:
      return carried(static_cast<const CircleShape&>(shape).radius) ? ""
                                                                    : "its circle is not finite";
    case ShapeType::Ellipse: {
      const auto& e = static_cast<const EllipseShape&>(shape);
      return carried(e.radius_a) && carried(e.radius_b) ? "" : "its ellipse is not finite";
    }
    case ShapeType::Capsule: {
      const auto& c = static_cast<const CapsuleShape&>(shape);
      return carried(c.rect_half_length) && carried(c.cap_radius) ? ""
                                                                   : "its capsule is not finite";
    }
    case ShapeType::Polygon:
      // Only whether PointsProblem found something matters here; its own text is replaced by one
      // that names the polygon.
      return PointsProblem(static_cast<const PolygonShape&>(shape).vertices).empty()
                 ? ""
                 : "its polygon is not finite";
  }
  return "its shape type is unknown";
}

// Saves or loads an optional shape, depending on the archive type: a presence flag, the type
// number, then the dimensions of that type. One function serves both directions, so the layout
// written and the layout read cannot drift apart. A new shape type needs a case in both switches
// here and one in ShapeProblem.
template <typename A>
void VisitShape(A& a, std::unique_ptr<Shape>& shape) {
  bool present = shape != nullptr;
  a.Bool(present);
  // After a failed read the flag means nothing, so the function stops before acting on it.
  if (!a.Ok()) return;
  if (!present) {
    if (A::kReading) shape.reset();
    return;
  }
  // The -1 stands in when a reader starts without a shape; Field then replaces it with the saved
  // number. A writer gets here only with a shape, so it writes the real type.
  int32_t type = shape ? static_cast<int32_t>(shape->shape_type) : -1;
  a.Field(type);
  if (A::kReading) {
    // The object is created anew in the class the number names, even if a shape was there before,
    // because the casts in the next switch rely on shape_type and the class agreeing.
    switch (static_cast<ShapeType>(type)) {
      case ShapeType::Box: shape = std::make_unique<BoxShape>(); break;
      case ShapeType::Circle: shape = std::make_unique<CircleShape>(); break;
      case ShapeType::Ellipse: shape = std::make_unique<EllipseShape>(); break;
      case ShapeType::Capsule: shape = std::make_unique<CapsuleShape>(); break;
      case ShapeType::Polygon: shape = std::make_unique<PolygonShape>(); break;
      // Returning here matters: the shape is null now, and the switch below dereferences it.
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

// Gives a shape as the bytes a snapshot would hold, so that two shapes can be compared by type and
// dimensions in one step. The const_cast is needed because VisitShape takes a reference it can
// replace when reading; with a Writer the branches that replace the pointer do not run.
std::vector<uint8_t> ShapeBytes(const std::unique_ptr<Shape>& shape) {
  std::vector<uint8_t> bytes;
  Writer w(bytes);
  VisitShape(w, const_cast<std::unique_ptr<Shape>&>(shape));
  return bytes;
}

/// The object to restore a record into: with `same_world` the object saved under its serial (a
/// new one with that serial when none is held any more); otherwise this world's object of the same
/// kind and id, else a new one with a serial of its own.
template <typename T, typename Make>
std::shared_ptr<T> Match(uint64_t serial, int32_t id, bool same_world,
                         std::unordered_map<uint64_t, std::weak_ptr<T>>& saved,
                         const std::unordered_map<int32_t, std::shared_ptr<T>>& live, Make make) {
  std::shared_ptr<T> object;
  // With same_world the live map is not consulted, since an id may have passed to another object
  // after the save. For example, if serial 5 had id 0, was removed, and serial 9 then took id 0,
  // the record of serial 5 must not overwrite serial 9.
  if (same_world) {
    const auto found = saved.find(serial);
    // lock() gives null when the last owner has let go of the object, which leads to the creation
    // below just as a missing entry does.
    if (found != saved.end()) object = found->second.lock();
  } else {
    const auto found = live.find(id);
    if (found != live.end()) object = found->second;
  }
  if (!object) {
    object = make();
    // The new object takes the saved serial, so restoring the same snapshot again finds this
    // object instead of making another. For another world's snapshot the saved serial is ignored,
    // as it could belong to a different object here.
    if (same_world) object->serial = serial;
  }
  // The entry is set for reused and new objects alike; the map holds weak pointers, so it does not
  // keep them alive.
  saved[object->serial] = object;
  return object;
}

// ---- Bodies ----

template <typename A>
void VisitBody(A& a, Body& b) {
  // The order of these calls is the layout of a body in the snapshot, for writing and reading
  // both. A field added here must also be copied in CopyBody, or it is read and then lost, and
  // checked in BodyProblem if it has a limited range.
  a.Field(b.serial);
  a.Field(b.id);
  a.Field(b.tag);
  a.Bool(b.is_initialized);
  a.Field(b.material);
  a.Field(b.kinematics);
  VisitShape(a, b.shape);
  a.Bool(b.has_pending_linear_impulse);
  a.Bool(b.has_pending_angular_impulse);
  a.Field(b.delta_linear_velocity);
  a.Field(b.delta_angular_velocity);
  a.Bool(b.has_pending_material);
  a.Field(b.pending_material);
  a.Bool(b.has_pending_mobility);
  a.Field(b.pending_mobility);
  a.Bool(b.has_pending_tag);
  a.Field(b.pending_tag);
  a.Field(b.particle_count);
  a.Bool(b.is_mesh);
  a.Field(b.creation_scale);
  a.Bool(b.is_custom);
  a.Vector(b.custom_positions);
  a.Vector(b.mesh_indices);
  a.Field(b.device_row);
}

std::string BodyProblem(const Body& b, bool pending, const WorldConfig& config) {
  // Row B - 1 is the compaction's, so ids run from 0 to B - 2.
  if (b.id < 0 || b.id >= config.max_n_bodies - 1) return "its id names no body row";
  // Exactly one of the two flags must be set: a pending body is not initialized yet, and an added
  // one is. Equal flags contradict each other.
  if (b.is_initialized == pending) return "it is pending and added at once, or neither";
  std::string problem = MaterialRecordProblem(b.material, config);
  if (problem.empty()) problem = KinematicsRecordProblem(b.kinematics);
  // The pending material counts only while its flag is set, so a leftover value without the flag
  // is no reason to refuse the body. The pending mobility is treated the same way.
  if (problem.empty() && b.has_pending_material) {
    problem = MaterialRecordProblem(b.pending_material, config);
  }
  if (!problem.empty()) return problem;
  if (b.has_pending_mobility && !IsKnown(b.pending_mobility)) return "its new mobility is unknown";
  if (!IsCarriedSpeed(b.delta_linear_velocity) || !IsCarriedSpeed(b.delta_angular_velocity)) {
    return "its pending impulse is not finite or above 1e10 per second";
  }
  // A body is made either from a shape or from points. With is_custom true the shape must be null,
  // and with it false there must be one; the two sides being equal means both or neither.
  if (b.is_custom == (b.shape != nullptr)) return "it has both a shape and points, or neither";
  if (b.shape) problem = ShapeProblem(*b.shape);
  if (!problem.empty()) return problem;
  problem = PointsProblem(b.custom_positions);
  if (!problem.empty()) return problem;
  if (b.is_mesh && !b.is_custom) return "it is a mesh without points";
  // Indices come in threes and must name existing points: with 4 points, the six indices 0 1 2 0 2
  // 3 pass as two triangles, while an index of 4 or -1 is refused. An empty list passes.
  const int64_t points = static_cast<int64_t>(b.custom_positions.size());
  if (b.mesh_indices.size() % 3 != 0 ||
      !std::all_of(b.mesh_indices.begin(), b.mesh_indices.end(),
                   [&](int i) { return 0 <= i && i < points; })) {
    return "a triangle of it names no point";
  }
  if (b.particle_count < 0 || b.particle_count > config.max_n_particles) {
    return "its particle count is outside the particle capacity";
  }
  const BodyDeviceRow& r = b.device_row;
  // The device row keeps the material type as a plain number and the mesh flag as 0 or 1, so both
  // are checked for range apart from the body's own fields.
  if (!IsKnown(static_cast<MaterialType>(r.material)) || !std::isfinite(r.p_mass) ||
      !std::isfinite(r.p_vol) || !std::isfinite(r.E) || !std::isfinite(r.nu) ||
      (r.is_mesh != 0 && r.is_mesh != 1)) {
    return "its device row holds an unknown or infinite value";
  }
  return {};
}

void WriteBodies(Writer& a, WorldState& w) {
  // Added bodies come first, ordered by id, then the pending ones in the order they were queued.
  // The position tells them apart: with 3 added and 2 pending, indices 0 to 2 are written as added
  // and 3 and 4 as pending.
  std::vector<std::shared_ptr<Body>> all = ById<Body>(w.bodies);
  const size_t added = all.size();
  all.insert(all.end(), w.pending_bodies.begin(), w.pending_bodies.end());
  a.Field(static_cast<uint64_t>(all.size()));
  for (size_t i = 0; i < all.size(); ++i) {
    bool pending = i >= added;
    a.Bool(pending);
    VisitBody(a, *all[i]);
    // Remembers the object by serial, so that a later restore into this same world fills the very
    // object that handles hold, even if the world has dropped it meanwhile.
    w.snapshot_objects.bodies[all[i]->serial] = all[i];
  }
}

void ReadBodies(Reader& a, std::vector<ObjectRecords::BodyRecord>& records) {
  uint64_t count = 0;
  a.Field(count);
  // The count comes from the data, so nothing is reserved by it, and the loop ends at the first
  // failed read. A record left half filled by that is of no consequence, because ReadObjects then
  // returns false.
  for (uint64_t i = 0; a.Ok() && i < count; ++i) {
    ObjectRecords::BodyRecord record{WorldImpl::MakeBody(), false};
    a.Bool(record.pending);
    VisitBody(a, *record.values);
    records.push_back(std::move(record));
  }
}

// Copies the saved state into the world's body. The serial is left out because Match has settled
// it, and the world link because RestoreBodies sets it. The shape and the point lists are moved,
// so a record can be applied only once.
void CopyBody(Body& to, Body& from) {
  to.id = from.id;
  to.tag = from.tag;
  to.is_initialized = from.is_initialized;
  to.material = from.material;
  to.kinematics = from.kinematics;
  to.shape = std::move(from.shape);
  to.has_pending_linear_impulse = from.has_pending_linear_impulse;
  to.has_pending_angular_impulse = from.has_pending_angular_impulse;
  to.delta_linear_velocity = from.delta_linear_velocity;
  to.delta_angular_velocity = from.delta_angular_velocity;
  to.has_pending_material = from.has_pending_material;
  to.pending_material = from.pending_material;
  to.has_pending_mobility = from.has_pending_mobility;
  to.pending_mobility = from.pending_mobility;
  to.has_pending_tag = from.has_pending_tag;
  to.pending_tag = from.pending_tag;
  to.particle_count = from.particle_count;
  to.is_mesh = from.is_mesh;
  to.creation_scale = from.creation_scale;
  to.is_custom = from.is_custom;
  to.custom_positions = std::move(from.custom_positions);
  to.mesh_indices = std::move(from.mesh_indices);
  to.device_row = from.device_row;
}

void RestoreBodies(WorldState& w, std::vector<ObjectRecords::BodyRecord>& records,
                   bool same_world) {
  // A copy of the world's bodies, added and pending, which Match searches and the loop at the end
  // goes through. It also keeps them alive until those not restored have been detached.
  std::unordered_map<int32_t, std::shared_ptr<Body>> old = w.bodies;
  for (const auto& body : w.pending_bodies) old.emplace(body->id, body);
  std::unordered_map<int32_t, std::shared_ptr<Body>> bodies;
  std::vector<std::shared_ptr<Body>> pending;
  // Kept bodies are told by address, not by id: a body whose id appears in the records may still
  // be a different object from the one restored, and then it has to be detached.
  std::unordered_set<Body*> kept;
  for (ObjectRecords::BodyRecord& record : records) {
    std::shared_ptr<Body> body =
        Match(record.values->serial, record.values->id, same_world, w.snapshot_objects.bodies, old,
              &WorldImpl::MakeBody);
    CopyBody(*body, *record.values);
    ReleaseDeviceArrays(*body);  // a pending body is staged afresh by the next step
    body->world_link = w.link;
    kept.insert(body.get());
    if (record.pending) {
      pending.push_back(body);
    } else {
      bodies[body->id] = body;
    }
  }
  for (const auto& [id, body] : old) {
    if (!kept.count(body.get())) Detach(*body);
  }
  w.bodies = std::move(bodies);
  w.pending_bodies = std::move(pending);
  // Runs after the new map is in place, since the rows are counted from the bodies passed here.
  // Pending bodies are not part of that map.
  BodyRows(w).Recount(w.bodies, w.config);
}

// ---- Emitters ----

/// An emitter and the ids of the bodies it emitted (the bodies themselves are saved as bodies).
template <typename A>
void VisitEmitter(A& a, BodyEmitter& e, std::vector<int32_t>& emitted) {
  // When writing, `emitted` is filled here from the emitter; when reading, it receives the saved
  // ids, which RestoreEmitters turns back into pointers once the bodies exist.
  a.Field(e.serial);
  a.Bool(e.has_parameters);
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
  // The pairs go through a sorted list, so that equal lifetimes give equal bytes whatever order
  // their container yields them in. When reading, Vector replaces this list and the container is
  // rebuilt from it.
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

std::string EmitterProblem(const ObjectRecords::EmitterRecord& record,
                           const std::unordered_set<int32_t>& body_ids,
                           const WorldConfig& config) {
  const BodyEmitter& e = *record.values;
  // An emitter without parameters may hold any material, kinematics and shape, as they are not in
  // use yet. Its points, triangles and emitted ids are checked either way. A missing shape is
  // accepted.
  if (e.has_parameters) {
    std::string problem = MaterialRecordProblem(e.material, config);
    if (problem.empty()) problem = KinematicsRecordProblem(e.kinematics);
    if (problem.empty() && e.shape) problem = ShapeProblem(*e.shape);
    if (!problem.empty()) return problem;
  }
  const std::string points_problem = PointsProblem(e.positions);
  if (!points_problem.empty()) return points_problem;
  const int64_t points = static_cast<int64_t>(e.positions.size());
  if (e.indices.size() % 3 != 0 || !std::all_of(e.indices.begin(), e.indices.end(), [&](int i) {
        return 0 <= i && i < points;
      })) {
    return "a triangle of it names no point";
  }
  // The set holds the ids of added and pending bodies alike, so an emitted body that is still
  // waiting for its step is accepted.
  for (int32_t id : record.emitted) {
    if (!body_ids.count(id)) return "it names an emitted body the snapshot lacks";
  }
  return {};
}

void WriteEmitters(Writer& a, WorldState& w) {
  // Emitters are written in list order, not sorted, because the place in the list is what
  // identifies one when the snapshot goes to another world.
  a.Field(static_cast<uint64_t>(w.body_emitters.size()));
  for (const std::shared_ptr<BodyEmitter>& emitter : w.body_emitters) {
    std::vector<int32_t> emitted;
    VisitEmitter(a, *emitter, emitted);
    w.snapshot_objects.emitters[emitter->serial] = emitter;
  }
}

void ReadEmitters(Reader& a, std::vector<ObjectRecords::EmitterRecord>& records) {
  uint64_t count = 0;
  a.Field(count);
  for (uint64_t i = 0; a.Ok() && i < count; ++i) {
    ObjectRecords::EmitterRecord record;
    // This emitter only carries the values read, so it gets no world link; RestoreEmitters links
    // the one that joins the world.
    record.values = std::make_unique<BodyEmitter>(nullptr);
    VisitEmitter(a, *record.values, record.emitted);
    records.push_back(std::move(record));
  }
}

void RestoreEmitters(WorldState& w, std::vector<ObjectRecords::EmitterRecord>& records,
                     bool same_world) {
  // Emitters have no ids: one of another world's snapshot takes this world's emitter at its place.
  std::unordered_map<int32_t, std::shared_ptr<BodyEmitter>> by_place;
  for (size_t i = 0; i < w.body_emitters.size(); ++i) {
    by_place[static_cast<int32_t>(i)] = w.body_emitters[i];
  }
  std::vector<std::shared_ptr<BodyEmitter>> emitters;
  for (ObjectRecords::EmitterRecord& record : records) {
    BodyEmitter& values = *record.values;
    // The number of emitters restored so far is the place of this record, since each pass appends
    // exactly one.
    std::shared_ptr<BodyEmitter> emitter =
        Match(values.serial, static_cast<int32_t>(emitters.size()), same_world,
              w.snapshot_objects.emitters, by_place,
              [&] { return std::make_shared<BodyEmitter>(w.link); });
    // The fields are copied one by one, so a field added to VisitEmitter needs a line here too.
    // The serial is left to Match.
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
    // The old pointers may lead to bodies the restore has just detached, so the map is built again
    // from the ids. Added bodies are searched first, then the pending list; this needs
    // RestoreBodies to have run already.
    emitter->emitted_bodies.clear();
    for (int32_t id : record.emitted) {
      const auto found = w.bodies.find(id);
      if (found != w.bodies.end()) {
        emitter->emitted_bodies[id] = found->second;
        continue;
      }
      for (const auto& body : w.pending_bodies) {
        if (body->id == id) emitter->emitted_bodies[id] = body;
      }
    }
    emitter->world_link = w.link;
    emitters.push_back(emitter);
  }
  // Runs while the old list is still in place, and detaches those emitters that no record took
  // over.
  for (const auto& emitter : w.body_emitters) {
    if (std::find(emitters.begin(), emitters.end(), emitter) == emitters.end()) Detach(*emitter);
  }
  w.body_emitters = std::move(emitters);
}

// ---- Colliders and triggers ----

template <typename A>
void VisitSpatial(A& a, SpatialBody& s) {
  // The part that colliders and triggers share. Their triangles are not saved; CopySpatial decides
  // whether the ones an object has can stay.
  a.Field(s.serial);
  VisitShape(a, s.shape);
  a.Field(s.kinematics);
  a.Bool(s.has_new_position);
  a.Field(s.new_position);
  a.Bool(s.has_new_rotation);
  a.Field(s.new_rotation);
}

std::string SpatialProblem(const SpatialBody& s) {
  // Unlike a body or an emitter, a collider or trigger cannot go without a shape.
  if (!s.shape) return "it has no shape";
  std::string problem = ShapeProblem(*s.shape);
  if (problem.empty()) problem = KinematicsRecordProblem(s.kinematics);
  // The new pose is checked even when its flags are not set, so no NaN or infinity enters the
  // object with it.
  if (problem.empty() && (!IsFinite(s.new_position) || !std::isfinite(s.new_rotation))) {
    problem = "its new pose is not finite";
  }
  return problem;
}

/// Restores the pose and shape; an object whose shape changed drops its triangles, which are of
/// the old shape.
template <typename T>
void CopySpatial(T& object, T& values) {
  // Compares type and dimensions, not pointers, since a shape read from a snapshot is a separate
  // object. A box of half extent (1, 1) restored over an equal box keeps its shape and triangles;
  // restored over (1, 2) it replaces both.
  if (ShapeBytes(object.shape) != ShapeBytes(values.shape)) {
    object.shape = std::move(values.shape);
    object.mesh_vertices = ti::NdArray<float>();
    object.mesh_indices = ti::NdArray<int>();
  }
  object.kinematics = values.kinematics;
  object.has_new_position = values.has_new_position;
  object.new_position = values.new_position;
  object.has_new_rotation = values.has_new_rotation;
  object.new_rotation = values.new_rotation;
}

template <typename A>
void VisitCollider(A& a, Collider& c) {
  // The collider's own fields come before the shared ones. RestoreColliders copies id, is_added
  // and collision_parameter itself and leaves the rest to CopySpatial.
  a.Field(c.id);
  a.Bool(c.is_added);
  a.Field(c.collision_parameter);
  VisitSpatial(a, c);
}

std::string ColliderProblem(const Collider& c, const WorldState& w) {
  // Ids are handed out in rising order, so with next_collider_id at 4 only 0 to 3 are valid. The
  // counter is that of the state passed in, which ObjectsProblem takes from `scratch`, not from
  // the live world.
  if (c.id < 0 || c.id >= w.next_collider_id) return "its id was never handed out";
  if (!IsKnown(c.collision_parameter.type)) return "its collision type is unknown";
  std::string problem = CollisionParameterProblem(c.collision_parameter);
  if (problem.empty()) problem = SpatialProblem(c);
  return problem;
}

void WriteColliders(Writer& a, WorldState& w) {
  const std::vector<std::shared_ptr<Collider>> moving = ById<Collider>(w.colliders);
  const std::vector<std::shared_ptr<Collider>> fixed = ById<Collider>(w.no_semantics_colliders);
  // Both collider maps share one section and one count; the flag before each record says which map
  // it belongs to.
  a.Field(static_cast<uint64_t>(moving.size() + fixed.size()));
  for (const auto* list : {&moving, &fixed}) {
    for (const std::shared_ptr<Collider>& collider : *list) {
      bool semantics = list == &moving;
      a.Bool(semantics);
      VisitCollider(a, *collider);
      w.snapshot_objects.colliders[collider->serial] = collider;
    }
  }
}

// The constructor asks for kinematics, a shape and a parameter, so default ones are passed.
// Reading replaces the box, or resets it when the record has no shape, so SpatialProblem still
// notices a missing one.
std::unique_ptr<Collider> BlankCollider() {
  return std::make_unique<Collider>(Kinematics{}, BoxShape{}, CollisionParameter{});
}

void ReadColliders(Reader& a, std::vector<ObjectRecords::ColliderRecord>& records) {
  uint64_t count = 0;
  a.Field(count);
  for (uint64_t i = 0; a.Ok() && i < count; ++i) {
    ObjectRecords::ColliderRecord record{BlankCollider(), true};
    a.Bool(record.semantics);
    VisitCollider(a, *record.values);
    records.push_back(std::move(record));
  }
}

void RestoreColliders(WorldState& w, std::vector<ObjectRecords::ColliderRecord>& records,
                      bool same_world) {
  // Both maps are searched together, so a collider that has changed from one map to the other
  // since the save is still found by id.
  std::unordered_map<int32_t, std::shared_ptr<Collider>> old = w.colliders;
  old.insert(w.no_semantics_colliders.begin(), w.no_semantics_colliders.end());
  // Built from nothing rather than edited in place, so a collider ends up only in the map its
  // record names and does not linger in the other.
  std::unordered_map<int32_t, std::shared_ptr<Collider>> moving, fixed;
  std::unordered_set<Collider*> kept;
  for (ObjectRecords::ColliderRecord& record : records) {
    Collider& values = *record.values;
    std::shared_ptr<Collider> collider =
        Match(values.serial, values.id, same_world, w.snapshot_objects.colliders, old,
              [] { return std::shared_ptr<Collider>(BlankCollider()); });
    CopySpatial(*collider, values);
    collider->id = values.id;
    collider->is_added = values.is_added;
    collider->collision_parameter = values.collision_parameter;
    collider->world_link = w.link;
    kept.insert(collider.get());
    (record.semantics ? moving : fixed)[collider->id] = collider;
  }
  for (const auto& [id, collider] : old) {
    if (!kept.count(collider.get())) Detach(*collider);
  }
  w.colliders = std::move(moving);
  w.no_semantics_colliders = std::move(fixed);
}

template <typename A>
void VisitTrigger(A& a, Trigger& t) {
  a.Field(t.id);
  a.Bool(t.is_added);
  VisitSpatial(a, t);
}

std::string TriggerProblem(const Trigger& t, const WorldConfig& config) {
  // Trigger ids index the trigger list; 0 is never handed out.
  if (t.id < 1 || t.id >= config.max_n_triggers) return "its id names no trigger row";
  return SpatialProblem(t);
}

void WriteTriggers(Writer& a, WorldState& w) {
  const std::vector<std::shared_ptr<Trigger>> all = ById<Trigger>(w.triggers);
  a.Field(static_cast<uint64_t>(all.size()));
  for (const std::shared_ptr<Trigger>& trigger : all) {
    VisitTrigger(a, *trigger);
    w.snapshot_objects.triggers[trigger->serial] = trigger;
  }
}

std::unique_ptr<Trigger> BlankTrigger() {
  return std::make_unique<Trigger>(Kinematics{}, BoxShape{});
}

void ReadTriggers(Reader& a, std::vector<std::unique_ptr<Trigger>>& records) {
  uint64_t count = 0;
  a.Field(count);
  for (uint64_t i = 0; a.Ok() && i < count; ++i) {
    records.push_back(BlankTrigger());
    VisitTrigger(a, *records.back());
  }
}

void RestoreTriggers(WorldState& w, std::vector<std::unique_ptr<Trigger>>& records,
                     bool same_world) {
  // The new map is built aside because w.triggers is still needed as it was: Match searches it for
  // each record, and the loop after that detaches the triggers no record took.
  std::unordered_map<int32_t, std::shared_ptr<Trigger>> triggers;
  std::unordered_set<Trigger*> kept;
  for (std::unique_ptr<Trigger>& values : records) {
    std::shared_ptr<Trigger> trigger =
        Match(values->serial, values->id, same_world, w.snapshot_objects.triggers, w.triggers,
              [] { return std::shared_ptr<Trigger>(BlankTrigger()); });
    CopySpatial(*trigger, *values);
    trigger->id = values->id;
    trigger->is_added = values->is_added;
    trigger->world_link = w.link;
    kept.insert(trigger.get());
    triggers[trigger->id] = trigger;
  }
  for (const auto& [id, trigger] : w.triggers) {
    if (!kept.count(trigger.get())) Detach(*trigger);
  }
  w.triggers = std::move(triggers);
}

/// Why the ids of one kind are not unique, or empty.
template <typename Records, typename Id>
std::string RepeatedId(const Records& records, Id id_of, const char* kind) {
  std::unordered_set<int64_t> seen;
  for (const auto& record : records) {
    // insert reports false when the value is already in the set, so ids 3, 5, 3 fail at the third
    // record. Repeats must be refused before a restore, where the later object would replace the
    // earlier one in the map.
    if (!seen.insert(id_of(record)).second) return std::string("two ") + kind + " share an id";
  }
  return {};
}

}  // namespace

void WriteObjects(Writer& a, WorldState& w) {
  // Entries of vanished objects are cleared before the writes below add the current ones;
  // otherwise the maps would grow with every snapshot taken.
  Prune(w.snapshot_objects.bodies);
  Prune(w.snapshot_objects.colliders);
  Prune(w.snapshot_objects.triggers);
  Prune(w.snapshot_objects.emitters);
  size_t section = a.Begin(Tag("BODY"));
  WriteBodies(a, w);
  a.End(section);
  section = a.Begin(Tag("EMIT"));
  WriteEmitters(a, w);
  a.End(section);
  section = a.Begin(Tag("COLL"));
  WriteColliders(a, w);
  a.End(section);
  section = a.Begin(Tag("TRIG"));
  WriteTriggers(a, w);
  a.End(section);
}

// Reads the four sections into `records` and leaves the world alone. A false result can leave the
// records partly filled, so they must not be used then.
bool ReadObjects(Reader& a, ObjectRecords& records) {
  Reader body = a.Section(Tag("BODY"));
  ReadBodies(body, records.bodies);
  Reader emit = a.Section(Tag("EMIT"));
  ReadEmitters(emit, records.emitters);
  Reader coll = a.Section(Tag("COLL"));
  ReadColliders(coll, records.colliders);
  Reader trig = a.Section(Tag("TRIG"));
  ReadTriggers(trig, records.triggers);
  for (Reader* r : {&body, &emit, &coll, &trig}) {
    // A section must be used up exactly: bytes left over mean that its layout is not the one read
    // here, even if no single read failed.
    if (!r->Ok() || !r->AtEnd()) return false;
  }
  return true;
}

// Returns the first problem found, in words that name the object, such as "body 3: it is a mesh
// without points". Bodies are checked first because the emitter check needs their ids.
std::string ObjectsProblem(const ObjectRecords& records, const WorldState& scratch) {
  const WorldConfig& config = scratch.config;
  const auto named = [](const char* kind, int64_t id, const std::string& problem) {
    return std::string(kind) + " " + std::to_string(id) + ": " + problem;
  };
  std::string problem = RepeatedId(
      records.bodies, [](const auto& r) { return r.values->id; }, "bodies");
  if (!problem.empty()) return problem;
  std::unordered_set<int32_t> body_ids;
  int32_t added = 0;
  for (const auto& record : records.bodies) {
    problem = BodyProblem(*record.values, record.pending, config);
    if (!problem.empty()) return named("body", record.values->id, problem);
    body_ids.insert(record.values->id);
    // Only bodies already added count towards world_cur_n_bodies: with 3 added and 2 pending the
    // saved counter must be 3.
    added += record.pending ? 0 : 1;
  }
  if (added != scratch.world_cur_n_bodies) return "the body count is not the number of bodies";
  // Emitters have no id to report, so the message gives their place in the list, starting at 0.
  for (size_t i = 0; i < records.emitters.size(); ++i) {
    problem = EmitterProblem(records.emitters[i], body_ids, config);
    if (!problem.empty()) return named("emitter", static_cast<int64_t>(i), problem);
  }
  // Ids must be unique across both collider maps, as the records of both are in this one list.
  problem = RepeatedId(
      records.colliders, [](const auto& r) { return r.values->id; }, "colliders");
  if (!problem.empty()) return problem;
  for (const auto& record : records.colliders) {
    problem = ColliderProblem(*record.values, scratch);
    if (!problem.empty()) return named("collider", record.values->id, problem);
  }
  problem = RepeatedId(
      records.triggers, [](const auto& t) { return t->id; }, "triggers");
  if (!problem.empty()) return problem;
  for (const auto& trigger : records.triggers) {
    problem = TriggerProblem(*trigger, config);
    if (!problem.empty()) return named("trigger", trigger->id, problem);
  }
  if (static_cast<int64_t>(records.triggers.size()) != scratch.trigger_count) {
    return "the trigger count is not the number of triggers";
  }
  return {};
}

// Expects records that passed ObjectsProblem and uses them up, since shapes and lists are moved
// out. Bodies must come before emitters, which look up their emitted bodies in the restored world.
void RestoreObjects(WorldState& w, ObjectRecords& records, bool same_world) {
  RestoreBodies(w, records.bodies, same_world);
  RestoreEmitters(w, records.emitters, same_world);
  RestoreColliders(w, records.colliders, same_world);
  RestoreTriggers(w, records.triggers, same_world);
}

}  // namespace plumo::snapshot
