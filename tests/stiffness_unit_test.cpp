// Stating stiffness in pascals: the configuration switch, and the warning for a body too soft to
// hold its own shape under gravity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plumo/world.hpp"
#include "body_placement.hpp"
#include "printed.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::Printed;
using testing::StepWithoutSubsteps;
using testing::TestRuntime;
using testing::TinyWorld;

TEST(StiffnessUnit, InPascalsTurnsOffTheParticleScalingAndTheMeshScale) {
  WorldConfig pascals = TinyWorld();
  pascals.youngs_modulus_in_pascals = true;
  pascals.lagrangian_force_scale = 3e-6f;  // overruled: E is in pascals for both kinds of body
  const WorldConfig in_pascals = World(TestRuntime(), false, pascals).GetWorldConfig();
  EXPECT_EQ(in_pascals.scale_E_by_1e6, 0);
  EXPECT_EQ(in_pascals.lagrangian_force_scale, 1.0f);
  EXPECT_EQ(in_pascals.DeviceYoungsModulus(250.0f), 250.0f);
  // Off, both fields stay as the caller set them.
  WorldConfig own = TinyWorld();
  own.lagrangian_force_scale = 3e-6f;
  const WorldConfig kept = World(TestRuntime(), false, own).GetWorldConfig();
  EXPECT_EQ(kept.scale_E_by_1e6, 1);
  EXPECT_EQ(kept.lagrangian_force_scale, 3e-6f);
  EXPECT_EQ(kept.DeviceYoungsModulus(250.0f), 2.5e8f);
}

// The modulus the too-soft warning names as the one that holds the body, or 0 when it printed
// none.
double HoldingModulus(const std::string& printed) {
  const std::string marker = " Pa or more";
  const size_t end = printed.find(marker);
  if (end == std::string::npos) return 0.0;
  const size_t begin = printed.rfind(' ', end - 1) + 1;
  return std::atof(printed.substr(begin, end - begin).c_str());
}

struct SoftCase {
  const char* name;
  bool mesh;
  bool in_pascals;  // else the default scaling: E x 1e6 for particle bodies, x 1e-6 for meshes
};

class SoftBody : public ::testing::TestWithParam<SoftCase> {
 protected:
  static constexpr float kSide = 0.25f, kDensity = 2.0f;

  // Adds one square body of the case's kind whose effective modulus is `E` pascals and returns
  // what adding it printed.
  std::string AddSquare(double E) {
    const SoftCase& c = GetParam();
    WorldConfig config = TinyWorld().Grid(32).Particles(400).Elements(64);
    config.youngs_modulus_in_pascals = c.in_pascals;
    World world(TestRuntime(), true, config);
    const double to_material = c.in_pascals ? 1.0 : c.mesh ? 1.0 : 1e-6;
    const Material m(MaterialType::Elastic, kDensity, static_cast<float>(E * to_material), 0.3f);
    if (c.mesh) {
      const float h = 0.5f * kSide;
      world.CreateMeshBody(m, At({0.5f, 0.5f}), {{-h, -h}, {h, -h}, {h, h}, {-h, h}},
                           {0, 1, 2, 0, 2, 3}, 0);
    } else {
      world.CreateBody(m, At({0.5f, 0.5f}), BoxShape({0.5f * kSide, 0.5f * kSide}), 0);
    }
    return Printed([&] { StepWithoutSubsteps(world); });
  }
};

TEST_P(SoftBody, WarnsOnceNamingTheBodyAndTheModulusThatHoldsItAtItsThreshold) {
  // Density times gravity times height: 2 x 9.8 x 0.25 = 4.9 Pa.
  const std::string soft = AddSquare(0.01);
  EXPECT_NE(soft.find("body 0 is too soft to hold its shape under gravity"), std::string::npos)
      << soft;
  EXPECT_NE(soft.find("effective Young's modulus is 0.01 Pa"), std::string::npos) << soft;
  const double holding = HoldingModulus(soft);
  EXPECT_NEAR(holding, kDensity * 9.8 * kSide, 0.01) << soft;
  EXPECT_NE(AddSquare(0.98 * holding).find("too soft"), std::string::npos);
  EXPECT_EQ(AddSquare(1.02 * holding).find("too soft"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Bodies, SoftBody,
                         ::testing::Values(SoftCase{"ParticlesInPascals", false, true},
                                           SoftCase{"MeshInPascals", true, true},
                                           SoftCase{"ParticlesInMegapascals", false, false},
                                           SoftCase{"MeshByDefaultScale", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoftBodyWarning, BodiesThatKeepNoShapeAndStaticBodiesAreNotWarnedAbout) {
  WorldConfig config = TinyWorld().Grid(32).Particles(1000).Bodies(8);
  config.youngs_modulus_in_pascals = true;
  World world(TestRuntime(), true, config);
  const BoxShape box({0.1f, 0.1f});
  world.CreateBody(Material(MaterialType::Fluid, 1.0f, 0.01f, 0.2f), At({0.2f, 0.5f}), box, 0);
  world.CreateBody(Material(MaterialType::Sand, 1.0f, 0.01f, 0.2f), At({0.5f, 0.5f}), box, 0);
  world.CreateBody(Material(MaterialType::Elastic, 1.0f, 0.01f, 0.2f),
                   At({0.8f, 0.5f}, Mobility::Static), box, 0);
  EXPECT_EQ(Printed([&] { StepWithoutSubsteps(world); }).find("too soft"), std::string::npos);
  // Made dynamic, the elastic one is.
  world.SetBodyMobilityById(2, Mobility::Dynamic);
  EXPECT_NE(Printed([&] { StepWithoutSubsteps(world); }).find("body 2 is too soft"),
            std::string::npos);
}

TEST(SoftBodyWarning, AStreamOfEqualBodiesGetsOneWarning) {
  WorldConfig config = TinyWorld().Grid(32).Particles(1000).Bodies(8);
  config.youngs_modulus_in_pascals = true;
  World world(TestRuntime(), true, config);
  const Material jelly(MaterialType::Elastic, 1.0f, 0.01f, 0.2f);
  for (float x : {0.2f, 0.5f, 0.8f}) world.CreateBody(jelly, At({x, 0.5f}), CircleShape(0.05f), 0);
  const std::string printed = Printed([&] { StepWithoutSubsteps(world); });
  EXPECT_EQ(printed.find("too soft"), printed.rfind("too soft")) << printed;
}

}  // namespace
}  // namespace plumo
