#pragma once

// The sections of a world snapshot by owner: the device arrays (snapshot_arrays.cpp) and the
// objects (snapshot_objects.cpp). Each owner writes its section, reads it into records without
// touching the world, says what is wrong with the records (as the setters and creation calls
// would), and applies them. world_snapshot.cpp runs them in that order.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/device_array_table.hpp"
#include "world/snapshot_format.hpp"
#include "world/world_state.hpp"

namespace plumo::snapshot {

// ---- Device arrays ----

/// The bytes of each saved array of a configuration, as read from a snapshot.
struct ArrayRecords {
  struct Saved {
    const DeviceArrayEntry* entry = nullptr;
    std::vector<uint32_t> words;  ///< the saved rows, unpacked
  };
  std::vector<Saved> arrays;
};

void WriteArrays(Writer& a, WorldState& w);
/// False when the section does not parse or does not fit the arrays of `own` and the counters of
/// `scratch`.
bool ReadArrays(Reader& a, const WorldState& own, const WorldState& scratch,
                ArrayRecords& records);
/// Why the arrays cannot be taken by a world in the state `scratch`, or empty.
std::string ArraysProblem(const ArrayRecords& records, const WorldState& scratch);
/// Uploads the arrays (rows past the live ones cleared) and waits for the device.
void RestoreArrays(WorldState& w, const ArrayRecords& records);

// ---- Objects ----

struct ObjectRecords {
  struct BodyRecord {
    std::shared_ptr<Body> values;
    bool pending = false;
  };
  struct EmitterRecord {
    std::unique_ptr<BodyEmitter> values;
    std::vector<int32_t> emitted;
  };
  struct ColliderRecord {
    std::unique_ptr<Collider> values;
    bool semantics = true;
  };
  std::vector<BodyRecord> bodies;
  std::vector<EmitterRecord> emitters;
  std::vector<ColliderRecord> colliders;
  std::vector<std::unique_ptr<Trigger>> triggers;
};

/// Writes the objects and remembers them by serial for later restores.
void WriteObjects(Writer& a, WorldState& w);
bool ReadObjects(Reader& a, ObjectRecords& records);
/// Why the objects cannot be taken by a world in the state `scratch` (ids, materials, poses,
/// shapes and parameters as the creation calls check them), or empty.
std::string ObjectsProblem(const ObjectRecords& records, const WorldState& scratch);
/// Makes the world's objects those of the records. With `same_world` an object is matched by
/// serial only: the object saved (the one its handles hold), else a new one with its serial; any
/// other object is let go of. A snapshot of another world is matched by kind and id instead.
void RestoreObjects(WorldState& w, ObjectRecords& records, bool same_world);

}  // namespace plumo::snapshot
