// Shapes that give nothing say so: a body whose shape samples no particle, a custom body beyond
// what a body can hold, and a polygon ring that crosses itself too long to triangulate quickly.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "bodies/ring_crossing.hpp"
#include "body_placement.hpp"
#include "plumo/body_builder.hpp"
#include "plumo/world.hpp"
#include "printed.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

/// A material that holds together at the default substep, so that only the warnings under test print.
Material Soft() { return Material(MaterialType::Elastic, 1.0f, 1e-4f, 0.2f); }

using testing::At;
using testing::Printed;
using testing::TestRuntime;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct EmptyShapeCase {
  const char* name;
  std::function<std::unique_ptr<Shape>()> shape;
  bool samples;
};

void PrintTo(const EmptyShapeCase& c, std::ostream* os) { *os << c.name; }

class EmptyShapes : public ::testing::TestWithParam<EmptyShapeCase> {};

TEST_P(EmptyShapes, WarnWhenTheySampleNoParticle) {
  World world(TestRuntime(), true, testing::TinyWorld().Grid(16).Particles(4096));
  std::shared_ptr<Body> body;
  const std::string printed = Printed([&] {
    body = world.CreateBody(Soft(), At({0.5f, 0.5f}), *GetParam().shape(), 0);
    world.Step(1e-3f);
  });
  EXPECT_EQ(world.GetCurrentParticleCount() > 0, GetParam().samples);
  EXPECT_EQ(
      printed.find("Warning: body 0 has no particle: its shape is empty") == std::string::npos,
      GetParam().samples)
      << printed;
}

template <typename S, typename... Args>
std::function<std::unique_ptr<Shape>()> Make(Args... args) {
  return [=] { return std::make_unique<S>(args...); };
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, EmptyShapes,
    ::testing::Values(EmptyShapeCase{"BoxZero", Make<BoxShape>(glm::vec2(0.0f, 0.1f)), false},
                      EmptyShapeCase{"BoxNegative", Make<BoxShape>(glm::vec2(-0.1f, -0.1f)), false},
                      EmptyShapeCase{"BoxNaN", Make<BoxShape>(glm::vec2(kNaN, 0.1f)), false},
                      // The table point at the centre lies on a circle of radius 0.
                      EmptyShapeCase{"CircleZero", Make<CircleShape>(0.0f), true},
                      EmptyShapeCase{"CircleNegative", Make<CircleShape>(-0.1f), false},
                      EmptyShapeCase{"CircleNaN", Make<CircleShape>(kNaN), false},
                      EmptyShapeCase{"EllipseZero", Make<EllipseShape>(0.0f, 0.1f), false},
                      EmptyShapeCase{"SmallCircle", Make<CircleShape>(0.02f), true}));

std::vector<glm::vec2> Grid(int n) {
  std::vector<glm::vec2> points;
  for (int i = 0; i < n; ++i) points.push_back({1e-3f * (i % 200), 1e-3f * (i / 200)});
  return points;
}

TEST(CustomBodies, BeyondWhatABodyHoldsAreRefusedNamingTheLimit) {
  constexpr int kLimit = BodyBuilder::kMaxParticlesPerBody;
  World world(TestRuntime(), true, testing::TinyWorld().Grid(16).Particles(2 * kLimit + 2));
  const std::string printed = Printed([&] {
    world.CreateCustomBody(Soft(), At({0.3f, 0.3f}), Grid(kLimit + 1), 0);
    world.CreateCustomBody(Soft(), At({0.3f, 0.3f}), Grid(kLimit), 1);
    world.Step(1e-3f);
  });
  EXPECT_NE(printed.find("Warning: body 0 has 53771 points, more than the 53770 a body can have"),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("body 1"), std::string::npos) << printed;
  EXPECT_EQ(world.GetCurrentParticleCount(), kLimit);
}

// n corners on a circle visited `step` at a time: a star that crosses itself for step > 1.
std::vector<glm::vec2> Star(int n, int step) {
  std::vector<glm::vec2> ring;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * ((i * step) % n) / n;
    ring.push_back({static_cast<float>(0.2 * std::cos(a)), static_cast<float>(0.2 * std::sin(a))});
  }
  return ring;
}

struct RingCase {
  const char* name;
  std::vector<glm::vec2> ring;
  bool crosses;
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class RingCrossing : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingCrossing, IsFound) {
  EXPECT_EQ(RingMayCrossItself(GetParam().ring), GetParam().crosses);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, RingCrossing,
    ::testing::Values(
        RingCase{"Square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false},
        RingCase{"BowTie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, true},
        RingCase{"TouchingAtACorner", {{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}, true},
        RingCase{"CircleOfTenThousand", Star(10000, 1), false},
        RingCase{"StarOfTenThousand", Star(10001, 2), true},
        // Only the last edge crosses (the first), far along the ring.
        RingCase{"CrossingAtTheEnd", {{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, -1}}, true}));

// A ring that crosses itself triangulates in time quadratic in its length: up to the limit it is
// triangulated, above it refused at once with a warning.
TEST(TangledPolygons, AreRefusedAboveTheLimit) {
  World world(TestRuntime(), true, testing::TinyWorld().Grid(16).Particles(8192));
  const std::string printed = Printed([&] {
    world.CreateBody(Soft(), At({0.5f, 0.5f}), PolygonShape(Star(kMaxCrossingRingVertices, 3)),
                     0);
    world.CreateBody(Soft(), At({0.5f, 0.5f}),
                     PolygonShape(Star(kMaxCrossingRingVertices + 1, 2)), 1);
    world.CreateBody(Soft(), At({0.5f, 0.5f}), PolygonShape(Star(100001, 2)), 2);
    world.Step(1e-3f);
  });
  const std::string warning =
      "Warning: a polygon body of 257 vertices crosses itself (a ring that "
      "does may have at most 256 vertices); it draws nothing.";
  EXPECT_NE(printed.find(warning), std::string::npos) << printed;
  EXPECT_NE(printed.find("a polygon body of 99999 triangles has more than the"), std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("body 0"), std::string::npos) << printed;
  EXPECT_GT(world.GetCurrentParticleCount(), 0);  // the first star was sampled
}

}  // namespace
}  // namespace plumo
