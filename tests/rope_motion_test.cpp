// Ropes and pulleys move as the closed forms of mechanics say (a pendulum swings with its period,
// an Atwood machine accelerates by g (m_b - m_a) / (m_a + m_b)) for light and heavy weights, and
// hold still or keep their energy at every substep a frame may take, fixed or adaptive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plumo/world.hpp"
#include "body_placement.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::ReadBack;
using testing::TestRuntime;

constexpr double kPi = 3.14159265358979323846;
constexpr double kG = 9.8;
constexpr float kFrame = 1.0f / 200.0f;

// A 64^2 unit world: a particle of density 0.01 weighs 6.1e-7, so the rope damping of a substep,
// 0.1 * 1e-4 / 6.1e-7, is 16 times the particle's own velocity along the rope.
WorldConfig LightWorld() {
  return testing::TinyWorld()
      .Grid(64)
      .SuperSampling(1)
      .Particles(4)
      .Bodies(4)
      .Constraints(4)
      .ConstraintsOn();
}

// One single-particle body of the given density at `at`, without stiffness (a lone particle has
// nothing to be stiff against); returns its particle slot.
int AddBob(World& world, glm::vec2 at, float density) {
  const Material material(MaterialType::Elastic, density, 0.0f, 0.2f);
  world.CreateCustomBody(material, At(at), {{0.0f, 0.0f}}, 0);
  return world.GetCurrentParticleCount() - 1;
}

glm::vec2 Row(World& world, const ti::NdArray<float>& array, int slot) {
  const std::vector<float> x = ReadBack(world.Runtime(), array);
  return {x[2 * slot], x[2 * slot + 1]};
}

glm::vec2 Position(World& world, int slot) {
  return Row(world, WorldAccess::State(world).particle_x, slot);
}

glm::vec2 Velocity(World& world, int slot) {
  return Row(world, WorldAccess::State(world).particle_v, slot);
}

// Heavy weights as a game makes them: elastic particles of density 600 and E 40 as given (no 1e6
// scale) on a 64^2 unit world, each weighing 600 (1/128)^2 = 0.037.
constexpr float kHeavyDensity = 600.0f;

WorldConfig HeavyWorld() {
  WorldConfig config = LightWorld();
  config.scale_E_by_1e6 = 0;
  return config;
}

int AddWeight(World& world, glm::vec2 at, float density = kHeavyDensity) {
  const Material material(MaterialType::Elastic, density, 40.0f, 0.2f);
  world.CreateCustomBody(material, At(at), {{0.0f, 0.0f}}, 0);
  return world.GetCurrentParticleCount() - 1;
}

// How a world divides its frames: fixed substeps of a given length, or adaptive ones under a
// ceiling of a whole 1/60 s frame (a lone elastic weight lets the adaptive rule take all of it).
struct Substeps {
  const char* name;
  float substep_dt;
  bool adaptive;
};
constexpr Substeps kEverySubstep[] = {
    {"fixed 1e-4", 1e-4f, false}, {"fixed 4e-4", 4e-4f, false}, {"adaptive", 1.0f / 60.0f, true}};

std::unique_ptr<World> HeavyWorldWith(const Substeps& substeps) {
  WorldConfig config = HeavyWorld();
  config.substep_dt = substeps.substep_dt;
  auto world = std::make_unique<World>(TestRuntime(), true, config);
  world->SetAdaptiveSubsteps(substeps.adaptive);
  return world;
}

// Released at 0.2 rad, the bob passes below the anchor a quarter period later and again half a
// period after that; the closed form with its amplitude term, T0 (1 + theta^2 / 16), is met within
// 1 %: the frames are 5 ms and the crossings are interpolated, worth about 0.1 %.
TEST(RopeMotion, ALightPendulumSwingsWithItsPeriod) {
  World world(TestRuntime(), true, LightWorld());
  const glm::vec2 anchor(0.5f, 0.8f);
  const double length = 0.1, theta = 0.2;
  const int bob =
      AddBob(world, anchor + glm::vec2(length * std::sin(theta), -length * std::cos(theta)), 0.01f);
  world.AddDistanceConstraintParticlePoint(bob, anchor,
                                           glm::distance(Position(world, bob), anchor));
  std::vector<double> crossings;
  double t = 0.0, last = Position(world, bob).x - anchor.x;
  while (crossings.size() < 2 && t < 0.6) {
    world.Step(kFrame);
    t += kFrame;
    const double now = Position(world, bob).x - anchor.x;
    if ((last > 0.0) != (now > 0.0)) crossings.push_back(t - kFrame * now / (now - last));
    last = now;
  }
  ASSERT_EQ(crossings.size(), 2u) << "the bob does not swing";
  const double period = 2.0 * (crossings[1] - crossings[0]);
  const double expected = 2.0 * kPi * std::sqrt(length / kG) * (1.0 + theta * theta / 16.0);
  std::printf("pendulum: period %.4f s, closed form %.4f s\n", period, expected);
  EXPECT_NEAR(period / expected, 1.0, 0.01) << "period " << period << " s";
  EXPECT_NEAR(glm::distance(Position(world, bob), anchor), length, 1e-3);
}

// Two particles over a pulley, 1 : 3, light (densities 0.01 and 0.03) and heavy (10000 and
// 30000), at the default substep: the heavy one falls at g / 2, over 0.2 s g t^2 / 4 = 0.098
// within 1 %, and the rope keeps its length within 1e-4 (its stretch under the load is 1.5 g / k,
// 3e-6).
TEST(RopeMotion, AtwoodMachinesAccelerateAsTheClosedFormSays) {
  for (const float m_a : {0.01f, 10000.0f}) {
    const float m_b = 3.0f * m_a;
    const std::string what = "densities " + std::to_string(m_a) + " : " + std::to_string(m_b);
    World world(TestRuntime(), true, HeavyWorld());
    const glm::vec2 p1(0.3f, 0.8f), p2(0.7f, 0.8f);
    const int a = AddWeight(world, {0.3f, 0.5f}, m_a);
    const int b = AddWeight(world, {0.7f, 0.5f}, m_b);
    world.AddPulleyConstraint(a, b, p1, p2, 0.6f);
    const double duration = 0.2;
    for (int frame = 0; frame < static_cast<int>(std::lround(duration / kFrame)); ++frame) {
      world.Step(kFrame);
    }
    const double acceleration = kG * (m_b - m_a) / (m_a + m_b);
    const glm::vec2 xa = Position(world, a), xb = Position(world, b);
    const double fall = 0.5 - xb.y, rise = xa.y - 0.5;
    std::printf("Atwood %s: %.3f m/s^2, closed form %.3f m/s^2\n", what.c_str(),
                2.0 * fall / (duration * duration), acceleration);
    EXPECT_NEAR(fall / (0.5 * acceleration * duration * duration), 1.0, 0.01)
        << what << ": fall " << fall;
    EXPECT_NEAR(rise / fall, 1.0, 1e-3) << what;
    EXPECT_NEAR(glm::distance(xa, p1) + glm::distance(xb, p2), 0.6, 1e-4) << what;
  }
}

// Two equal weights under wheels at (0.4, 0.8) and (0.6, 0.8), the rope exactly as long as the
// geometry: neither side outweighs the other, so for 2 s neither moves more than 5 mm, whatever
// the substep.
TEST(RopeMotion, ABalancedPulleyHoldsStillAtEverySubstep) {
  const glm::vec2 p1(0.4f, 0.8f), p2(0.6f, 0.8f), rest_a(0.4f, 0.55f), rest_b(0.6f, 0.55f);
  for (const Substeps& substeps : kEverySubstep) {
    std::unique_ptr<World> world = HeavyWorldWith(substeps);
    const int a = AddWeight(*world, rest_a);
    const int b = AddWeight(*world, rest_b);
    world->AddPulleyConstraint(a, b, p1, p2, 0.5f);
    double worst = 0.0;
    for (int frame = 0; frame < 120; ++frame) {
      world->Step(1.0f / 60.0f);
      worst = std::max({worst, static_cast<double>(glm::distance(Position(*world, a), rest_a)),
                        static_cast<double>(glm::distance(Position(*world, b), rest_b))});
    }
    std::printf("balanced pulley, %s: moved at most %.3g mm\n", substeps.name, 1e3 * worst);
    EXPECT_LT(worst, 5e-3) << substeps.name;
  }
}

// A heavy weight on a 0.2 rope released at 0.6 rad: over 3 s its energy (kinetic plus potential
// above the lowest point of the swing) never rises above 1.02 of what it started with, whatever
// the substep (the long substeps; the default one is slow to run for 3 s and the balanced pulley
// covers it). Holding the weight on its circle costs the swing a little every substep (0.93 of it
// is left after 3 s at 4e-4, 0.65 at one substep a frame), never more than half.
TEST(RopeMotion, APendulumNeverGainsEnergyAtAnySubstep) {
  const glm::vec2 anchor(0.5f, 0.8f);
  const double length = 0.2, theta = 0.6;
  for (const Substeps& substeps : {kEverySubstep[1], kEverySubstep[2]}) {
    std::unique_ptr<World> world = HeavyWorldWith(substeps);
    const int bob =
        AddWeight(*world, anchor + glm::vec2(length * std::sin(theta), -length * std::cos(theta)));
    world->AddDistanceConstraintParticlePoint(bob, anchor, static_cast<float>(length));
    const auto energy = [&] {
      const glm::vec2 v = Velocity(*world, bob);
      const double height = Position(*world, bob).y - (anchor.y - length);
      return 0.5 * glm::dot(v, v) + kG * height;
    };
    const double start = energy();
    double highest = start, last = start;
    for (int frame = 0; frame < 180; ++frame) {
      world->Step(1.0f / 60.0f);
      last = energy();
      highest = std::max(highest, last);
    }
    std::printf("pendulum, %s: energy at most %.4f, at the end %.4f of the start\n", substeps.name,
                highest / start, last / start);
    EXPECT_LE(highest / start, 1.02) << substeps.name;
    EXPECT_GE(last / start, 0.5) << substeps.name;
  }
}

}  // namespace
}  // namespace plumo
