// Adaptive substeps: the stable substep of the stiffest material and the fastest particle, whole
// frames, the cap and its warning, and the warning for materials too stiff for a fixed substep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "body_placement.hpp"
#include "plumo/shapes.hpp"
#include "plumo/world.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::TestRuntime;

// A 32-cell grid (dx 1/32) with the Young's modulus sent as given, and a configured substep of
// 1e-3 s: at the default Courant number of 0.3 a material whose modulus over density is 87.89
// (waves at 9.375 units per second) has a stable substep of exactly 1e-3 s.
constexpr float kThresholdModulus = 87.890625f;  // (0.3 / 32 / 1e-3)^2

WorldConfig SmallWorld(glm::vec2 gravity = {0.0f, 0.0f}) {
  WorldConfig config =
      testing::TinyWorld().Grid(32).Particles(1024).Substep(1e-3f).Gravity(gravity);
  config.scale_E_by_1e6 = 0;
  return config;
}

std::string StepCapturingOutput(World& world, float dt) {
  ::testing::internal::CaptureStdout();
  world.Step(dt);
  return ::testing::internal::GetCapturedStdout();
}

struct StableCase {
  const char* name;
  Material material;
  glm::vec2 velocity;
  Mobility mobility;
  int substeps;  // in a frame of 1e-2 s
};

// Each limit at its threshold: just below it the configured substep holds (10 substeps), just
// above it the frame needs an eleventh. The density is the particles' own, the fluid feels only
// the volume term, static bodies and the speed of their particles do not count.
TEST(AdaptiveSubsteps, StableSubstepOfTheStiffestMaterialAndTheFastestParticle) {
  constexpr float E = kThresholdModulus;
  const StableCase cases[] = {
      {"softer", Material(MaterialType::Elastic, 1.0f, 0.98f * E, 0.0f), {}, Mobility::Dynamic, 10},
      {"stiffer",
       Material(MaterialType::Elastic, 1.0f, 1.02f * E, 0.0f),
       {},
       Mobility::Dynamic,
       11},
      {"denser",
       Material(MaterialType::Elastic, 4.0f, 4.0f * 0.98f * E, 0.0f),
       {},
       Mobility::Dynamic,
       10},
      {"denser stiffer",
       Material(MaterialType::Elastic, 4.0f, 4.0f * 1.02f * E, 0.0f),
       {},
       Mobility::Dynamic,
       11},
      // nu 0.25: the volume modulus is 0.4 E, with the shear term 1.2 E.
      {"fluid",
       Material(MaterialType::Fluid, 1.0f, 0.98f * E / 0.4f, 0.25f),
       {},
       Mobility::Dynamic,
       10},
      {"stiffer fluid",
       Material(MaterialType::Fluid, 1.0f, 1.02f * E / 0.4f, 0.25f),
       {},
       Mobility::Dynamic,
       11},
      {"shear",
       Material(MaterialType::Elastic, 1.0f, 1.02f * E / 1.2f, 0.25f),
       {},
       Mobility::Dynamic,
       11},
      {"static",
       Material(MaterialType::Elastic, 1.0f, 100.0f * E, 0.0f),
       {2.39f, 0.0f},
       Mobility::Static,
       10},
      // A particle may cover 0.3 of the speed limit of 0.25 cells a substep: 2.34 units per
      // second at 1e-3 s.
      {"slower",
       Material(MaterialType::Elastic, 1.0f, 0.0f, 0.0f),
       {2.30f, 0.0f},
       Mobility::Dynamic,
       10},
      {"faster",
       Material(MaterialType::Elastic, 1.0f, 0.0f, 0.0f),
       {0.0f, -2.39f},
       Mobility::Dynamic,
       11},
  };
  for (const StableCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world(TestRuntime(), true, SmallWorld());
    world.SetAdaptiveSubsteps(true);
    world.CreateBody(c.material, Kinematics({0.5f, 0.5f}, 0.0f, c.velocity, 0.0f, c.mobility),
                     CircleShape(0.05f), 0);
    world.Step(1e-2f);
    const FrameSubsteps frame = world.GetLastFrameSubsteps();
    EXPECT_EQ(frame.count, c.substeps);
    EXPECT_NEAR(frame.count * frame.substep_dt, 1e-2f, 1e-8f);
  }
}

// n = ceil(dt / substep) substeps of dt / n: a falling particle gains g dt whatever dt is, where
// fixed substeps drop the time left after the whole ones.
TEST(AdaptiveSubsteps, FramesSimulateTheirWholeTime) {
  struct Case {
    float dt;
    int substeps;
  };
  for (const Case& c : {Case{1e-2f, 10}, Case{1.05e-2f, 11}, Case{1.0f / 60.0f, 17}}) {
    SCOPED_TRACE(c.dt);
    World world(TestRuntime(), true, SmallWorld({0.0f, -9.8f}));
    world.SetAdaptiveSubsteps(true);
    world.SetWorldQueryEnabled(true);
    world.CreateCustomBody(Material(MaterialType::Elastic, 1.0f, 0.0f, 0.0f), At({0.5f, 0.5f}),
                           {{0.0f, 0.0f}}, 0);
    world.Step(c.dt);
    const FrameSubsteps frame = world.GetLastFrameSubsteps();
    EXPECT_EQ(frame.count, c.substeps);
    EXPECT_FLOAT_EQ(frame.count * frame.substep_dt, c.dt);
    EXPECT_FLOAT_EQ(frame.simulated_dt, frame.count * frame.substep_dt);
    EXPECT_NEAR(world.GetParticleVelocityHostBuffer().at(0).y, -9.8f * c.dt, 1e-6f);
  }
}

// A material change, and an impulse, count from the frame that applies them.
TEST(AdaptiveSubsteps, ChangesArePickedUpByTheNextFrame) {
  World world(TestRuntime(), true, SmallWorld());
  world.SetAdaptiveSubsteps(true);
  world.CreateBody(Material(MaterialType::Elastic, 1.0f, 0.0f, 0.0f), At({0.5f, 0.5f}),
                   CircleShape(0.05f), 0);
  world.Step(1e-2f);
  EXPECT_EQ(world.GetLastFrameSubsteps().count, 10);
  world.SetBodyMaterialById(0, Material(MaterialType::Elastic, 1.0f, 1000.0f, 0.0f));
  world.Step(1e-2f);
  EXPECT_EQ(world.GetLastFrameSubsteps().count, 34);  // ceil(1e-2 / (0.3 / 32 / sqrt(1000)))
  world.SetBodyMaterialById(0, Material(MaterialType::Elastic, 1.0f, 0.0f, 0.0f));
  world.Step(1e-2f);
  EXPECT_EQ(world.GetLastFrameSubsteps().count, 10);
  world.ApplyLinearImpulseById(0, {2.39f, 0.0f});
  world.Step(1e-2f);
  EXPECT_EQ(world.GetLastFrameSubsteps().count, 11);
}

// A frame that needs more substeps than the cap runs the cap's worth of stable substeps, slowed,
// and says so once, naming the body; one that needs exactly the cap runs its whole time.
TEST(AdaptiveSubsteps, CapSlowsTheFrameWithOneWarning) {
  const Material stiff(MaterialType::Elastic, 1.0f, 1000.0f, 0.0f);  // 34 substeps in 1e-2 s
  for (int cap : {34, 33}) {
    SCOPED_TRACE(cap);
    World world(TestRuntime(), true, SmallWorld());
    world.SetAdaptiveSubsteps(true);
    world.SetMaxSubstepsPerFrame(cap);
    world.CreateBody(stiff, At({0.5f, 0.5f}), CircleShape(0.05f), 0);
    const std::string first = StepCapturingOutput(world, 1e-2f);
    const FrameSubsteps frame = world.GetLastFrameSubsteps();
    const std::string second = StepCapturingOutput(world, 1e-2f);
    EXPECT_EQ(frame.count, cap);
    EXPECT_EQ(second, "");
    if (cap == 34) {
      EXPECT_EQ(first, "");
      EXPECT_FLOAT_EQ(frame.simulated_dt, 1e-2f);
    } else {
      EXPECT_NE(first.find("body 0 (device E 1e+03, density 1) needs substeps of 0.000296 s, "
                           "more than 33 a frame"),
                std::string::npos)
          << first;
      EXPECT_NEAR(frame.substep_dt, 0.3f / 32.0f / std::sqrt(1000.0f), 1e-9f);
      EXPECT_LT(frame.simulated_dt, 1e-2f);
    }
  }
}

TEST(AdaptiveSubsteps, SettingsRefuseValuesOutOfRange) {
  World world(TestRuntime(), false, SmallWorld());
  for (int cap : {0, -5, World::kMaxSubstepsPerFrame + 1}) world.SetMaxSubstepsPerFrame(cap);
  for (float courant : {0.0f, -1.0f, NAN, INFINITY}) world.SetSubstepCourantNumber(courant);
  EXPECT_EQ(world.GetSubstepSettings().max_substeps_per_frame, 1000);
  EXPECT_EQ(world.GetSubstepSettings().courant_number, 0.3f);
  EXPECT_FALSE(world.GetSubstepSettings().adaptive);
  world.SetMaxSubstepsPerFrame(World::kMaxSubstepsPerFrame);
  world.SetSubstepCourantNumber(0.25f);
  EXPECT_EQ(world.GetSubstepSettings().max_substeps_per_frame, World::kMaxSubstepsPerFrame);
  EXPECT_EQ(world.GetSubstepSettings().courant_number, 0.25f);
}

// With fixed substeps a material that cannot hold together at the world's substep is named once,
// when its body is added or changed to it; at its threshold and below nothing is said. Each type
// comes apart at its own Courant number: on this grid and substep a wave of `courant` x 31.25
// units per second crosses that many cells a substep.
struct BreakingCase {
  MaterialType type;
  double courant;
  double modulus_per_E;  // the P-wave modulus over E at the case's Poisson ratio
  float nu;
};

Material AtThreshold(const BreakingCase& c, float factor) {
  const double wave = c.courant * 31.25;
  return Material(c.type, 1.0f, static_cast<float>(factor * wave * wave / c.modulus_per_E), c.nu);
}

TEST(StabilityWarning, NamesMaterialsTooStiffForTheSubstep) {
  const std::string expected =
      "cannot hold together at the substep time 0.001 s on this grid; its largest stable substep "
      "is 0.00099 s.";
  const BreakingCase types[] = {{MaterialType::Fluid, 0.7, 0.4, 0.25f},
                                {MaterialType::Elastic, 1.0, 1.0, 0.0f},
                                {MaterialType::Snow, 1.3, 1.0, 0.0f},
                                {MaterialType::Sand, 1.3, 1.0, 0.0f}};
  for (const BreakingCase& type : types) {
    struct Case {
      bool adaptive;
      float factor;
      bool warns;
    };
    for (const Case& c : {Case{false, 0.98f, false}, Case{false, 1.02f, true},
                          Case{true, 1.02f, false}}) {
      SCOPED_TRACE("type " + std::to_string(static_cast<int>(type.type)) + " at " +
                   std::to_string(c.factor));
      World world(TestRuntime(), true, SmallWorld());
      world.SetAdaptiveSubsteps(c.adaptive);
      const Material material = AtThreshold(type, c.factor);
      world.CreateBody(material, At({0.5f, 0.5f}), CircleShape(0.05f), 0);
      const std::string out = StepCapturingOutput(world, 1e-3f);
      EXPECT_EQ(out.find("body 0 (device E ") != std::string::npos, c.warns) << out;
      EXPECT_EQ(out.find(expected) != std::string::npos, c.warns) << out;
      // A second body of the same material says nothing new.
      world.CreateBody(material, At({0.3f, 0.5f}), CircleShape(0.05f), 0);
      EXPECT_EQ(StepCapturingOutput(world, 1e-3f), "");
    }
  }
  const BreakingCase& elastic = types[1];
  World world(TestRuntime(), true, SmallWorld());
  world.CreateBody(AtThreshold(elastic, 0.98f), At({0.5f, 0.5f}), CircleShape(0.05f), 0);
  world.Step(1e-3f);
  world.SetBodyMaterialById(0, AtThreshold(elastic, 1.02f));
  const std::string out = StepCapturingOutput(world, 1e-3f);
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

// The default material (E 1e9 on the device) in the default world: fixed substeps of 1e-4 s
// blow a falling disc up to twice its size within ten frames; adaptive ones keep its size (its
// frames, capped, run slowed).
float DiscSpread(const World& world) {
  const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
  glm::vec2 centroid(0.0f);
  for (glm::vec2 p : x) centroid += p / static_cast<float>(x.size());
  float spread = 0.0f;
  for (glm::vec2 p : x) spread = std::max(spread, glm::length(p - centroid));
  return spread;
}

TEST(AdaptiveSubsteps, DefaultMaterialDiscKeepsItsSize) {
  for (bool adaptive : {false, true}) {
    SCOPED_TRACE(adaptive);
    // The default world, with room for this one body only (the physics is the same).
    WorldConfig config = testing::TinyWorld(WorldConfig()).Particles(2048).Bodies(2).Query();
    World world(TestRuntime(), true, config);
    world.SetAdaptiveSubsteps(adaptive);
    world.SetMaxSubstepsPerFrame(10);  // slowed, not spiralling: the test stays quick
    world.CreateBody(Material(), At({0.5f, 0.15f}), CircleShape(0.05f), 0);
    ::testing::internal::CaptureStdout();
    world.Step(1.0f / 60.0f);
    const float start = DiscSpread(world);
    for (int frame = 1; frame < (adaptive ? 60 : 10); ++frame) world.Step(1.0f / 60.0f);
    ::testing::internal::GetCapturedStdout();
    const float growth = DiscSpread(world) / start;
    if (adaptive) {
      EXPECT_NEAR(growth, 1.0f, 0.1f);
    } else {
      EXPECT_GT(growth, 1.5f);  // what the adaptive substeps prevent
    }
  }
}

// A dam break stepped adaptively from a long configured substep follows the one stepped with short
// fixed substeps: the surge front stays within 3 % of it over half a second.
std::vector<float> SurgeFront(bool adaptive) {
  // 64^2: about 200 particles in the column, enough for a front that compares within a few per cent.
  WorldConfig config = testing::TinyWorld().Grid(64).Particles(8000).Walls().Query();
  config.scale_E_by_1e6 = 0;
  config.substep_dt = adaptive ? 4e-3f : 1.666e-4f;  // 100 substeps a frame
  World world(TestRuntime(), true, config);
  world.SetAdaptiveSubsteps(adaptive);
  world.CreateBody(Material(MaterialType::Fluid, 1.0f, 400.0f, 0.2f), At({0.2f, 0.25f}),
                   BoxShape({0.1f, 0.15f}), 0);
  std::vector<float> fronts;
  for (int frame = 1; frame <= 30; ++frame) {
    world.Step(1.0f / 60.0f);
    if (frame % 10 != 0) continue;
    // The front: where the water's 98th percentile lies, not its one farthest drop.
    std::vector<float> x;
    for (glm::vec2 p : world.GetParticlePositionHostBuffer()) x.push_back(p.x);
    if (x.empty()) return fronts;
    std::nth_element(x.begin(), x.begin() + x.size() * 98 / 100, x.end());
    const float front = x[x.size() * 98 / 100];
    fronts.push_back(front);
  }
  return fronts;
}

TEST(AdaptiveSubsteps, DamBreakFollowsShortFixedSubsteps) {
  const std::vector<float> fixed = SurgeFront(false);
  const std::vector<float> adaptive = SurgeFront(true);
  ASSERT_EQ(fixed.size(), adaptive.size());
  for (size_t i = 0; i < fixed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(adaptive[i], fixed[i], 0.03f * fixed[i]);
  }
  EXPECT_GT(fixed.back(), fixed.front() + 0.1f);  // the water has surged
}

}  // namespace
}  // namespace plumo
