// libFuzzer target for the C interface: each input is decoded into a world configuration and a
// sequence of C calls, run on a world kept from input to input (see Process), with hostile
// arguments (garbage records, non-finite and extreme numbers, repeated destruction, stale and
// foreign handles, calls from inside a particle callback), run on the real runtime. Built with
// AddressSanitizer and UndefinedBehaviorSanitizer, any memory error, undefined behaviour or crash
// ends the run with the input saved.
//
// The harness never lies about its own arrays: every count it passes matches an array it owns.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "plumo/plumo.h"
#include "world/snapshot_format.hpp"

namespace {

// The bytes of one input, read front to back; past the end every read gives 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(Byte()) << (8 * i);
    return w;
  }
  template <typename T, size_t N>
  T Pick(const T (&table)[N]) {
    return table[Byte() % N];
  }

  // A float from a table of hostile and ordinary values, or four raw bytes.
  float Float() {
    static const float kTable[] = {0.0f,   -0.0f, 1.0f,     -1.0f,     0.5f,    0.1f,     0.05f,
                                   2.0f,   1e-3f, 1e-30f,   1e30f,     FLT_MAX, -FLT_MAX, FLT_MIN,
                                   1e-45f, NAN,   INFINITY, -INFINITY, 0.3f,    0.9f};
    const uint8_t selector = Byte();
    if (selector < 224) return kTable[selector % (sizeof(kTable) / sizeof(kTable[0]))];
    const uint32_t bits = Word();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  // A position-like float: mostly inside the unit domain, sometimes hostile.
  float Coordinate() {
    const uint8_t selector = Byte();
    if (selector < 160) return static_cast<float>(selector) / 160.0f;
    return Float();
  }

  int32_t Int() {
    static const int32_t kTable[] = {0,
                                     1,
                                     -1,
                                     2,
                                     3,
                                     4,
                                     5,
                                     7,
                                     8,
                                     16,
                                     100,
                                     65536,
                                     std::numeric_limits<int32_t>::max(),
                                     std::numeric_limits<int32_t>::min()};
    const uint8_t selector = Byte();
    if (selector < 240) return kTable[selector % (sizeof(kTable) / sizeof(kTable[0]))];
    return static_cast<int32_t>(Word());
  }

  PmVec2 Vec2() { return PmVec2{Coordinate(), Coordinate()}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The runtime and the module cache live for the whole process, as in a game, and so does one world
// from input to input: creating a world costs far more than a sequence of calls, so an input gets
// the world the last one left, emptied and reset, and a new world only every kRenewal inputs, after
// its world was destroyed or its domain moved.
struct Process {
  TiRuntime runtime = ti_create_runtime(TI_ARCH_VULKAN, 0);
  PmKernelModuleCache cache = pm_create_kernel_module_cache(TI_ARCH_VULKAN, runtime);
  PmWorld world = nullptr;
  int inputs_on_world = 0;
};

constexpr int kRenewal = 256;

Process& TheProcess() {
  static Process* process = new Process();
  return *process;
}

// The cheapest sizes for the device; hostile sizes appear among them.
PmWorldConfig DecodeConfig(Input& in) {
  static const int32_t kCapacities[] = {0, 1, 8, 64, 512, -1, std::numeric_limits<int32_t>::min()};
  static const int32_t kGrids[] = {16, 32, 8, 0, -4, 20};
  static const int32_t kSuperSampling[] = {1, 2, 3, 0, -1};
  PmWorldConfig c{};
  c.max_n_particles = in.Byte() < 200 ? 512 : in.Pick(kCapacities);
  c.max_n_bodies = in.Byte() < 200 ? 8 : in.Pick(kCapacities);
  c.max_n_elements = in.Byte() < 200 ? 64 : in.Pick(kCapacities);
  c.max_n_triggers = in.Byte() < 200 ? 4 : in.Pick(kCapacities);
  c.grid_resolution = in.Pick(kGrids);
  c.offset = in.Byte() < 200 ? PmVec2{0.0f, 0.0f} : in.Vec2();
  c.extent = in.Byte() < 200 ? PmVec2{1.0f, 1.0f} : in.Vec2();
  c.substep_dt = in.Byte() < 200 ? 1e-3f : in.Float();
  c.gravity = in.Byte() < 200 ? PmVec2{0.0f, -9.8f} : in.Vec2();
  c.out_world_boundary_policy = in.Int();
  c.enable_debug = in.Byte() & 1;
  c.enable_world_query = in.Byte() < 128 ? 1 : in.Int();
  c.mesh_body_force_scale = in.Byte() < 200 ? 1e-6f : in.Float();
  c.particle_collider_collision_penalty_force_scale_along_collider_normal_dir = in.Float();
  c.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir = in.Float();
  c.super_sampling = in.Pick(kSuperSampling);
  return c;
}

PmKinematics DecodeKinematics(Input& in) {
  PmKinematics k{};
  k.center = in.Vec2();
  k.rotation = in.Float();
  k.linear_velocity = in.Byte() < 128 ? PmVec2{0.0f, 0.0f} : PmVec2{in.Float(), in.Float()};
  k.angular_velocity = in.Byte() < 128 ? 0.0f : in.Float();
  k.mobility = in.Byte() < 192 ? static_cast<int32_t>(in.Byte() % 3) : in.Int();
  return k;
}

PmMaterial DecodeMaterial(Input& in) {
  if (in.Byte() < 160) return PmMaterial{static_cast<int32_t>(in.Byte() % 4), 1.0f, 1000.0f, 0.2f};
  return PmMaterial{in.Int(), in.Float(), in.Float(), in.Float()};
}

// A shape record; a polygon's ring lives in `ring`, which the record points into, and its count
// never exceeds the ring (a negative or zero count is passed as it is).
PmShape DecodeShape(Input& in, std::vector<PmVec2>& ring) {
  PmShape s{};
  s.type = in.Byte() < 224 ? static_cast<int32_t>(in.Byte() % 5) : in.Int();
  switch (s.type) {
    case PM_SHAPE_TYPE_POLYGON: {
      static const int32_t kCounts[] = {3, 4, 5, 8, 0, -3, 1, 2, 16};
      const int32_t count = in.Pick(kCounts);
      ring.clear();
      for (int32_t i = 0; i < count; ++i)
        ring.push_back(PmVec2{0.1f * in.Float(), 0.1f * in.Float()});
      s.data.polygon.n_vertices = count;
      s.data.polygon.vertices = in.Byte() < 240 ? ring.data() : nullptr;
      break;
    }
    default:
      s.data.box.half_extent = in.Byte() < 192 ? PmVec2{0.02f + 0.1f * in.Coordinate(), 0.05f}
                                               : PmVec2{in.Float(), in.Float()};
      break;
  }
  return s;
}

PmCollisionParameter DecodeCollisionParameter(Input& in) {
  return PmCollisionParameter{in.Byte() < 192 ? static_cast<int32_t>(in.Byte() % 3) : in.Int(),
                              in.Float(), in.Float()};
}

// A small, bounded frame time: a hostile value, or one that makes at most a few dozen substeps of
// the harness's own substep times (a game that asks for millions of substeps waits for them).
float DecodeFrameTime(Input& in) {
  static const float kHostile[] = {NAN, INFINITY, -INFINITY, -1.0f, 0.0f, -0.0f, 1e-30f, FLT_MIN};
  static const float kOrdinary[] = {1e-3f, 1.0f / 60.0f, 5e-3f, 2e-4f};
  return in.Byte() < 64 ? in.Pick(kHostile) : in.Pick(kOrdinary);
}

// What the sequence holds: its world, and every handle it was ever given (live or stale).
struct Session {
  PmWorld world = nullptr;
  std::vector<PmBody> bodies;
  std::vector<PmCollider> colliders;
  std::vector<PmTrigger> triggers;
  int local = 0;              // its address serves as a handle that was never issued
  bool domain_moved = false;  // a reset cannot undo it: the next input gets a new world

  template <typename Handle>
  Handle PickHandle(Input& in, const std::vector<Handle>& issued) {
    const uint8_t selector = in.Byte();
    if (selector < 16) return nullptr;
    if (selector < 24) return reinterpret_cast<Handle>(&local);
    if (selector < 32)
      return reinterpret_cast<Handle>(static_cast<uintptr_t>(in.Word()) << (in.Byte() % 33));
    if (issued.empty()) return nullptr;
    return issued[selector % issued.size()];
  }

  void Keep(PmBody body) {
    if (body) bodies.push_back(body);
  }
  void Keep(PmCollider collider) {
    if (collider) colliders.push_back(collider);
  }
  void Keep(PmTrigger trigger) {
    if (trigger) triggers.push_back(trigger);
  }
};

// A counted array of decoded points whose count the caller may pass wrong only in ways that read
// nothing (negative, or positive with NULL).
struct Points {
  std::vector<PmVec2> items;
  int32_t count = 0;
  const PmVec2* data = nullptr;
};

Points DecodePoints(Input& in) {
  static const int32_t kCounts[] = {0, 1, 3, 6, 12, -1, std::numeric_limits<int32_t>::min()};
  Points p;
  p.count = in.Pick(kCounts);
  for (int32_t i = 0; i < p.count; ++i)
    p.items.push_back(PmVec2{0.05f * in.Coordinate(), 0.05f * in.Coordinate()});
  const bool null_array = in.Byte() >= 240;
  p.data = null_array ? nullptr : p.items.data();
  return p;
}

void CreateBody(Session& s, Input& in) {
  PmMaterial m = DecodeMaterial(in);
  PmKinematics k = DecodeKinematics(in);
  std::vector<PmVec2> ring;
  PmShape shape = DecodeShape(in, ring);
  const uint8_t nulls = in.Byte();
  s.Keep(pm_create_body(s.world, nulls == 1 ? nullptr : &m, nulls == 2 ? nullptr : &k,
                        nulls == 3 ? nullptr : &shape, in.Int()));
}

void CreateCustomBody(Session& s, Input& in) {
  PmMaterial m = DecodeMaterial(in);
  PmKinematics k = DecodeKinematics(in);
  Points p = DecodePoints(in);
  s.Keep(pm_create_custom_body(s.world, &m, &k, p.count, p.data, in.Int()));
}

void CreateMeshBody(Session& s, Input& in) {
  PmMaterial m = DecodeMaterial(in);
  PmKinematics k = DecodeKinematics(in);
  Points p = DecodePoints(in);
  static const int32_t kIndexCounts[] = {0, 3, 6, 2, -3};
  const int32_t n_indices = in.Pick(kIndexCounts);
  std::vector<int32_t> indices;
  for (int32_t i = 0; i < n_indices; ++i)
    indices.push_back(in.Byte() < 224 ? in.Byte() % 12 : in.Int());
  s.Keep(
      pm_create_mesh_body(s.world, &m, &k, p.count, p.data, n_indices, indices.data(), in.Int()));
}

void CreateCollider(Session& s, Input& in) {
  PmKinematics k = DecodeKinematics(in);
  std::vector<PmVec2> ring;
  PmShape shape = DecodeShape(in, ring);
  PmCollisionParameter p = DecodeCollisionParameter(in);
  s.Keep(pm_create_collider(s.world, &k, in.Byte() == 7 ? nullptr : &shape, &p));
}

void UseCollider(Session& s, Input& in) {
  PmCollider c = s.PickHandle(in, s.colliders);
  PmVec2 v = in.Vec2();
  switch (in.Byte() % 10) {
    case 0: pm_destroy_collider(c); break;
    case 1: pm_set_collider_position(c, in.Byte() < 240 ? &v : nullptr); break;
    case 2: pm_set_collider_rotation(c, in.Float()); break;
    case 3: pm_set_collider_linear_velocity(c, &v); break;
    case 4: pm_set_collider_angular_velocity(c, in.Float()); break;
    case 5: (void)pm_get_collider_position(c); break;
    case 6: (void)pm_get_collider_rotation(c); break;
    case 7: (void)pm_get_collider_linear_velocity(c); break;
    case 8: (void)pm_get_collider_angular_velocity(c); break;
    default: (void)pm_collider_is_valid(c); break;
  }
}

void UseBody(Session& s, Input& in) {
  PmBody b = s.PickHandle(in, s.bodies);
  PmMaterial m = DecodeMaterial(in);
  PmVec2 v{in.Float(), in.Float()};
  PmVec2 center = in.Vec2();
  switch (in.Byte() % 8) {
    case 0: pm_destroy_body(b); break;
    case 1: (void)pm_get_body_id(b); break;
    case 2: pm_set_body_material(b, in.Byte() < 240 ? &m : nullptr); break;
    case 3: pm_set_body_tag(b, in.Int()); break;
    case 4: pm_apply_linear_impulse(b, in.Byte() < 240 ? &v : nullptr); break;
    case 5: pm_apply_angular_impulse(b, in.Float()); break;
    case 6: pm_apply_impulse_in_circular_area(s.world, &v, &center, in.Float()); break;
    default: (void)pm_body_is_valid(b); break;
  }
}

// Substeps one input may run in all: the device's time goes to steps, and a sequence explores
// calls, not long simulations (the test suite runs those).
constexpr float kSubstepsPerInput = 16.0f;
float substeps_left = kSubstepsPerInput;

// A step within what is left of the input's substeps: ordinary values run the solver, hostile ones
// its guards (a game that asks for a million substeps waits for them).
void StepBounded(PmWorld world, float dt) {
  const float substep = pm_get_world_config(world).substep_dt;
  if (std::isfinite(dt) && std::isfinite(substep) && substep > 0.0f && dt > 0.0f) {
    const float substeps = std::ceil(dt / substep);
    if (substeps > substeps_left) return;
    substeps_left -= substeps;
  }
  pm_step(world, dt);
}

void CreateTrigger(Session& s, Input& in) {
  PmKinematics k = DecodeKinematics(in);
  std::vector<PmVec2> ring;
  PmShape shape = DecodeShape(in, ring);
  const uint8_t nulls = in.Byte();
  s.Keep(pm_create_trigger(s.world, nulls == 1 ? nullptr : &k, nulls == 2 ? nullptr : &shape));
}

// The particle callback reads what to do from the same input, through the running session.
Session* callback_session = nullptr;
Input* callback_input = nullptr;
int callback_depth = 0;

void ManipulateParticles(PmParticle* particles, int64_t count) {
  Session& s = *callback_session;
  Input& in = *callback_input;
  const uint8_t mode = in.Byte() % 8;
  for (int64_t i = 0; i < count; ++i) {
    if (mode == 1 || (mode == 3 && i % 2 == 0)) particles[i].remove = 1;
    if (mode == 2) particles[i].tag = in.Int();
  }
  switch (mode) {
    case 4: pm_destroy_trigger(s.PickHandle(in, s.triggers)); break;
    case 5: StepBounded(s.world, 1e-3f); break;
    case 6:
      pm_destroy_world(s.world);
      s.world = nullptr;
      break;
    case 7:
      if (callback_depth < 2) {
        ++callback_depth;
        pm_manipulate_particles_in_trigger(s.PickHandle(in, s.triggers), ManipulateParticles);
        --callback_depth;
      }
      break;
    default: break;
  }
}

void UseTrigger(Session& s, Input& in) {
  PmTrigger t = s.PickHandle(in, s.triggers);
  PmVec2 v = in.Vec2();
  const int32_t tag = in.Int();
  const int32_t mask = in.Int();
  switch (in.Byte() % 14) {
    case 0: pm_destroy_trigger(t); break;
    case 1: (void)pm_trigger_is_valid(t); break;
    case 2: (void)pm_get_trigger_position(t); break;
    case 3: (void)pm_get_trigger_rotation(t); break;
    case 4: pm_set_trigger_position(t, in.Byte() < 240 ? &v : nullptr); break;
    case 5: pm_set_trigger_rotation(t, in.Float()); break;
    case 6: (void)pm_query_trigger_overlapped(t); break;
    case 7: (void)pm_query_trigger_overlapped_by_tag(t, tag, mask); break;
    case 8: (void)pm_query_particle_num_in_trigger(t); break;
    case 9: (void)pm_query_particle_num_in_trigger_by_tag(t, tag, mask); break;
    case 10: pm_remove_particles_in_trigger(t); break;
    case 11: pm_remove_particles_in_trigger_by_tag(t, tag, mask); break;
    default:
      callback_session = &s;
      callback_input = &in;
      pm_manipulate_particles_in_trigger(t, in.Byte() < 240 ? ManipulateParticles : nullptr);
      break;
  }
}

void UseWorld(Session& s, Input& in) {
  PmVec2 v = in.Vec2();
  TiNdArray buffer{};
  TiTexture texture{};  // not a texture the exports accept
  switch (in.Byte() % 9) {
    case 0: pm_set_gravity(s.world, &v); break;
    case 1:
      pm_set_substep_timestep(s.world, in.Byte() < 200 ? 1e-3f * (1 + in.Byte() % 4) : in.Float());
      break;
    case 2:
      pm_set_world_extent(s.world, &v);
      s.domain_moved = true;
      break;
    case 3:
      pm_set_world_offset(s.world, &v);
      s.domain_moved = true;
      break;
    case 4: pm_set_world_query_enabled(s.world, in.Int()); break;
    case 5: pm_set_mesh_body_force_scale(s.world, in.Float()); break;
    case 6: {
      const auto id = static_cast<uint32_t>(in.Int());
      pm_get_buffer(s.world, id, in.Byte() < 240 ? &buffer : nullptr);
      break;
    }
    case 7: {  // arguments read one by one: their order of evaluation is unspecified
      const auto id = static_cast<uint32_t>(in.Int());
      const int32_t y_flipped = in.Int();
      const float scale = in.Float();
      pm_export_buffer_to_texture(s.world, id, y_flipped, scale,
                                  in.Byte() < 240 ? &texture : nullptr);
      break;
    }
    default:
      (void)pm_get_world_config(s.world);
      (void)pm_get_world_grid_resolution(s.world);
      break;
  }
}

void DestroyObjects(const Session& s) {
  for (PmBody b : s.bodies) pm_destroy_body(b);
  for (PmCollider c : s.colliders) pm_destroy_collider(c);
  for (PmTrigger t : s.triggers) pm_destroy_trigger(t);
}

// A word of the payload set to a value that tests a bound, and the checksum made to match: what a
// forged save file holds, which only the restore's value checks can refuse.
void Forge(std::vector<uint8_t>& bytes, Input& in) {
  if (bytes.size() < plumo::snapshot::kHeaderSize + 4) return;
  static const uint32_t kWords[] = {0u,          1u,          0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u,
                                    0x40000000u, 0x7FC00000u, 0x7F800000u, 0xFF800000u, 77u};
  const size_t payload = bytes.size() - plumo::snapshot::kHeaderSize;
  const size_t at = plumo::snapshot::kHeaderSize +
                    (static_cast<uint32_t>(in.Int()) % (payload - 3));
  const uint32_t word = kWords[in.Byte() % (sizeof(kWords) / sizeof(kWords[0]))];
  std::memcpy(bytes.data() + at, &word, 4);
  const uint64_t checksum =
      plumo::snapshot::Checksum(bytes.data() + plumo::snapshot::kHeaderSize, payload);
  std::memcpy(bytes.data() + 24, &checksum, 8);
}

// Snapshots: saves the world, or restores the last snapshot (of this world or an earlier one, as
// saved, cut short, with a byte changed, forged with its checksum recomputed) or a few input bytes
// that may pass for a header.
void SaveOrRestore(Session& s, Input& in) {
  static std::vector<uint8_t> snapshot;
  const uint8_t mode = in.Byte() % 6;
  if (mode == 0) {
    uint64_t size = 0;
    if (pm_save_state(s.world, nullptr, 0, &size) == 2) {
      snapshot.resize(size);
      pm_save_state(s.world, snapshot.data(), snapshot.size(), &size);
    }
    return;
  }
  std::vector<uint8_t> bytes = snapshot;
  if (mode == 2 && !bytes.empty()) bytes.resize(static_cast<uint32_t>(in.Int()) % bytes.size());
  if (mode == 3 && !bytes.empty())
    bytes[static_cast<uint32_t>(in.Int()) % bytes.size()] ^= in.Byte() | 1;
  if (mode == 5) Forge(bytes, in);
  if (mode == 4) {
    bytes.assign({'P', 'L', 'U', 'M', 'O', 'S', 'N', 'P'});
    for (int i = in.Byte() % 48; i > 0 && !in.Done(); --i) bytes.push_back(in.Byte());
  }
  pm_restore_state(s.world, bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

// Destroys the world; the rest of the sequence runs without one or, most often, on a new one. Its
// handles go stale and stay in the pools.
void RenewWorld(Session& s, Input& in) {
  pm_destroy_world(s.world);
  s.world = nullptr;
  s.domain_moved = false;
  if (in.Byte() < 192) {
    const PmWorldConfig c = DecodeConfig(in);
    s.world = pm_create_world(TI_ARCH_VULKAN, TheProcess().runtime, &c);
  }
}

// What an input starts from: the process's world with every object the last input made removed
// and its settings back to `c`, or a new world of `c` when there is none, its domain moved, or it
// served kRenewal inputs.
void StartSequence(Session& s, const PmWorldConfig& c) {
  Process& p = TheProcess();
  if (p.world == nullptr || ++p.inputs_on_world >= kRenewal) {
    pm_destroy_world(p.world);
    p.world = pm_create_world(TI_ARCH_VULKAN, p.runtime, &c);
    p.inputs_on_world = 0;
  } else {
    pm_set_gravity(p.world, &c.gravity);
    pm_set_substep_timestep(p.world, c.substep_dt);
    pm_set_world_query_enabled(p.world, c.enable_world_query);
    pm_set_mesh_body_force_scale(p.world, c.mesh_body_force_scale);
  }
  s.world = p.world;
}

// Hands the world on to the next input, emptied: the removals take effect at its first step.
void EndSequence(Session& s) {
  Process& p = TheProcess();
  // A sequence holds another world only after destroying the process's one.
  if (s.world != p.world || s.domain_moved) {
    pm_destroy_world(s.world);
    p.world = nullptr;
    return;
  }
  DestroyObjects(s);
}

void Step(Session& s, Input& in) { StepBounded(s.world, DecodeFrameTime(in)); }

// The operations an input byte picks from (modulo their count); a new one is one more row. Steps
// have two rows, so that sequences step often.
struct Operation {
  const char* name;
  void (*run)(Session&, Input&);
};

const Operation kOperations[] = {
    {"create_body", CreateBody},
    {"create_custom_body", CreateCustomBody},
    {"create_mesh_body", CreateMeshBody},
    {"use_body", UseBody},
    {"create_collider", CreateCollider},
    {"use_collider", UseCollider},
    {"use_world", UseWorld},
    {"renew_world", RenewWorld},
    {"step", Step},
    {"step", Step},
    {"create_trigger", CreateTrigger},
    {"use_trigger", UseTrigger},
    {"save_or_restore", SaveOrRestore},
};

// With PLUMO_FUZZ_TRACE set, each decoded operation is named on standard error (to read an input).
void Trace(const Operation& op) {
  static const bool enabled = std::getenv("PLUMO_FUZZ_TRACE") != nullptr;
  if (enabled) std::fprintf(stderr, "%s\n", op.name);
}

void RunSequence(Input& in) {
  Session s;
  substeps_left = kSubstepsPerInput;
  StartSequence(s, DecodeConfig(in));
  for (int call = 0; call < 64 && !in.Done(); ++call) {
    const Operation& op = kOperations[in.Byte() % (sizeof(kOperations) / sizeof(kOperations[0]))];
    Trace(op);
    op.run(s, in);
  }
  EndSequence(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  RunSequence(in);
  return 0;
}
