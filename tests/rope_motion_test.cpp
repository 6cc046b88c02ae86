// Ropes and pulleys between light particles move as the closed forms of mechanics say: a pendulum
// swings with its period, an Atwood machine accelerates by g (m_b - m_a) / (m_a + m_b).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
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

glm::vec2 Position(World& world, int slot) {
  const std::vector<float> x = ReadBack(world.Runtime(), WorldAccess::State(world).particle_x);
  return {x[2 * slot], x[2 * slot + 1]};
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

// Two light particles over a pulley, 1 : 3: the heavy one falls at g / 2. Over 0.2 s it falls
// g t^2 / 4 = 0.098 within 1 % (the rope's stretch, 1.5 g / k = 2e-5 of its length, and the first
// substeps' take-up of it are far below that).
TEST(RopeMotion, ALightAtwoodMachineAcceleratesAsTheClosedFormSays) {
  World world(TestRuntime(), true, LightWorld());
  const glm::vec2 p1(0.3f, 0.8f), p2(0.7f, 0.8f);
  const float m_a = 0.01f, m_b = 0.03f;
  const int a = AddBob(world, {0.3f, 0.5f}, m_a);
  const int b = AddBob(world, {0.7f, 0.5f}, m_b);
  world.AddPulleyConstraint(a, b, p1, p2, 0.6f);
  const double duration = 0.2;
  for (int frame = 0; frame < static_cast<int>(std::lround(duration / kFrame)); ++frame) {
    world.Step(kFrame);
  }
  const double acceleration = kG * (m_b - m_a) / (m_a + m_b);
  const double fall = 0.5 - Position(world, b).y, rise = Position(world, a).y - 0.5;
  std::printf("Atwood: %.3f m/s^2, closed form %.3f m/s^2\n", 2.0 * fall / (duration * duration),
              acceleration);
  EXPECT_NEAR(fall / (0.5 * acceleration * duration * duration), 1.0, 0.01) << "fall " << fall;
  EXPECT_NEAR(rise / fall, 1.0, 1e-3);
}

}  // namespace
}  // namespace plumo
