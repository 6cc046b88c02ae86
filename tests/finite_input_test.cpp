// Finite input stays finite: pushes too strong for any grid node, densities too light to carry a
// stress, far rope anchors and non-finite poses or contact values given to setters are limited or
// refused with a warning, and the scene stepped after them has no NaN.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "body_placement.hpp"
#include "plumo/world.hpp"
#include "printed.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "device/input_checks.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::Printed;
using testing::ReadBack;
using testing::TestRuntime;

// Feeds a small stepped world extreme or non-finite input and checks two things: the warning
// printed, and that the particles and the floor collider hold no NaN or infinity afterwards. Each
// FiniteCase carries one input call and the warning it should cause. The parameterised test builds
// a fresh Scene, runs the input while capturing output, then steps three frames and scans the
// state. Most suites pair a value just past a limit with the limit itself, which must pass
// silently. The last test checks that refused setter calls store nothing.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// At the scene's substep of 5e-4 s, one frame is about 33 substeps.
constexpr float kFrame = 1.0f / 60.0f;

// The text must follow "Warning: " directly, so an expected text is the start of a message and may
// stop before its variable tail.
bool Warned(const std::string& printed, const std::string& text) {
  return printed.find("Warning: " + text) != std::string::npos;
}

// Gives the next representable float, the smallest possible step over a limit: Above(1.0f) is 1 +
// 2^-23, about 1.00000012.
float Above(float limit) { return std::nextafter(limit, kInf); }

// A walled 32² world: an elastic slab resting on a static box collider, the collider's top
// touching the slab, and room for ropes.
struct Scene {
  // Declared before the two handles, so it is constructed first and destroyed last.
  World world{TestRuntime(), true,
              testing::TinyWorld().Grid(32).Particles(4096).Walls().ConstraintsOn().Substep(5e-4f)};
  std::shared_ptr<Body> slab;
  ColliderHandle floor;
  Scene() {
    // The top face is at 0.1 + 0.03 = 0.13, and the slab's bottom at 0.18 - 0.05 = 0.13, so
    // contact is there from the start.
    floor = world.CreateCollider(At({0.5f, 0.1f}, Mobility::Static), BoxShape({0.3f, 0.03f}),
                                 CollisionParameter(0.5f, 0.0f));
    slab = world.CreateBody(Material(), At({0.5f, 0.18f}), BoxShape({0.2f, 0.05f}), 1);
    world.Step(kFrame);  // the slab is added and lies on the collider
  }

  // Only zero is a meaningful result: an index whose position and velocity are both bad counts
  // once, and the collider adds at most one however many of its fields are bad.
  int NonFiniteValues() {
    const WorldState& s = WorldAccess::State(world);
    const std::vector<float> x = ReadBack(world.Runtime(), s.particle_x);
    const std::vector<float> v = ReadBack(world.Runtime(), s.particle_v);
    int bad = 0;
    // Both arrays hold two floats per particle, and the scan stops at the current particle count,
    // so entries beyond it are not judged.
    for (int i = 0; i < 2 * s.world_cur_n_particles; ++i) {
      bad += !std::isfinite(x[i]) || !std::isfinite(v[i]);
    }
    const Kinematics& k = floor->kinematics;
    bad += !IsFinite(k.center) || !std::isfinite(k.rotation) || !IsFinite(k.linear_velocity) ||
           !std::isfinite(k.angular_velocity);
    return bad;
  }
};

struct FiniteCase {
  const char* name;
  // Runs on a scene that has already been stepped once; it may hold expectations of its own, as
  // the collision parameter cases do.
  std::function<void(Scene&)> input;
  const char* warning;  // null: accepted as it is, without a word
};

// GoogleTest finds this overload by argument type and prints the case's name in failures instead
// of the struct's raw bytes.
void PrintTo(const FiniteCase& c, std::ostream* os) { *os << c.name; }

class FiniteInput : public ::testing::TestWithParam<FiniteCase> {};

TEST_P(FiniteInput, IsLimitedOrRefusedAndTheSceneStaysFinite) {
  const FiniteCase& c = GetParam();
  Scene scene;
  // The scene is built before the capture begins and stepped after it ends, so a warning found
  // here comes from the input alone.
  const std::string printed = Printed([&] { c.input(scene); });
  if (c.warning != nullptr) {
    EXPECT_TRUE(Warned(printed, c.warning)) << printed;
  } else {
    EXPECT_EQ(printed.find("Warning"), std::string::npos) << printed;
  }
  // A bad value may be stored quietly and do harm only when a substep uses it, hence about 100
  // substeps before the scan.
  for (int frame = 0; frame < 3; ++frame) scene.world.Step(kFrame);
  // With no particles the scan below would pass without reading a single position or velocity.
  EXPECT_GT(scene.world.GetCurrentParticleCount(), 0);
  EXPECT_EQ(scene.NonFiniteValues(), 0);
}

// The disk covers the whole slab: its corners lie about 0.206 from the centre, inside the radius
// of 0.3.
void Field(Scene& s, glm::vec2 force, float duration) {
  s.world.AddForceField(force, duration, {0.5f, 0.18f}, 0.3f);
}

const char* const kFieldLimited = "AddForceField's impulse";

INSTANTIATE_TEST_SUITE_P(ForceFields, FiniteInput,
                         ::testing::Values(FiniteCase{"Force1e30",
                                                      [](Scene& s) {
                                                        Field(s, {1e30f, 0.0f}, 1.0f);
                                                      },
                                                      kFieldLimited},
                                           FiniteCase{"ForceFltMax",
                                                      [](Scene& s) {
                                                        Field(s, {0.0f, FLT_MAX}, 1.0f);
                                                      },
                                                      kFieldLimited},
                                           FiniteCase{"Force1e30For1e10Seconds",
                                                      [](Scene& s) {
                                                        // Both factors are finite, but their product, 1e40,
                                                        // is beyond FLT_MAX (about 3.4e38) and becomes
                                                        // infinite in float.
                                                        Field(s, {1e30f, 0.0f}, 1e10f);
                                                      },
                                                      kFieldLimited},
                                           FiniteCase{"ImpulseJustAboveTheLimit",
                                                      [](Scene& s) {
                                                        // The negative sign shows that the limit is on
                                                        // magnitude, not just on the upper side.
                                                        Field(s, {0.0f, -Above(kMaxImpulse)}, 1.0f);
                                                      },
                                                      kFieldLimited},
                                           FiniteCase{"ImpulseAtTheLimit",
                                                      [](Scene& s) {
                                                        // With both components at the limit the vector is
                                                        // 1.41 times as long, so this passes only if the
                                                        // components are limited separately.
                                                        Field(s, {kMaxImpulse, -kMaxImpulse}, 1.0f);
                                                      },
                                                      nullptr},
                                           FiniteCase{"ImpulseAtTheLimitOverTwoSeconds",
                                                      [](Scene& s) {
                                                        // Half the limit for two seconds is exactly the
                                                        // limit: force times duration is what counts, not
                                                        // force alone.
                                                        Field(s, {0.5f * kMaxImpulse, 0.0f}, 2.0f);
                                                      },
                                                      nullptr}));

Material WithDensity(float density) { return Material(MaterialType::Elastic, density, 1e5f, 0.2f); }

void ChangeDensity(Scene& s, float density) {
  s.world.SetBodyMaterialById(s.slab->GetBodyId(), WithDensity(density));
}

// The body's bottom is at 0.25 and the slab's top at 0.23, so the two start apart.
void AddDenseBody(Scene& s, float density) {
  s.world.CreateBody(WithDensity(density), At({0.5f, 0.3f}), BoxShape({0.05f, 0.05f}), 2);
}

// The slab is the scene's first body and has id 0; the 1 passed when it was created is not this
// id.
const char* const kDensityRefused = "the material change of body 0 is refused: its density";
const char* const kBodyRefused = "the new body is refused: its density";

// The minimum density is itself allowed, while the next float towards zero is refused. The
// accepted cases matter as much as the refused ones: they step the lightest permitted material for
// three frames.
INSTANTIATE_TEST_SUITE_P(
    Densities, FiniteInput,
    ::testing::Values(
        FiniteCase{"Change1e-30", [](Scene& s) { ChangeDensity(s, 1e-30f); }, kDensityRefused},
        FiniteCase{"ChangeNegative", [](Scene& s) { ChangeDensity(s, -1.0f); }, kDensityRefused},
        FiniteCase{"ChangeJustBelowTheMinimum",
                   [](Scene& s) { ChangeDensity(s, std::nextafter(kMinDensity, 0.0f)); },
                   kDensityRefused},
        FiniteCase{"ChangeToTheMinimum", [](Scene& s) { ChangeDensity(s, kMinDensity); }, nullptr},
        FiniteCase{"Create1e-30", [](Scene& s) { AddDenseBody(s, 1e-30f); }, kBodyRefused},
        FiniteCase{"CreateZero", [](Scene& s) { AddDenseBody(s, 0.0f); }, kBodyRefused},
        FiniteCase{"CreateNegative", [](Scene& s) { AddDenseBody(s, -1000.0f); }, kBodyRefused},
        FiniteCase{"CreateAtTheMinimum", [](Scene& s) { AddDenseBody(s, kMinDensity); }, nullptr}));

// Particle 0 belongs to the slab, the only body in the scene.
void RopeTo(Scene& s, glm::vec2 point) {
  s.world.AddDistanceConstraintParticlePoint(0, point, 0.0f);
}

const char* const kRopeRefused = "a constraint's fixed points must lie within";

INSTANTIATE_TEST_SUITE_P(
    Anchors, FiniteInput,
    ::testing::Values(FiniteCase{"RopeToAFarPoint",
                                 [](Scene& s) {
                                   RopeTo(s, {1e30f, 1e30f});
                                 },
                                 kRopeRefused},
                      FiniteCase{"RopeJustBeyondTheLimit",
                                 [](Scene& s) {
                                   // One coordinate out of range is enough for a refusal, even
                                   // though the other is ordinary.
                                   RopeTo(s, {Above(kMaxCoordinate), 0.5f});
                                 },
                                 kRopeRefused},
                      FiniteCase{"RopeAtTheLimit",
                                 [](Scene& s) {
                                   // The range includes its end and holds on the negative side
                                   // too; the rope is then stepped with its anchor that far away.
                                   RopeTo(s, {0.5f, -kMaxCoordinate});
                                 },
                                 nullptr},
                      FiniteCase{
                          "PulleyOverAFarPoint",
                          [](Scene& s) {
                            // The first fixed point is ordinary and the second is far, so checking
                            // just the first would miss it.
                            s.world.AddPulleyConstraint(0, 1, {0.5f, 0.9f}, {-1e30f, 0.9f}, 1.0f);
                          },
                          kRopeRefused}));

INSTANTIATE_TEST_SUITE_P(
    ColliderSetters, FiniteInput,
    ::testing::Values(
        FiniteCase{"PositionNaN",
                   [](Scene& s) {
                     s.floor->SetPosition({kNaN, 0.1f});
                   },
                   "SetPosition's position is not finite"},
        FiniteCase{"RotationInfinite", [](Scene& s) { s.floor->SetRotation(-kInf); },
                   "SetRotation's rotation is not finite"},
        FiniteCase{"VelocityNaN",
                   [](Scene& s) {
                     // The scene creates the floor as Static, so the case switches it to Dynamic
                     // before giving it a velocity.
                     s.floor->kinematics.mobility = Mobility::Dynamic;
                     s.floor->MoveUseVelocity({0.0f, kNaN});
                   },
                   "MoveUseVelocity's velocity is not finite or above 1e10"},
        FiniteCase{"VelocityJustAboveTheLimit",
                   [](Scene& s) {
                     // The floor is still Static here and the warning is expected all the same, so
                     // the check must not depend on mobility.
                     s.floor->MoveUseVelocity({Above(kMaxSpeed), 0.0f});
                   },
                   "MoveUseVelocity's velocity is not finite or above 1e10"},
        FiniteCase{"AngularVelocityInfinite",
                   [](Scene& s) {
                     s.floor->kinematics.mobility = Mobility::Dynamic;
                     s.floor->SetAngularVelocity(kInf);
                   },
                   "SetAngularVelocity's angular velocity is not finite or above 1e10"},
        FiniteCase{"AngularVelocityAtTheLimit",
                   [](Scene& s) { s.floor->SetAngularVelocity(-kMaxSpeed); }, nullptr}));

// The circle reaches up to 0.15, which is 0.02 into the slab, so an accepted parameter is used in
// contact as soon as the world steps. A refused collider gives a handle that tests false.
ColliderHandle ColliderUnderTheSlab(Scene& s, CollisionParameter parameter) {
  return s.world.CreateCollider(At({0.5f, 0.13f}, Mobility::Static), CircleShape(0.02f), parameter);
}

INSTANTIATE_TEST_SUITE_P(
    CollisionParameters, FiniteInput,
    ::testing::Values(
        FiniteCase{"FrictionNaN",
                   [](Scene& s) {
                     EXPECT_FALSE(ColliderUnderTheSlab(s, {kNaN, 0.0f}));
                   },
                   "the new collider is refused: its friction or restitution is not finite"},
        FiniteCase{"RestitutionInfinite",
                   [](Scene& s) {
                     EXPECT_FALSE(ColliderUnderTheSlab(s, {0.0f, kInf}));
                   },
                   "the new collider is refused: its friction or restitution is not finite"},
        FiniteCase{"FrictionJustBelowZero",
                   [](Scene& s) {
                     // This is the negative float closest to zero, about -1.4e-45; a check with a
                     // tolerance would let it through.
                     EXPECT_FALSE(ColliderUnderTheSlab(s, {std::nextafter(0.0f, -1.0f), 0.0f}));
                   },
                   "the new collider is refused: its friction is negative"},
        FiniteCase{"RestitutionJustAboveOne",
                   [](Scene& s) {
                     EXPECT_FALSE(ColliderUnderTheSlab(s, {0.0f, Above(1.0f)}));
                   },
                   "the new collider is refused: its restitution is not between 0 and 1"},
        FiniteCase{"RestitutionNegative",
                   [](Scene& s) {
                     // Huge but finite, so it has to fail the range check and not the finiteness
                     // check, which has a different message.
                     EXPECT_FALSE(ColliderUnderTheSlab(s, {0.0f, -FLT_MAX}));
                   },
                   "the new collider is refused: its restitution is not between 0 and 1"},
        FiniteCase{"FrictionFltMaxRestitutionOne",
                   [](Scene& s) {
                     // Friction has no upper bound, and a restitution of 1 is included.
                     // Multiplying this friction by more than 1 overflows, so the frames that
                     // follow exercise the contact at its extreme.
                     EXPECT_TRUE(ColliderUnderTheSlab(s, {FLT_MAX, 1.0f}));
                   },
                   nullptr},
        FiniteCase{"NoFrictionNoRestitution",
                   [](Scene& s) {
                     EXPECT_TRUE(ColliderUnderTheSlab(s, {0.0f, 0.0f}));
                   },
                   nullptr},
        FiniteCase{"ImageFrictionNaN",
                   [](Scene& s) {
                     // The image matches the 32 x 32 grid, which leaves the NaN friction as the
                     // reason for the refusal.
                     s.world.InitializeColliderFromImage(std::vector<int>(32 * 32, 0), 32, 32,
                                                         CollisionParameter(kNaN, 0.0f));
                   },
                   "the collider image's collision parameter is refused"}));

// A refused pose keeps the pose there was.
TEST(FiniteInput, RefusedPosesLeaveThePoseAsItWas) {
  Scene scene;
  // The captured text is dropped, as the parameterised cases already check the warnings; here only
  // the stored state matters.
  Printed([&] {
    scene.floor->SetPosition({0.5f, kInf});
    scene.floor->SetRotation(kNaN);
    scene.floor->MoveUseVelocity({kNaN, 0.0f});
    scene.floor->SetAngularVelocity(Above(kMaxSpeed));
  });
  // No step has run since the calls, so a pose that had been accepted would still be marked as
  // new.
  EXPECT_FALSE(scene.floor->has_new_position);
  EXPECT_FALSE(scene.floor->has_new_rotation);
  EXPECT_EQ(scene.floor->kinematics.linear_velocity, glm::vec2(0.0f));
  // An excessive speed is refused, not cut down to the limit as a force field's impulse is, so the
  // floor keeps the zero it was created with.
  EXPECT_EQ(scene.floor->kinematics.angular_velocity, 0.0f);
}

}  // namespace
}  // namespace plumo
