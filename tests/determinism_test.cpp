// Deterministic stepping: the same calls give the same bits, and the order-free sums stay as
// accurate as the float sums they replace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "device/kernel_signature.hpp"
#include "plumo/world.hpp"
#include "support/mixed_scene.hpp"
#include "support/read_back.hpp"
#include "support/test_runtime.hpp"
#include "support/tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::HashWorld;
using testing::MixedScene;
using testing::ReadBack;
using testing::TestRuntime;
using testing::TinyWorld;

TEST(DeterministicStepping, TwoWorldsGivenTheSameCallsHoldTheSameBitsEveryFrame) {
  World a(TestRuntime(), true, MixedScene::Config());
  World b(TestRuntime(), true, MixedScene::Config());
  MixedScene scene_a(a), scene_b(b);
  for (int frame = 0; frame < 300; ++frame) {
    scene_a.StepFrame(frame);
    scene_b.StepFrame(frame);
    if (frame % 50 == 49) {
      ASSERT_EQ(HashWorld(a), HashWorld(b)) << "after frame " << frame;
      ASSERT_EQ(a.GetParticlePositionHostBuffer(), b.GetParticlePositionHostBuffer());
    }
  }
  // The scene did what it is there for: particles came and went, and the sensor saw some.
  const WorldState& s = WorldAccess::State(a);
  EXPECT_GT(s.particle_id_counter, s.world_cur_n_particles);
  EXPECT_GT(s.world_cur_n_elements, 0);
  EXPECT_FALSE(a.QueryTriggerParticles(scene_a.sensor).empty());
}

/// What the probe program prints (the scene's hashes at frame 200) when run with `environment`.
struct Probe {
  std::string environment;
  FILE* pipe = nullptr;
  std::string printed;
};

TEST(DeterministicStepping, OneHashWhateverTheDeviceThreadsAndTheProcess) {
  // Lavapipe's thread count changes how the device splits every kernel; the order-free sums must
  // make that invisible (with float sums the hashes of 1 and 8 threads differ). The probes run side
  // by side, each in a process of its own.
  std::vector<Probe> probes = {{"LP_NUM_THREADS=1"}, {"LP_NUM_THREADS=2"}, {"LP_NUM_THREADS=8"}};
  for (Probe& probe : probes) {
    const std::string command = "env " + probe.environment + " '" PLUMO_DETERMINISM_PROBE "'";
    probe.pipe = popen(command.c_str(), "r");
    ASSERT_NE(probe.pipe, nullptr) << command;
  }
  for (Probe& probe : probes) {
    char line[128] = {};
    while (std::fgets(line, sizeof line, probe.pipe) != nullptr) probe.printed += line;
    EXPECT_EQ(pclose(probe.pipe), 0) << probe.environment;
    EXPECT_EQ(probe.printed.size(), 34u) << probe.environment << ": " << probe.printed;
    std::printf("%s: %s", probe.environment.c_str(), probe.printed.c_str());
  }
  for (const Probe& probe : probes) {
    EXPECT_EQ(probe.printed, probes[0].printed) << probe.environment;
  }
  // The usual and the wide substep kernels agree too.
  const std::string& hashes = probes[0].printed;
  EXPECT_EQ(hashes.substr(0, 16), hashes.substr(17, 16));
}

/// Velocities after one frame of `world`, which has one body of each density in `densities` side
/// by side (a static one where the density is negative).
std::vector<float> VelocitiesAfterOneFrame(bool deterministic,
                                           const std::vector<float>& densities) {
  World world(TestRuntime(), true, TinyWorld().Grid(24).Particles(8000).Bodies(8).Walls());
  world.SetDeterministicStepping(deterministic);
  for (size_t i = 0; i < densities.size(); ++i) {
    const bool fixed = densities[i] < 0.0f;
    Kinematics k({0.25f + 0.2f * i, 0.4f}, 0.0f, {0.3f, -0.2f}, 0.0f,
                 fixed ? Mobility::Static : Mobility::Dynamic);
    // A soft fluid (100 Pa): stable at every density here, so the two sums are compared, not
    // how an unstable body amplifies their last bits.
    world.CreateBody(Material(MaterialType::Fluid, std::abs(densities[i]), 1e-4f, 0.2f), k,
                     BoxShape({0.09f, 0.09f}), 0);
  }
  world.Step(5e-4f);
  std::vector<float> v = ReadBack(world.Runtime(), WorldAccess::State(world).particle_v);
  v.resize(2 * static_cast<size_t>(WorldAccess::State(world).world_cur_n_particles));
  return v;
}

TEST(DeterministicStepping, FixedPointSumsMatchFloatSumsAcrossDensitiesAndStaticBodies) {
  // Bodies that touch: a dynamic pair 10^4 apart in density, and fluid resting on a static block.
  struct Case {
    std::vector<float> densities;
    float tolerance;  // relative to the largest speed
  };
  const Case cases[] = {
      {{1.0f}, 2e-6f},
      {{1000.0f, 0.1f}, 1e-4f},
      {{1.0f, -1.0f}, 2e-6f},
  };
  for (const Case& c : cases) {
    const std::vector<float> fixed = VelocitiesAfterOneFrame(true, c.densities);
    const std::vector<float> floats = VelocitiesAfterOneFrame(false, c.densities);
    ASSERT_EQ(fixed.size(), floats.size());
    float largest = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < fixed.size(); ++i) {
      largest = std::max(largest, std::abs(floats[i]));
      worst = std::max(worst, std::abs(fixed[i] - floats[i]));
    }
    EXPECT_GT(largest, 0.1f);
    EXPECT_LE(worst, c.tolerance * largest) << "densities " << c.densities.size();
  }
}

/// Launches of the deterministic kernels and of the ones without fixed-point code so far.
struct VariantLaunches {
  uint64_t plain = 0, deterministic = 0;
};

TEST(DeterministicStepping, EachSettingRunsOnlyTheKernelsBuiltForIt) {
  // The kernels without the setting hold no fixed-point code (a device that runs both sides of a
  // branch would pay for it every substep): each frame must run the ones of its setting, on the
  // two-grid path, the one-grid path (a force field's frame) and in the mesh pass, and the
  // per-frame units are set only with the setting on.
  World world(TestRuntime(), true, TinyWorld().Grid(24).Particles(2000).Elements(64).Walls());
  std::vector<glm::vec2> square = {{0.0f, 0.0f}, {0.05f, 0.0f}, {0.05f, 0.05f}, {0.0f, 0.05f}};
  world.CreateMeshBody(Material(MaterialType::Elastic, 1.0f, 0.01f, 0.3f),
                       Kinematics({0.5f, 0.5f}, 0.0f, {}, 0.0f, Mobility::Dynamic), square,
                       {0, 1, 2, 0, 2, 3}, 0);
  world.CreateBody(Material(MaterialType::Elastic, 1.0f, 0.01f, 0.3f),
                   Kinematics({0.3f, 0.3f}, 0.0f, {}, 0.0f, Mobility::Dynamic),
                   BoxShape({0.05f, 0.05f}), 0);
  const WorldState& s = WorldAccess::State(world);
  auto launches = [&](const Kernel& plain, const Kernel& deterministic) {
    return VariantLaunches{plain.Launches(), deterministic.Launches()};
  };
  for (const bool deterministic : {false, true, false}) {
    world.SetDeterministicStepping(deterministic);
    const uint64_t scales = s.kernels.calc_fixed_point_scales.Launches();
    const VariantLaunches mesh =
        launches(s.kernels.calc_lagrangian_force, s.kernels.calc_lagrangian_force_deterministic);
    const VariantLaunches scatter = launches(s.kernels.p2g, s.kernels.p2g_deterministic);
    world.Step(1e-3f);  // the two-grid path
    const std::string turn = s.grid_turns.substep[0].Signature()->name;
    EXPECT_EQ(turn.find("_deterministic") != std::string::npos, deterministic) << turn;
    world.AddForceField({0.0f, 1.0f}, 1e-3f, {0.5f, 0.5f}, 0.1f);
    world.Step(1e-3f);  // the one-grid path
    const VariantLaunches mesh_after =
        launches(s.kernels.calc_lagrangian_force, s.kernels.calc_lagrangian_force_deterministic);
    const VariantLaunches scatter_after = launches(s.kernels.p2g, s.kernels.p2g_deterministic);
    EXPECT_EQ(mesh_after.plain > mesh.plain, !deterministic);
    EXPECT_EQ(mesh_after.deterministic > mesh.deterministic, deterministic);
    EXPECT_EQ(scatter_after.plain > scatter.plain, !deterministic);
    EXPECT_EQ(scatter_after.deterministic > scatter.deterministic, deterministic);
    EXPECT_EQ(s.kernels.calc_fixed_point_scales.Launches() - scales, deterministic ? 2u : 0u);
  }
}

TEST(DeterministicStepping, WarnsOnceWhenAShareLeavesTheFixedPointRange) {
  // The range ends at 256 momentum units of the heaviest particle moving one cell per substep.
  struct Case {
    float cells_per_substep;
    bool warns;
  };
  const float dx = 1.0f / 16.0f, dt = 1e-4f;
  for (const Case& c : {Case{100.0f, false}, Case{2000.0f, true}}) {
    World world(TestRuntime(), true, TinyWorld().Grid(16).Particles(200).Extent({1.0f, 1.0f}));
    world.SetDeterministicStepping(true);
    world.SetSubstepTimeStep(dt);
    world.SetGravity({0.0f, 0.0f});
    const float speed = c.cells_per_substep * dx / dt;
    world.CreateCustomBody(Material(MaterialType::Fluid, 1.0f, 1.0f, 0.2f),
                           Kinematics({0.5f, 0.5f}, 0.0f, {speed, 0.0f}, 0.0f, Mobility::Dynamic),
                           {{0.0f, 0.0f}}, 0);
    ::testing::internal::CaptureStdout();
    world.Step(dt);
    world.Step(dt);  // the next frame reads the mark the first one left
    world.Step(dt);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const size_t first = out.find("deterministic stepping clamped");
    EXPECT_EQ(first != std::string::npos, c.warns) << c.cells_per_substep << "\n" << out;
    if (c.warns)
      EXPECT_EQ(out.find("deterministic stepping clamped", first + 1), std::string::npos);
  }
}

}  // namespace
}  // namespace plumo
