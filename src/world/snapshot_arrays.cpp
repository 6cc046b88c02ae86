// The device arrays of a snapshot: the live rows of the particle, element and constraint arrays
// and the body rows ever handed out, the grids and the trigger list run-length packed, the rest
// whole; and what a restore checks in them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "device/device_array.hpp"
#include "world/snapshot_sections.hpp"

namespace plumo::snapshot {

namespace {

/// Arrays that hold nothing a later step reads, or nothing a restore cannot recompute: staging
/// copies and sort scratch written before they are read, debug outputs, the units computed at
/// every frame, the order-free sums (all zero between frames), the grids of a substep (the next
/// substep clears them, and a restore makes it clear all of them), and the collider distances,
/// which a restore recomputes from the collider counts.
const std::vector<std::string_view>& LeftOut() {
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
      "particle_index_dst",
      "body_first_row",
      "particle_box",
      "grid_collider_sdf_grad_line_fine",
      "outline_lines",
      "line_count",
      "constraint_lines",
      "grid_v",
      "grid_m",
      "grid_v_next",
      "grid_m_next",
      "grid_v_int",
      "grid_m_int",
      "grid_trigger_state",
      "grid_collider_sdf_fine",
      "grid_collider_sdf_grad_fine",
      "particle_force_fixed",
      "particle_force_exponent",
      "fixed_point_scales",
  };
  return names;
}

std::vector<const DeviceArrayEntry*> SavedArrays(const WorldConfig& config) {
  std::vector<const DeviceArrayEntry*> saved;
  for (const DeviceArrayEntry& entry : DeviceArrayTable()) {
    if (IsArrayEnabled(entry, config) && !LeftOutOfSnapshots(entry.name)) saved.push_back(&entry);
  }
  return saved;
}

size_t WordsPerRow(const DeviceArrayEntry& entry) {
  size_t words = 1;
  for (uint32_t n : entry.elem_shape) words *= n;
  return words;
}

bool Packed(const DeviceArrayEntry& entry) {
  return entry.rows == ArrayRows::Grid || entry.rows == ArrayRows::FineGrid ||
         entry.rows == ArrayRows::Triggers;
}

size_t WordCount(const DeviceArrayEntry& entry, const WorldState& w) {
  if (ArrayDescriptor(entry, w).memory == TI_NULL_HANDLE) return 0;
  WorldState& owner = const_cast<WorldState&>(w);  // the table's accessors take a mutable state
  return entry.f32 ? entry.f32(owner).scalar_count() : entry.i32(owner).scalar_count();
}

/// The words a snapshot holds of the array of `arrays`: the rows that hold live data by the
/// counters of `w`, or all of them.
size_t SavedWords(const DeviceArrayEntry& entry, const WorldState& arrays, const WorldState& w) {
  const size_t all = WordCount(entry, arrays);
  int32_t live = -1;
  if (entry.rows == ArrayRows::Particles) live = w.world_cur_n_particles;
  if (entry.rows == ArrayRows::Elements) live = w.world_cur_n_elements;
  if (entry.rows == ArrayRows::Bodies) live = w.body_ids.next;  // rows never handed out are unused
  if (entry.rows == ArrayRows::Constraints) {
    live = std::string_view(entry.name) == "pulley_constraint_buffer"
               ? w.constraints.world_cur_n_pulley_constraints
               : w.constraints.world_cur_n_distance_constraints;
  }
  if (live < 0) return all;
  return std::min(all, static_cast<size_t>(live) * WordsPerRow(entry));
}

/// Queues a device copy of the first `words` scalars of `from` into `to`.
template <typename T>
void CopyFirst(const ti::NdArray<T>& from, const ti::NdArray<T>& to, size_t words,
               const ti::Runtime& runtime) {
  const TiMemorySlice source{from.ndarray().memory, 0, words * sizeof(T)};
  const TiMemorySlice destination{to.ndarray().memory, 0, words * sizeof(T)};
  ti_copy_memory_device_to_device(runtime.runtime(), &destination, &source);
}

/// A host-visible copy of the saved words of an array, queued; read once the device is waited
/// for. Only the saved words are staged.
struct Staged {
  const DeviceArrayEntry* entry;
  size_t words;
  ti::NdArray<float> f32;
  ti::NdArray<int> i32;
};

template <typename T>
ti::NdArray<T> StageFirst(const ti::NdArray<T>& array, size_t words, const ti::Runtime& runtime) {
  ti::NdArray<T> staging = AllocateArray<T>(runtime, {static_cast<uint32_t>(words)}, {}, true);
  CopyFirst(array, staging, words, runtime);
  return staging;
}

template <typename T>
std::vector<uint32_t> WordsOf(const ti::NdArray<T>& staging, size_t words) {
  std::vector<T> values(words);
  ReadArray(staging, values);
  std::vector<uint32_t> out(words);
  if (words > 0) std::memcpy(out.data(), values.data(), words * sizeof(uint32_t));
  return out;
}

/// Writes the saved words into the first rows of the array; the rows past them keep what they
/// hold, which nothing reads (a new particle, triangle or body writes every field of its row).
template <typename T>
void Upload(const ti::NdArray<T>& array, const std::vector<uint32_t>& words,
            const ti::Runtime& runtime, std::vector<ti::NdArray<T>>& keep) {
  const size_t n = std::min<size_t>(words.size(), array.scalar_count());
  if (n == 0) return;
  std::vector<T> values(n);
  std::memcpy(values.data(), words.data(), n * sizeof(T));
  ti::NdArray<T> staging = AllocateArray<T>(runtime, {static_cast<uint32_t>(n)}, {}, true);
  WriteArray(values, staging);
  CopyFirst(staging, array, n, runtime);
  keep.push_back(std::move(staging));  // until the copies have run
}

const ArrayRecords::Saved* Find(const ArrayRecords& records, std::string_view name) {
  for (const ArrayRecords::Saved& saved : records.arrays) {
    if (name == saved.entry->name) return &saved;
  }
  return nullptr;
}

template <typename T>
const T* As(const ArrayRecords::Saved& saved) {
  return reinterpret_cast<const T*>(saved.words.data());
}

bool AllFinite(const ArrayRecords::Saved& saved) {
  const float* values = As<float>(saved);
  return std::all_of(values, values + saved.words.size(),
                     [](float v) { return std::isfinite(v); });
}

}  // namespace

const std::vector<std::string_view>& ArraysLeftOutOfSnapshots() { return LeftOut(); }

bool LeftOutOfSnapshots(std::string_view array_name) {
  const auto& names = LeftOut();
  return std::find(names.begin(), names.end(), array_name) != names.end();
}

void WriteArrays(Writer& a, WorldState& w) {
  std::vector<Staged> staged;
  for (const DeviceArrayEntry* entry : SavedArrays(w.config)) {
    Staged s{entry, SavedWords(*entry, w, w), {}, {}};
    if (s.words > 0 && entry->f32) s.f32 = StageFirst(entry->f32(w), s.words, w.runtime);
    if (s.words > 0 && entry->i32) s.i32 = StageFirst(entry->i32(w), s.words, w.runtime);
    staged.push_back(std::move(s));
  }
  w.runtime.wait();
  a.Field(static_cast<uint32_t>(staged.size()));
  for (const Staged& s : staged) {
    const DeviceArrayEntry& entry = *s.entry;
    const std::vector<uint32_t> words = s.words == 0 ? std::vector<uint32_t>()
                                        : entry.f32  ? WordsOf(s.f32, s.words)
                                                     : WordsOf(s.i32, s.words);
    a.String(entry.name);
    a.Field(static_cast<uint32_t>(entry.f32 ? TI_DATA_TYPE_F32 : TI_DATA_TYPE_I32));
    a.Field(static_cast<uint64_t>(s.words));
    a.Vector(Packed(entry) ? PackWords(words.data(), words.size()) : words);
  }
}

bool ReadArrays(Reader& a, const WorldState& own, const WorldState& scratch,
                ArrayRecords& records) {
  const std::vector<const DeviceArrayEntry*> saved = SavedArrays(scratch.config);
  uint32_t count = 0;
  a.Field(count);
  if (!a.Ok() || count != saved.size()) return false;
  records.arrays.assign(saved.size(), {});
  for (size_t i = 0; i < saved.size(); ++i) {
    const DeviceArrayEntry* entry = saved[i];
    std::string name;
    uint32_t type = 0;
    uint64_t words = 0;
    std::vector<uint32_t> stored;
    a.String(name);
    a.Field(type);
    a.Field(words);
    a.Vector(stored);
    const uint32_t own_type = entry->f32 ? TI_DATA_TYPE_F32 : TI_DATA_TYPE_I32;
    if (!a.Ok() || name != entry->name || type != own_type || words != SavedWords(*entry, own, scratch))
      return false;
    ArrayRecords::Saved& record = records.arrays[i];
    record.entry = entry;
    if (Packed(*entry)) {
      if (!UnpackWords(stored, static_cast<size_t>(words), record.words)) return false;
    } else {
      if (stored.size() != words) return false;
      record.words = std::move(stored);
    }
  }
  return true;
}

std::string ArraysProblem(const ArrayRecords& records, const WorldState& scratch) {
  const WorldConfig& c = scratch.config;
  std::unordered_set<int32_t> bodies;
  for (const auto& [id, body] : scratch.bodies) bodies.insert(id);
  for (const ArrayRecords::Saved& saved : records.arrays) {
    const DeviceArrayEntry& entry = *saved.entry;
    const bool rows_of_objects =
        entry.rows == ArrayRows::Particles || entry.rows == ArrayRows::Elements ||
        entry.rows == ArrayRows::Constraints;
    if (entry.f32 && rows_of_objects && !AllFinite(saved)) {
      return std::string(entry.name) + " holds a value that is not finite";
    }
  }
  // Every live particle and triangle belongs to a body the snapshot holds, and a triangle's
  // corners are live particles.
  const auto names_bodies = [&](const char* name) {
    const ArrayRecords::Saved* saved = Find(records, name);
    if (saved == nullptr) return true;
    const int32_t* ids = As<int32_t>(*saved);
    return std::all_of(ids, ids + saved->words.size(), [&](int32_t id) { return bodies.count(id); });
  };
  if (!names_bodies("particle_bid")) return "a particle belongs to no body of the snapshot";
  if (!names_bodies("element_bid")) return "a triangle belongs to no body of the snapshot";
  if (const ArrayRecords::Saved* corners = Find(records, "element_indices")) {
    const int32_t* rows = As<int32_t>(*corners);
    const int32_t n = scratch.world_cur_n_particles;
    if (!std::all_of(rows, rows + corners->words.size(),
                     [&](int32_t row) { return 0 <= row && row < n; })) {
      return "a triangle's corner is no live particle";
    }
  }
  // The trigger cells and states index the trigger list.
  if (const ArrayRecords::Saved* cells = Find(records, "grid_trigger")) {
    const int32_t* ids = As<int32_t>(*cells);
    if (!std::all_of(ids, ids + cells->words.size(),
                     [&](int32_t id) { return id >= -1 && id < c.max_n_triggers; })) {
      return "a trigger cell names no trigger row";
    }
  }
  if (const ArrayRecords::Saved* states = Find(records, "trigger_list")) {
    const int32_t* values = As<int32_t>(*states);
    if (!std::all_of(values, values + states->words.size(),
                     [](int32_t v) { return v >= -1 && v <= 1; })) {
      return "a trigger state is not -1, 0 or 1";
    }
  }
  return {};
}

void RestoreArrays(WorldState& w, const ArrayRecords& records) {
  std::vector<ti::NdArray<float>> keep_f32;
  std::vector<ti::NdArray<int>> keep_i32;
  for (const ArrayRecords::Saved& saved : records.arrays) {
    const DeviceArrayEntry& entry = *saved.entry;
    if (WordCount(entry, w) == 0) continue;
    if (entry.f32) {
      Upload(entry.f32(w), saved.words, w.runtime, keep_f32);
    } else {
      Upload(entry.i32(w), saved.words, w.runtime, keep_i32);
    }
  }
  w.runtime.wait();
}

}  // namespace plumo::snapshot
