// Blocks on rotated colliders: a ramp's surface is as smooth as its shape, whatever the rotation
// or the shape family. Frictionless, a block slides down at g sin(slope); with friction it slides
// below the slope's tangent and holds above it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plumo/plumo.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kG = 9.8f;
constexpr float kBlockHalfHeight = 0.025f;

enum class Ramp { Slab, Capsule, Wedge };

// A ramp rising to the right at `slope` radians whose top face passes through `face` (the middle
// of its length, 0.8 long): a rotated box slab, a rotated capsule, or an unrotated polygon wedge
// whose long side is the slope.
struct RampGeometry {
  glm::vec2 face{0.5f, 0.5f};
  glm::vec2 tangent() const { return {std::cos(slope), std::sin(slope)}; }
  glm::vec2 normal() const { return {-std::sin(slope), std::cos(slope)}; }
  float slope;
};

void MakeRamp(World& world, Ramp ramp, const RampGeometry& g, float friction) {
  const CollisionParameter contact(CollisionType::Separate, friction, 0.0f);
  const float half_thickness = 0.06f;
  const glm::vec2 centre = g.face - half_thickness * g.normal();
  const auto posed = [](glm::vec2 c, float rotation) {
    return Kinematics(c, rotation, glm::vec2(0.0f), 0.0f, Mobility::Static);
  };
  switch (ramp) {
    case Ramp::Slab:
      world.CreateCollider(posed(centre, g.slope), BoxShape({0.4f, half_thickness}), contact);
      break;
    case Ramp::Capsule:
      world.CreateCollider(posed(centre, g.slope), CapsuleShape(0.4f, half_thickness), contact);
      break;
    case Ramp::Wedge: {
      // Right-angled wedge under the face: its hypotenuse is the slope.
      const glm::vec2 low = g.face - 0.4f * g.tangent();
      const glm::vec2 high = g.face + 0.4f * g.tangent();
      const float base = low.y - 0.05f;
      const std::vector<glm::vec2> corners = {{low.x - 0.04f, low.y},
                                              {low.x - 0.04f, base},
                                              {high.x, base},
                                              high,
                                              low};
      std::vector<glm::vec2> local;
      for (const glm::vec2& p : corners) local.push_back(p - g.face);
      world.CreateCollider(posed(g.face, 0.0f), PolygonShape(local), contact);
      break;
    }
  }
}

// The block's mean velocity along the ramp's tangent (uphill positive).
float MeanSpeedAlong(const World& world, glm::vec2 tangent) {
  const std::vector<glm::vec2> v = world.GetParticleVelocityHostBuffer();
  float sum = 0.0f;
  for (const glm::vec2& u : v) sum += glm::dot(u, tangent);
  return v.empty() ? 0.0f : sum / float(v.size());
}

// Mean speeds along the ramp after frames `from` and `to` of an elastic block set down at rest on
// it, 0.15 up from the middle of its face and half a cell above it.
struct Speeds {
  float from, to;
  float Rate(int frames) const { return (to - from) / (frames * kFrame); }
};

Speeds SpeedsDown(Ramp ramp, float slope, float friction, int from, int to) {
  World world(testing::TestRuntime(), false,
              testing::TinyWorld().Grid(64).Particles(1024).Elements(2).Substep(2e-4f).Query());
  const RampGeometry g{{0.5f, 0.5f}, slope};
  MakeRamp(world, ramp, g, friction);
  const float dx = world.GetWorldConfig().dx;
  const glm::vec2 at = g.face + 0.15f * g.tangent() + (kBlockHalfHeight + 0.5f * dx) * g.normal();
  world.CreateBody(Material(MaterialType::Elastic, 1000.0f, 0.05f, 0.3f),
                   Kinematics(at, slope, glm::vec2(0.0f), 0.0f, Mobility::Dynamic),
                   BoxShape({0.08f, kBlockHalfHeight}), 0);
  Speeds speeds{};
  for (int frame = 1; frame <= to; ++frame) {
    world.Step(kFrame);
    if (frame == from) speeds.from = MeanSpeedAlong(world, g.tangent());
  }
  speeds.to = MeanSpeedAlong(world, g.tangent());
  return speeds;
}

struct RampCase {
  Ramp ramp;
  float slope;
  float friction;
};

class RampContact : public ::testing::TestWithParam<RampCase> {};

// Measured over frames 3 to 15, once the block has landed. Below the tangent the block accelerates
// down the ramp at g (sin - friction cos) (within 10 %); above it, it stays at rest.
TEST_P(RampContact, ABlockSlidesDownAtItsSlopeOrHoldsAboveTheTangent) {
  const RampCase& c = GetParam();
  const Speeds s = SpeedsDown(c.ramp, c.slope, c.friction, 3, 15);
  const float margin = kG * (c.friction * std::cos(c.slope) - std::sin(c.slope));
  if (margin < 0.0f) {
    EXPECT_NEAR(s.Rate(12), margin, -0.1f * margin);
  } else {
    EXPECT_LT(std::abs(s.to), 0.02f);  // at rest
  }
}

constexpr float kGentle = 0.3f;
constexpr float kSteep = 40.0f * 3.14159265f / 180.0f;  // tangent 0.84

std::vector<RampCase> EveryRamp() {
  std::vector<RampCase> cases;
  for (Ramp ramp : {Ramp::Slab, Ramp::Capsule, Ramp::Wedge}) {
    cases.push_back({ramp, kGentle, 0.0f});
    cases.push_back({ramp, kSteep, 0.6f});
    cases.push_back({ramp, kSteep, 1.0f});
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<RampCase>& info) {
  const RampCase& c = info.param;
  const std::vector<std::string> names = {"slab", "capsule", "wedge"};
  return names[int(c.ramp)] + (c.slope == kGentle ? "_gentle" : "_steep") + "_friction_" +
         std::to_string(int(c.friction * 10.0f + 0.5f)) + "_tenths";
}

INSTANTIATE_TEST_SUITE_P(Ramps, RampContact, ::testing::ValuesIn(EveryRamp()), CaseName);

}  // namespace
}  // namespace plumo
