// Work longer than one device invocation may loop over (a software device ends an invocation's
// loops after 65,535 iterations in all): compaction of that many particles and triangles keeps
// every survivor's data, body and place, and the particle module's scan sums every element.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "device/module_images.hpp"
#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "plumo/world.hpp"
#include "body_placement.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "device/kernel_call.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::ReadBack;
using testing::TestRuntime;
using testing::Write;

// n points on rows of 200, 0.002 apart, around the body's centre.
std::vector<glm::vec2> Patch(int n) {
  // The integer division i / 200 picks the row and i % 200 the column: point 30,000 - 1 falls in
  // row 149, column 199, at (0.198, 0.198). Points of one patch therefore never coincide.
  std::vector<glm::vec2> points(n);
  for (int i = 0; i < n; ++i) points[i] = {0.002f * (i % 200) - 0.2f, 0.002f * (i / 200) - 0.1f};
  return points;
}

// A k x k grid of vertices, 0.004 apart, and two triangles per grid square.
struct GridMesh {
  // Stored row by row, so vertex (x, y) of a k x k grid has number y * k + x.
  std::vector<glm::vec2> vertices;
  // Three vertex numbers per triangle, counted from the mesh's own first vertex rather than from a
  // particle slot.
  std::vector<int> indices;
};

// Emits the vertices first, then the squares, whose corners are v, v + 1, v + k and v + k + 1.
// With k = 150 the first square gives triangles (0, 1, 150) and (1, 151, 150), both wound the same
// way. The loops stop at k - 1 because the last row and column start no square.
GridMesh MakeGridMesh(int k) {
  GridMesh mesh;
  for (int y = 0; y < k; ++y) {
    for (int x = 0; x < k; ++x) mesh.vertices.push_back({0.004f * x - 0.3f, 0.004f * y - 0.3f});
  }
  for (int y = 0; y + 1 < k; ++y) {
    for (int x = 0; x + 1 < k; ++x) {
      const int v = y * k + x;
      mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + k, v + 1, v + k + 1, v + k});
    }
  }
  return mesh;
}

// Shared base of both compaction suites. A derived fixture chooses the capacities through its
// config, and GoogleTest builds a new fixture for each case, so every test starts with an empty
// world and can count on body ids starting at 0.
class LargeCompaction : public ::testing::Test {
 protected:
  explicit LargeCompaction(const WorldConfig& config) : world(TestRuntime(), true, config) {}

  template <typename T>
  std::vector<T> Read(const ti::NdArray<T>& array) {
    return ReadBack(world.Runtime(), array);
  }

  // A frame that runs the removal and compaction passes but no substep.
  void StepWithoutSubsteps() { testing::StepWithoutSubsteps(world); }

  World world;
};

// ---- Particles ----

// Bodies of 30,000, 20,000 and 20,000 particles fill slots 0 to 69,999.
constexpr int kBodySizes[] = {30000, 20000, 20000};
// The sum of kBodySizes, also used as the world's particle capacity, so the bodies fill it
// exactly. It must stay above 65,535 for the cases to pass the loop limit.
constexpr int kParticles = 70000;

struct ParticleCase {
  const char* name;
  int removed_body;              // -1: none
  std::vector<int> dying_slots;  // particles whose lifetime ends in the frame
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name.
void PrintTo(const ParticleCase& c, std::ostream* os) { *os << c.name; }

class LargeParticleCompaction : public LargeCompaction,
                                public ::testing::WithParamInterface<ParticleCase> {
 protected:
  LargeParticleCompaction()
      : LargeCompaction(testing::TinyWorld().SuperSampling(1).Particles(kParticles).NoGravity()) {}
};

// Takes a snapshot of the particles, works out on the host which should survive, runs one frame,
// then matches each live slot to its old slot through the particle id. With FirstBodyRemoved,
// 40,000 particles should remain, 20,000 each for bodies 1 and 2.
TEST_P(LargeParticleCompaction, EverySurvivorKeepsItsDataAndItsBodysGroup) {
  const ParticleCase& c = GetParam();
  for (int i = 0; i < 3; ++i)
    world.CreateCustomBody(Material(), At({0.5f, 0.5f}), Patch(kBodySizes[i]), 0);
  ASSERT_EQ(world.GetCurrentParticleCount(), kParticles);

  std::vector<int> lifetime = Read(WorldAccess::State(world).particle_lifetime);
  // A lifetime of 1 runs out in the single frame this test runs.
  for (int slot : c.dying_slots) lifetime[slot] = 1;
  Write(world.Runtime(), WorldAccess::State(world).particle_lifetime, lifetime);
  // Every particle is told apart by its id; Jp is made distinct too.
  std::vector<float> Jp(kParticles);
  // Steps of 1e-5 from 1.0 up to about 1.7 are far wider than a float's spacing there (about
  // 1.2e-7), so no two slots share a value.
  for (int i = 0; i < kParticles; ++i) Jp[i] = 1.0f + 1e-5f * i;
  Write(world.Runtime(), WorldAccess::State(world).particle_Jp, Jp);
  const std::vector<int> id_before = Read(WorldAccess::State(world).particle_id),
                         bid_before = Read(WorldAccess::State(world).particle_bid);
  const std::vector<float> x_before = Read(WorldAccess::State(world).particle_x);
  std::map<int, int> slot_of_id;  // slot before the compaction
  for (int slot = 0; slot < kParticles; ++slot) slot_of_id[id_before[slot]] = slot;

  std::vector<bool> survives(kParticles, true);
  for (int slot : c.dying_slots) survives[slot] = false;
  std::map<int, int> expected_counts;
  for (int slot = 0; slot < kParticles; ++slot) {
    // A removed_body of -1 matches no body, so only the dying slots drop out. In the
    // DeathsAroundTheLoopLimit case that leaves 29,999, 19,999 and 19,995 particles, 69,993 in
    // all.
    if (bid_before[slot] == c.removed_body) survives[slot] = false;
    if (survives[slot]) ++expected_counts[bid_before[slot]];
  }
  int expected_live = 0;
  for (const auto& [body, n] : expected_counts) expected_live += n;

  // The snapshots above must be read before this point, since the next frame moves particles to
  // other slots.
  if (c.removed_body >= 0) world.RemoveBodyById(c.removed_body);
  StepWithoutSubsteps();

  ASSERT_EQ(WorldAccess::State(world).world_cur_n_particles, expected_live);
  const std::vector<int> id = Read(WorldAccess::State(world).particle_id),
                         bid = Read(WorldAccess::State(world).particle_bid);
  const std::vector<float> x = Read(WorldAccess::State(world).particle_x),
                           Jp_after = Read(WorldAccess::State(world).particle_Jp);
  std::map<int, int> counts;
  std::vector<bool> seen(kParticles, false);
  int wrong = 0;  // counted, so that a failure reports once rather than per particle
  for (int slot = 0; slot < expected_live; ++slot) {
    const auto found = slot_of_id.find(id[slot]);
    const int old = found == slot_of_id.end() ? -1 : found->second;
    // Floats are compared exactly because no substep runs: compaction may only copy them. The last
    // condition wants body ids that never decrease, so each body stays one contiguous run; the
    // order inside a body is left open. As the live count already matches, finding each survivor
    // at most once also proves that none was lost.
    if (old < 0 || !survives[old] || seen[old] || bid[slot] != bid_before[old] ||
        x[2 * slot] != x_before[2 * old] || x[2 * slot + 1] != x_before[2 * old + 1] ||
        Jp_after[slot] != Jp[old] || (slot > 0 && bid[slot] < bid[slot - 1])) {
      if (++wrong <= 3) ADD_FAILURE() << "slot " << slot << " holds id " << id[slot];
      // A wrong slot is left out of counts too, so the comparison of counts below fails along with
      // it.
      continue;
    }
    seen[old] = true;
    ++counts[bid[slot]];
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(counts, expected_counts);
  EXPECT_EQ(WorldAccess::State(world).world_cur_n_bodies, c.removed_body >= 0 ? 2 : 3);
}

// The death slots include both ends of the array and the four slots from 65533 to 65536, which
// straddle the loop limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, LargeParticleCompaction,
    ::testing::Values(ParticleCase{"FirstBodyRemoved", 0, {}},
                      ParticleCase{"LastBodyRemoved", 2, {}},
                      ParticleCase{"DeathsAroundTheLoopLimit",
                                   -1,
                                   {0, 40000, 65533, 65534, 65535, 65536, 69999}}),
    [](const ::testing::TestParamInfo<ParticleCase>& info) { return info.param.name; });

// ---- Triangles ----

// Two grid meshes of 150 x 150 vertices, 44,402 triangles each.
constexpr int kMeshSide = 150;
constexpr int kMeshVertices = kMeshSide * kMeshSide;
// 2 * 149 * 149 = 44,402. One mesh stays below 65,535 triangles, but two make 88,804, so the
// element pass has to go beyond the limit.
constexpr int kMeshTriangles = 2 * (kMeshSide - 1) * (kMeshSide - 1);

class LargeElementCompaction : public LargeCompaction {
 protected:
  LargeElementCompaction()
      : LargeCompaction(testing::TinyWorld()
                            .SuperSampling(1)
                            .Particles(2 * kMeshVertices)
                            .Elements(2 * kMeshTriangles)
                            .NoGravity()) {}
};

// Unlike the particle test, this one fixes the order: row e must hold the e-th kept triangle.
// Corners are compared through particle ids, because compaction renumbers the slots they point to.
TEST_F(LargeElementCompaction, TrianglesOfTheSecondMeshMoveUpInOrderWithTheirRestShapes) {
  const GridMesh mesh = MakeGridMesh(kMeshSide);
  world.CreateMeshBody(Material(), At({0.5f, 0.5f}), mesh.vertices, mesh.indices, 0);
  world.CreateMeshBody(Material(), At({0.5f, 0.5f}), mesh.vertices, mesh.indices, 0);
  ASSERT_EQ(world.GetCurrentParticleCount(), 2 * kMeshVertices);
  ASSERT_EQ(WorldAccess::State(world).world_cur_n_elements, 2 * kMeshTriangles);
  const std::vector<int> id_before = Read(WorldAccess::State(world).particle_id);
  const std::vector<float> rest_before = Read(WorldAccess::State(world).element_restT);
  std::map<int, int> slot_of_id;
  for (int slot = 0; slot < 2 * kMeshVertices; ++slot) slot_of_id[id_before[slot]] = slot;

  // The first mesh goes whole; the second loses one vertex near the end of its rows.
  const int lost_vertex = kMeshVertices - 100;
  world.RemoveBodyById(0);
  // Uses the numbering from before the frame, where the second mesh starts at 22,500: 22,500 +
  // 22,400 = 44,900. Vertex 22,400 is column 50 of the last row and belongs to three triangles, so
  // 44,399 are kept.
  world.RemoveParticles({kMeshVertices + lost_vertex});
  std::vector<int> kept;  // the second mesh's triangles that keep all three corners, in order
  for (int t = 0; t < kMeshTriangles; ++t) {
    const int* corners = &mesh.indices[3 * t];
    if (corners[0] != lost_vertex && corners[1] != lost_vertex && corners[2] != lost_vertex) {
      kept.push_back(t);
    }
  }
  StepWithoutSubsteps();

  ASSERT_EQ(WorldAccess::State(world).world_cur_n_particles, kMeshVertices - 1);
  ASSERT_EQ(WorldAccess::State(world).world_cur_n_elements, static_cast<int>(kept.size()));
  const std::vector<int> id = Read(WorldAccess::State(world).particle_id),
                         corners = Read(WorldAccess::State(world).element_indices),
                         bid = Read(WorldAccess::State(world).element_bid);
  const std::vector<float> rest = Read(WorldAccess::State(world).element_restT);
  int wrong = 0;
  for (int e = 0; e < static_cast<int>(kept.size()); ++e) {
    const int t = kept[e];
    // The second mesh keeps body id 1 although body 0 is gone.
    bool same = bid[e] == 1;
    for (int k = 0; k < 3; ++k) {
      const int corner = corners[3 * e + k];
      // Goes from the new slot to the particle id, then to the old slot. A corner outside the live
      // particles gives -1, which is negative after subtracting kMeshVertices and so matches no
      // vertex.
      const int old = 0 <= corner && corner < kMeshVertices - 1 ? slot_of_id[id[corner]] : -1;
      same = same && old - kMeshVertices == mesh.indices[3 * t + k];
    }
    for (int k = 0; k < 4; ++k) {
      // Four floats per triangle; the second mesh's rows began at kMeshTriangles before the frame.
      same = same && rest[4 * e + k] == rest_before[4 * (kMeshTriangles + t) + k];
    }
    // The count rises for each mismatch, while only the first three are reported.
    if (!same && ++wrong <= 3) ADD_FAILURE() << "row " << e << " is not triangle " << t;
  }
  EXPECT_EQ(wrong, 0);
  int left = 0;  // rows past the survivors that still hold anything
  for (int e = static_cast<int>(kept.size()); e < 2 * kMeshTriangles; ++e) {
    left += corners[3 * e] != 0 || corners[3 * e + 1] != 0 || corners[3 * e + 2] != 0 ||
            bid[e] != 0 || rest[4 * e] != 0.0f;
  }
  EXPECT_EQ(left, 0);
}

// ---- The particle module's scan ----

class InPlaceScan : public ::testing::TestWithParam<std::tuple<kernels::DeviceKind, int>> {};

// Lengths around the loop limit and the scan's power-of-two levels.
TEST_P(InPlaceScan, EveryElementBecomesTheWrappedSumUpToIt) {
  // The length n also seeds the generator, so each length gets the same input on every run and for
  // both images.
  const auto [kind, n] = GetParam();
  const kernels::ModuleImage image = kernels::GetModuleImage(kernels::ModuleId::Particle, kind);
  KernelModule module(TestRuntime(), image.data, image.size);
  Kernel scan = module.FindKernel("calc_prefix_sum_inplace_inclusive", kernels::ModuleId::Particle);
  ASSERT_TRUE(scan.IsValid());
  std::mt19937 random(n);
  std::vector<int> input(n);
  // Large values, so that the sums wrap around as the device's i32 does.
  for (int& value : input) value = static_cast<int>(random());
  // Holds exactly n elements, with no padding up to a power of two.
  ti::NdArray<int> array = AllocateArray<int>(TestRuntime(), {static_cast<uint32_t>(n)});
  Write(TestRuntime(), array, input);
  ASSERT_TRUE(KernelCall(scan).Set(arg::arr, array).Launch());
  const std::vector<int> result = ReadBack(TestRuntime(), array);
  // Unsigned, because signed overflow is undefined in C++ while uint32_t wraps. Inputs 2147483647
  // and 1 sum to 2147483648, which reads as -2147483648 once cast back to int.
  uint32_t sum = 0;
  int wrong = 0;
  for (int i = 0; i < n; ++i) {
    sum += static_cast<uint32_t>(input[i]);
    if (result[i] != static_cast<int>(sum) && ++wrong <= 3) ADD_FAILURE() << "element " << i;
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    BothImages, InPlaceScan,
    ::testing::Combine(::testing::Values(kernels::DeviceKind::Gpu, kernels::DeviceKind::Cpu),
                       ::testing::Values(1, 2, 3, 64, 65535, 65536, 65537, 100003)),
    [](const ::testing::TestParamInfo<InPlaceScan::ParamType>& info) {
      // Gives names such as Gpu_65536, since GoogleTest accepts only letters, digits and
      // underscores here and needs each name to be unique.
      const bool gpu = std::get<0>(info.param) == kernels::DeviceKind::Gpu;
      return std::string(gpu ? "Gpu_" : "Cpu_") + std::to_string(std::get<1>(info.param));
    });

}  // namespace
}  // namespace plumo
