// What a hostile program gets: every value that would turn into NaN on the device, or into
// undefined behaviour on the host, is refused (or replaced) with a warning where it enters, and a
// scene stepped after it stays finite.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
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
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::Printed;
using testing::ReadBack;
using testing::TestRuntime;

// NaN compares unequal to everything, itself included, so the particle checks below use
// std::isfinite. An EXPECT_EQ on a value that had become NaN would fail as well.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kFrame = 1.0f / 60.0f;

// 32 x 32 cells inside walls; 33 substeps a frame: enough for NaN to show, and quick.
WorldConfig SmallConfig() {
  return testing::TinyWorld().Grid(32).Particles(8192).Walls().Substep(5e-4f);
}

// The text must directly follow the red "Warning: " prefix, so it has to be the start of a
// message; a shortened start is enough. "the new body is refused" therefore matches whatever
// reason comes after it.
bool Warned(const std::string& printed, const std::string& text) {
  return printed.find("\x1b[31mWarning: " + text) != std::string::npos;
}

// Live particles whose position or velocity is not finite.
int NonFiniteParticles(World& world) {
  // Both arrays are flat, with two floats per particle, which is why the loop runs to twice the
  // live count. Rows past the live particles are left out of the result.
  const std::vector<float> x = ReadBack(world.Runtime(), WorldAccess::State(world).particle_x);
  const std::vector<float> v = ReadBack(world.Runtime(), WorldAccess::State(world).particle_v);
  int bad = 0;
  for (int i = 0; i < 2 * WorldAccess::State(world).world_cur_n_particles; ++i) {
    // Adds one per float slot, pairing component i of the position with component i of the
    // velocity. A particle with both coordinates NaN adds 2, so the result is only good for
    // comparing with 0.
    bad += !std::isfinite(x[i]) || !std::isfinite(v[i]);
  }
  return bad;
}

// A walled world with a slab at rest on the floor and room for one more body just above it.
struct RestingScene {
  World world{TestRuntime(), true, SmallConfig()};
  int slab_particles = 0;
  RestingScene() {
    world.CreateBody(Material(), At({0.5f, 0.12f}), BoxShape({0.3f, 0.05f}), 1);
    // Taken before any step and before a second body exists. The refused cases compare the later
    // count with this one, so it must already hold the whole slab, or the slab alone would look
    // like an added body.
    slab_particles = world.GetCurrentParticleCount();
  }
  // A body of `material` and `kinematics` touching the slab's top.
  std::shared_ptr<Body> AddOnTop(const Material& material, const Kinematics& kinematics) {
    return world.CreateBody(material, kinematics, BoxShape({0.05f, 0.05f}), 2);
  }
};

// Starts from At and overwrites only the two velocities. The worlds without a slab use it too,
// simply as a point inside the box. Two tests below spell out its position, one expecting the
// center (0.5, 0.23) and one the x of 0.5, so moving it means changing them as well.
Kinematics OnTop(glm::vec2 velocity = {0.0f, 0.0f}, float angular_velocity = 0.0f) {
  Kinematics k = At({0.5f, 0.23f});
  k.linear_velocity = velocity;
  k.angular_velocity = angular_velocity;
  return k;
}

// The one flag `accepted` decides four expectations in the test: whether a warning is printed,
// whether the body has a world, whether its id is 0 or more, and whether the particle count grew.
struct BodyCase {
  const char* name;
  Material material;
  Kinematics kinematics;
  bool accepted;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure; without it the struct would be shown as raw bytes.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

// Instantiated twice below, as Materials/HostileBodies and Kinematics/HostileBodies. The plain
// TESTs named HostileBodies do not use this fixture and take no parameter, so a filter on one name
// does not select the other.
class HostileBodies : public ::testing::TestWithParam<BodyCase> {};

// Refused bodies come back detached and never reach the device; bodies at the edge of what is
// accepted are added, and three frames later nothing is NaN, neither they nor the slab under them.
TEST_P(HostileBodies, AreRefusedOrStayFinite) {
  const BodyCase& c = GetParam();
  RestingScene scene;
  std::shared_ptr<Body> body;
  // The lambda assigns to the outer `body`, so the body outlives the capture and can be examined
  // after the printed text is returned.
  const std::string printed = Printed([&] { body = scene.AddOnTop(c.material, c.kinematics); });
  // A refused body is still an object, only without a world. The assertion has to be fatal,
  // because the following lines dereference the pointer.
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(Warned(printed, "the new body is refused"), !c.accepted) << printed;
  EXPECT_EQ(body->GetWorld() != nullptr, c.accepted);
  EXPECT_EQ(body->GetBodyId() >= 0, c.accepted);
  // The new body lies close to the slab, so a bad value in it can spread to the slab's particles
  // during these frames; the finite check afterwards covers both.
  for (int frame = 0; frame < 3; ++frame) scene.world.Step(kFrame);
  // Compared with "greater than" because the number of particles sampled for the new box is not
  // fixed by the test. For a refused body the count must not exceed the slab's own.
  EXPECT_EQ(WorldAccess::State(scene.world).world_cur_n_particles > scene.slab_particles,
            c.accepted);
  EXPECT_EQ(NonFiniteParticles(scene.world), 0);
  body->AddLinearVelocity({1.0f, 0.0f});  // reaches nothing when refused
}

const Material kElastic;
// Density 1 and E 1000 stay ordinary here, and WithE keeps the ratio at 0.2, so a refusal can only
// come from the one value under test.
Material WithNu(MaterialType type, float nu) { return Material(type, 1.0f, 1000.0f, nu); }
Material WithE(float E) { return Material(MaterialType::Elastic, 1.0f, E, 0.2f); }

// Both ends of the Poisson's ratio range are excluded: the usual Lamé formulas divide by (1 +
// nu)(1 - 2nu), which is 0 at -1 and at 0.5, while 0.4999 and -0.9999 must pass. The two large E
// values lie on either side of FLT_MAX / 1e6, about 3.403e32: times 1e6, 3.4e32 still fits in a
// float and 3.5e32 does not. Accepted extremes are also stepped, so they must stay finite in the
// simulation and not merely pass the check.
INSTANTIATE_TEST_SUITE_P(
    Materials, HostileBodies,
    ::testing::Values(
        BodyCase{"NuHalfElastic", WithNu(MaterialType::Elastic, 0.5f), OnTop(), false},
        BodyCase{"NuHalfFluid", WithNu(MaterialType::Fluid, 0.5f), OnTop(), false},
        BodyCase{"NuHalfSand", WithNu(MaterialType::Sand, 0.5f), OnTop(), false},
        BodyCase{"NuJustBelowHalf", WithNu(MaterialType::Elastic, 0.4999f), OnTop(), true},
        BodyCase{"NuMinusOne", WithNu(MaterialType::Elastic, -1.0f), OnTop(), false},
        BodyCase{"NuMinusTwoSnow", WithNu(MaterialType::Snow, -2.0f), OnTop(), false},
        BodyCase{"NuJustAboveMinusOne", WithNu(MaterialType::Elastic, -0.9999f), OnTop(), true},
        BodyCase{"NuNaN", WithNu(MaterialType::Elastic, kNaN), OnTop(), false},
        BodyCase{"EOverflowsWhenScaled", WithE(3.5e32f), OnTop(), false},
        BodyCase{"ELargestScaled", WithE(3.4e32f), OnTop(), true},
        BodyCase{"EInfinite", WithE(kInf), OnTop(), false},
        BodyCase{"DensityNaN", Material(MaterialType::Elastic, kNaN, 1000.0f, 0.2f), OnTop(),
                 false}));

// The speed limit is 1e10 inclusive and holds for each component by magnitude: (1e10, -1e10) is
// accepted although its length is about 1.41e10, while a single component of -1.0001e10 is
// refused. The two cases at the limit are also stepped for three frames and must leave every
// particle finite.
INSTANTIATE_TEST_SUITE_P(
    Kinematics, HostileBodies,
    ::testing::Values(
        BodyCase{"CenterNaN", kElastic, At({kNaN, 0.5f}), false},
        BodyCase{"RotationInfinite", kElastic,
                 Kinematics({0.5f, 0.23f}, kInf, {0.0f, 0.0f}, 0.0f, Mobility::Dynamic), false},
        BodyCase{"VelocityFltMax", kElastic, OnTop({FLT_MAX, 0.0f}), false},
        BodyCase{"VelocityJustAboveLimit", kElastic, OnTop({0.0f, -1.0001e10f}), false},
        BodyCase{"VelocityAtLimit", kElastic, OnTop({1e10f, -1e10f}), true},
        BodyCase{"VelocityNaN", kElastic, OnTop({kNaN, 0.0f}), false},
        BodyCase{"AngularFltMax", kElastic, OnTop({0.0f, 0.0f}, FLT_MAX), false},
        BodyCase{"AngularAtLimit", kElastic, OnTop({0.0f, 0.0f}, 1e10f), true}));

TEST(HostileBodies, MeshAndCustomBodiesAreCheckedToo) {
  World world(TestRuntime(), false, SmallConfig());
  const std::vector<glm::vec2> points = {{0.0f, 0.0f}, {0.01f, 0.0f}, {0.0f, 0.01f}};
  std::string printed = Printed([&] {
    // Each refused call still returns an object, so its id can be read directly; -1 marks a body
    // that was not added.
    EXPECT_EQ(world.CreateCustomBody(WithNu(MaterialType::Elastic, 0.5f), OnTop(), points, 0)
                  ->GetBodyId(),
              -1);
    EXPECT_EQ(
        world.CreateMeshBody(kElastic, OnTop({kInf, 0.0f}), points, {0, 1, 2}, 0)->GetBodyId(), -1);
  });
  // The custom body's warning is compared with its full reason, the mesh body's only up to the
  // word "velocity". Together they show that each call was refused for its own fault and not for a
  // shared one.
  EXPECT_TRUE(Warned(
      printed, "the new body is refused: its Poisson's ratio is not strictly between -1 and 0.5."))
      << printed;
  EXPECT_TRUE(Warned(printed, "the new body is refused: its velocity")) << printed;
  // After two refusals the first accepted body gets id 0, so ids stay gapless and can still serve
  // as row numbers counted from 0.
  EXPECT_EQ(world.CreateCustomBody(kElastic, OnTop(), points, 0)->GetBodyId(), 0)
      << "refused bodies take no id";
}

TEST(HostileBodies, PointsThatAreNotFiniteOrBeyondTheLimitAreRefused) {
  struct Case {
    const char* name;
    glm::vec2 point;
    bool accepted;
  };
  // The bad value goes into the last of three points, with two good ones before it, so a check
  // that looked at the first point alone would miss it. The limit is inclusive and applies to the
  // magnitude, as it does for velocities.
  const Case cases[] = {
      {"NaN", {kNaN, 0.0f}, false},
      {"Infinite", {0.0f, kInf}, false},
      {"JustBeyondTheLimit", {0.0f, -1.0001e10f}, false},
      {"AtTheLimit", {1e10f, 0.0f}, true},
  };
  for (const Case& c : cases) {
    for (const bool mesh : {false, true}) {
      World world(TestRuntime(), false, SmallConfig());
      const std::vector<glm::vec2> points = {{0.0f, 0.0f}, {0.01f, 0.0f}, c.point};
      std::shared_ptr<Body> body;
      const std::string printed = Printed([&] {
        body = mesh ? world.CreateMeshBody(kElastic, OnTop(), points, {0, 1, 2}, 0)
                    : world.CreateCustomBody(kElastic, OnTop(), points, 0);
      });
      EXPECT_EQ(body->GetWorld() != nullptr, c.accepted) << c.name << " mesh " << mesh;
      // The whole reason is compared, so a body refused for its material or velocity would not
      // satisfy this check.
      EXPECT_EQ(Warned(printed, "the new body is refused: a point of it is not finite or beyond "
                                "1e10."),
                !c.accepted)
          << c.name << printed;
      // The accepted case ends here: it shows that a point at 1e10 is taken, and says nothing
      // about stepping such a body.
      if (c.accepted) continue;
      // A single good point is added after the refusal. The count must then be exactly 1, which
      // shows that none of the refused body's three points stayed behind in the world.
      world.CreateCustomBody(kElastic, OnTop(), {{0.0f, 0.0f}}, 0);
      world.Step(1e-3f);
      EXPECT_EQ(world.GetCurrentParticleCount(), 1) << c.name;
      EXPECT_EQ(NonFiniteParticles(world), 0) << c.name;
    }
  }
}

TEST(HostileBodies, VelocityChangesBeyondTheLimitAreIgnored) {
  RestingScene scene;
  // A snapshot of the whole velocity array. The five calls that follow are all beyond the limit,
  // so the later comparison must find every float unchanged; it has to come before the accepted
  // change and the step.
  const std::vector<float> before =
      ReadBack(scene.world.Runtime(), WorldAccess::State(scene.world).particle_v);
  // The slab is the first body of the scene, so it has index 0.
  std::shared_ptr<Body> slab = WorldAccess::State(scene.world).bodies.at(0);
  slab->AddLinearVelocity({FLT_MAX, 0.0f});
  slab->AddLinearVelocity({0.0f, -1.0001e10f});
  slab->AddAngularVelocity(-FLT_MAX);
  slab->SetLinearVelocity({FLT_MAX, FLT_MAX});
  slab->SetAngularVelocity(2e10f);
  EXPECT_EQ(ReadBack(scene.world.Runtime(), WorldAccess::State(scene.world).particle_v), before);
  slab->AddLinearVelocity({1e10f, 0.0f});  // at the limit: carried, and still finite
  scene.world.Step(kFrame);
  EXPECT_EQ(NonFiniteParticles(scene.world), 0);
}

// Unlike a refused body, which comes back as a detached object, a refused collider gives a handle
// that tests false and must not be dereferenced.
TEST(HostileColliders, NonFiniteOrTooFastKinematicsGiveANullHandle) {
  World world(TestRuntime(), false, SmallConfig());
  const std::vector<Kinematics> refused = {
      At({kNaN, 0.5f}), OnTop({FLT_MAX, 0.0f}), OnTop({0.0f, 0.0f}, -kInf),
      Kinematics({0.5f, 0.5f}, kNaN, {0.0f, 0.0f}, 0.0f, Mobility::Static)};
  for (const Kinematics& k : refused) {
    const std::string printed = Printed([&] {
      EXPECT_FALSE(world.CreateCollider(k, CircleShape(0.1f), {}));
      EXPECT_FALSE(world.CreateNoSemanticsCollider(k, CircleShape(0.1f), {}));
    });
    // Both creation calls print into the same text, so this holds as soon as one of them warned.
    // The null handles and the empty containers below are what cover each call separately.
    EXPECT_TRUE(Warned(printed, "the new collider is refused")) << printed;
  }
  EXPECT_TRUE(WorldAccess::State(world).colliders.empty() &&
              WorldAccess::State(world).no_semantics_colliders.empty());
  // A velocity exactly at the limit is accepted, and the collider gets id 0, so the refused ones
  // before it used up no ids.
  EXPECT_EQ(world.CreateCollider(OnTop({1e10f, 0.0f}), CircleShape(0.1f), {})->GetColliderId(), 0);
}

// Setters keep their value when given a non-finite one, and say so.
struct SetterCase {
  // `warning` is the start of the expected message and may be cut short, but "SetSubstepTimeStep's
  // time step is not finite" would also match the longer text about being above 0.
  const char* name;
  std::function<void(World&)> set;
  std::string warning;
};

void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

class HostileSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(HostileSetters, RefuseNonFiniteValues) {
  World world(TestRuntime(), false, SmallConfig());
  // Copied by value, so it keeps the old settings whatever the setter does to the world
  // afterwards.
  const WorldConfig before = world.GetWorldConfig();
  const std::string printed = Printed([&] { GetParam().set(world); });
  EXPECT_TRUE(Warned(printed, GetParam().warning)) << printed;
  const WorldConfig after = world.GetWorldConfig();
  EXPECT_EQ(after.gravity, before.gravity);
  EXPECT_EQ(after.substep_dt, before.substep_dt);
  EXPECT_EQ(after.lagrangian_force_scale, before.lagrangian_force_scale);
  // The flag is checked beside the offset itself, because a refused SetWorldOffset must not leave
  // a shift waiting for a later step either.
  EXPECT_FALSE(WorldAccess::State(world).offset_pending);
  EXPECT_EQ(after.offset, before.offset);
}

// Zero and negative time steps are finite and still refused, so the substep check is stricter than
// the others here. Where a vector is set, only one component is bad, and that must be enough to
// refuse the whole value.
INSTANTIATE_TEST_SUITE_P(
    Values, HostileSetters,
    ::testing::Values(SetterCase{"Gravity",
                                 [](World& w) {
                                   w.SetGravity({0.0f, kNaN});
                                 },
                                 "SetGravity's gravity is not finite; the gravity is unchanged."},
                      SetterCase{"Substep", [](World& w) { w.SetSubstepTimeStep(kInf); },
                                 "SetSubstepTimeStep's time step is not finite"},
                      SetterCase{"SubstepZero", [](World& w) { w.SetSubstepTimeStep(0.0f); },
                                 "SetSubstepTimeStep's time step is not finite and above 0"},
                      SetterCase{"SubstepNegative",
                                 [](World& w) { w.SetSubstepTimeStep(-1e-4f); },
                                 "SetSubstepTimeStep's time step is not finite and above 0"},
                      SetterCase{"ForceScale", [](World& w) { w.SetLagrangianForceScale(-kInf); },
                                 "SetLagrangianForceScale's scale is not finite"},
                      SetterCase{"PendingOffset",
                                 [](World& w) {
                                   w.SetWorldOffset({kInf, 0.0f});
                                 },
                                 "SetWorldOffset's offset is not finite"},
                      SetterCase{"Offset",
                                 [](World& w) {
                                   w.UpdateWorldOffset({0.0f, kNaN});
                                 },
                                 "UpdateWorldOffset's offset is not finite"}));

TEST(HostileSetters, SetCenterKeepsAFiniteCenter) {
  World world(TestRuntime(), false, SmallConfig());
  std::shared_ptr<Body> body = world.CreateBody(kElastic, OnTop(), BoxShape({0.05f, 0.05f}), 0);
  const std::string printed = Printed([&] { body->SetCenter({kNaN, 0.0f}); });
  EXPECT_TRUE(Warned(printed, "SetCenter's center is not finite")) << printed;
  // Only x was NaN, but y must keep its old 0.23 as well and not take the finite 0 that came with
  // it: the center is replaced as a whole or not at all.
  EXPECT_EQ(body->kinematics.center, glm::vec2(0.5f, 0.23f));
}

// Frames that cannot be run are skipped whole: no counter, pose or configuration changes. A
// paused frame (dt below 0) changes nothing either, without a warning.
struct StepCase {
  // `paused` separates the two ways a frame can be skipped, with a warning or silently. It
  // defaults to false, so only the paused case has to name it.
  const char* name;
  float substep_dt;
  float dt;
  bool runs;
  bool paused = false;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class HostileSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(HostileSteps, SkipFramesThatCannotRun) {
  const StepCase& c = GetParam();
  World world(TestRuntime(), true, SmallConfig());
  // Set outside the capture, so that only Step's own output is judged. The setter has to accept
  // values as small as 1e-45 for the cases to reach Step.
  world.SetSubstepTimeStep(c.substep_dt);
  const ColliderHandle moving = world.CreateCollider(OnTop({1.0f, 0.0f}), CircleShape(0.05f), {});
  // With this mobility a frame that runs carries the collider along its velocity of 1: in the
  // ordinary case x goes from 0.5 to about 0.51. A skipped frame leaves exactly 0.5, so the
  // comparison below needs no tolerance.
  moving->kinematics.mobility = Mobility::Dynamic;
  const std::string printed = Printed([&] { world.Step(c.dt); });
  EXPECT_EQ(world.GetFrame(), c.runs ? 1 : 0);
  EXPECT_EQ(printed.find("Warning") == std::string::npos, c.runs || c.paused) << printed;
  EXPECT_EQ(moving->kinematics.center.x == 0.5f, !c.runs);
  // A skipped frame must leave the substep as it was set, neither clamped nor reset to a default.
  if (!c.runs) EXPECT_EQ(world.GetWorldConfig().substep_dt, c.substep_dt);
}

constexpr float kLimit = static_cast<float>(World::kMaxSubstepsPerFrame);

// What counts is the number of substeps, dt / substep_dt. The ordinary frame needs 10; 1/60 over
// 1e-30 needs about 1.7e28, more than an int can hold, and over 1e-45 the quotient exceeds even
// FLT_MAX. The limit case asks for two substeps more than allowed. Minus infinity is below 0 but
// still gets the warning; only a finite negative dt is a paused frame.
INSTANTIATE_TEST_SUITE_P(
    Frames, HostileSteps,
    ::testing::Values(StepCase{"NaN", 1e-4f, kNaN, false}, StepCase{"Infinite", 1e-4f, kInf, false},
                      StepCase{"MinusInfinite", 1e-4f, -kInf, false},
                      StepCase{"Huge", 1e-4f, 1e30f, false},
                      StepCase{"JustAboveTheSubstepLimit", 1e-9f, (kLimit + 2.0f) * 1e-9f, false},
                      StepCase{"TinySubstep", 1e-30f, kFrame, false},
                      StepCase{"DenormalSubstep", 1e-45f, kFrame, false},
                      StepCase{"Ordinary", 1e-3f, 1e-2f, true},
                      StepCase{"NegativeIsAPausedFrame", 1e-4f, -1.0f, false, true}));

// A boundary that gives no grid changes nothing; the smallest one that does is taken.
struct BoundaryCase {
  const char* name;
  glm::vec2 low, high;
  glm::ivec2 n_grid;  // (0, 0) when refused
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class HostileBoundaries : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(HostileBoundaries, AreRefusedOrGiveAWholeGrid) {
  const BoundaryCase& c = GetParam();
  World world(TestRuntime(), true, SmallConfig());
  const WorldConfig before = world.GetWorldConfig();
  const std::string printed = Printed([&] { world.SetWorldBoundary(c.low, c.high); });
  const bool refused = c.n_grid == glm::ivec2(0, 0);
  EXPECT_EQ(Warned(printed, "SetWorldBoundary needs finite corners"), refused) << printed;
  const WorldConfig after = world.GetWorldConfig();
  EXPECT_EQ(after.n_grid, refused ? before.n_grid : c.n_grid);
  // An accepted boundary leaves an offset waiting to be applied, and a refused one must not. This
  // is read before the step below.
  EXPECT_EQ(WorldAccess::State(world).offset_pending, !refused);
  EXPECT_TRUE(std::isfinite(after.dx) && std::isfinite(after.inv_dx) && std::isfinite(after.p_vol));
  // The body goes to the middle of the requested box even when that box was refused. For the NaN
  // corner, the infinite corner and the overflowing size this center is itself not finite, so the
  // body is refused too and the step runs without particles.
  world.CreateBody(kElastic, At(c.low + 0.5f * (c.high - c.low)), CircleShape(0.01f), 0);
  world.Step(1e-3f);
  EXPECT_EQ(world.GetFrame(), 1);
  EXPECT_EQ(NonFiniteParticles(world), 0);
}

// The longer side gets 128 cells, although SmallConfig starts with 32, and the shorter side is
// rounded to whole cells. With sides 1 and 1/256 a cell is 1/128, so the short side is half a cell
// and becomes 1; 0.0039 is about 0.499 of a cell, rounds to 0 and is refused. A box of 2 by 1
// gives 128 by 64. In the overflow case both corners are finite, but their distance of 6e38 is not
// a float.
INSTANTIATE_TEST_SUITE_P(
    Boxes, HostileBoundaries,
    ::testing::Values(
        BoundaryCase{"ZeroSize", {0.0f, 0.0f}, {0.0f, 0.0f}, {0, 0}},
        BoundaryCase{"ZeroHeight", {0.0f, 0.0f}, {1.0f, 0.0f}, {0, 0}},
        BoundaryCase{"Inverted", {1.0f, 1.0f}, {0.0f, 0.0f}, {0, 0}},
        BoundaryCase{"NaNCorner", {kNaN, 0.0f}, {1.0f, 1.0f}, {0, 0}},
        BoundaryCase{"InfiniteCorner", {0.0f, 0.0f}, {kInf, 1.0f}, {0, 0}},
        BoundaryCase{"SizeOverflows", {-3e38f, 0.0f}, {3e38f, 1.0f}, {0, 0}},
        BoundaryCase{"ShorterSideBelowHalfACell", {0.0f, 0.0f}, {1.0f, 0.0039f}, {0, 0}},
        BoundaryCase{"ShorterSideHalfACell", {0.0f, 0.0f}, {1.0f, 1.0f / 256.0f}, {128, 1}},
        BoundaryCase{"Ordinary", {-1.0f, 0.0f}, {1.0f, 1.0f}, {128, 64}}));

// Configurations whose values cannot be used get defaults, field by field, with a warning.
struct ConfigCase {
  // `spoil` damages a valid configuration, and `repaired` looks at the one the world really uses,
  // so the fields a case does not mention keep SmallConfig's values.
  const char* name;
  std::function<void(WorldConfig&)> spoil;
  std::string warning;
  std::function<bool(const WorldConfig&)> repaired;
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class HostileConfigs : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(HostileConfigs, GetDefaultsAndAWorldThatSteps) {
  const ConfigCase& c = GetParam();
  WorldConfig config = SmallConfig();
  c.spoil(config);
  std::unique_ptr<World> world;
  // The repair happens in the constructor, so the world has to be built inside the capture; the
  // pointer lets it live on after the lambda.
  const std::string printed =
      Printed([&] { world = std::make_unique<World>(TestRuntime(), false, config); });
  EXPECT_TRUE(Warned(printed, c.warning)) << printed;
  const WorldConfig used = world->GetWorldConfig();
  EXPECT_TRUE(c.repaired(used));
  EXPECT_TRUE(used.FineGridFits());
  // These values are derived from the extent and the grid, so they show whether the repaired
  // fields also work together. The test p_vol > 0 fails for NaN as well as for 0.
  EXPECT_TRUE(std::isfinite(used.dx) && std::isfinite(used.inv_dx) && used.p_vol > 0.0f);
  world->CreateBody(kElastic, OnTop(), CircleShape(0.02f), 0);
  world->Step(1e-3f);
  EXPECT_EQ(NonFiniteParticles(*world), 0);
}

// Cases that compare with this object follow a changed default by themselves. Those with literals,
// such as 4, 128, 1e-4 or 0.25, have to be edited along with it.
const WorldConfig kDefaults;

INSTANTIATE_TEST_SUITE_P(
    Fields, HostileConfigs,
    ::testing::Values(
        ConfigCase{"SuperSamplingZero", [](WorldConfig& c) { c.super_sampling = 0; },
                   "WorldConfig.n_grid times super_sampling",
                   [](const WorldConfig& c) {
                     return c.super_sampling == 4 && c.n_grid == glm::ivec2(128);
                   }},
        ConfigCase{"SuperSamplingHuge", [](WorldConfig& c) { c.super_sampling = INT_MAX; },
                   "WorldConfig.n_grid times super_sampling",
                   [](const WorldConfig& c) { return c.super_sampling == 4; }},
        ConfigCase{"FineGridOverflows",
                   [](WorldConfig& c) {
                     c.n_grid = {100000, 100000};
                   },
                   "WorldConfig.n_grid times super_sampling",
                   [](const WorldConfig& c) { return c.n_grid == glm::ivec2(128); }},
        ConfigCase{"SubstepZero", [](WorldConfig& c) { c.substep_dt = 0.0f; },
                   "WorldConfig.substep_dt is not above 0",
                   [](const WorldConfig& c) { return c.substep_dt == 1e-4f; }},
        ConfigCase{"ExtentZero",
                   [](WorldConfig& c) {
                     c.extent = {0.0f, 1.0f};
                   },
                   "WorldConfig.extent does not give",
                   [](const WorldConfig& c) { return c.extent == glm::vec2(1.0f); }},
        ConfigCase{"ExtentTinyOverflowsInverse",
                   [](WorldConfig& c) {
                     c.extent = {1e-43f, 1e-43f};
                   },
                   "WorldConfig.extent does not give",
                   [](const WorldConfig& c) { return c.extent == glm::vec2(1.0f); }},
        ConfigCase{"ExtentHugeOverflowsVolume",
                   [](WorldConfig& c) {
                     c.extent = {3e38f, 3e38f};
                   },
                   "WorldConfig.extent does not give",
                   [](const WorldConfig& c) { return c.extent == glm::vec2(1.0f); }},
        ConfigCase{"GravityNaN", [](WorldConfig& c) { c.gravity.x = kNaN; },
                   "WorldConfig.gravity is not finite; its default is used.",
                   [](const WorldConfig& c) { return c.gravity == kDefaults.gravity; }},
        ConfigCase{"SubstepInfinite", [](WorldConfig& c) { c.substep_dt = kInf; },
                   "WorldConfig.substep_dt is not finite",
                   [](const WorldConfig& c) { return c.substep_dt == kDefaults.substep_dt; }},
        ConfigCase{"OffsetNaN", [](WorldConfig& c) { c.offset.y = kNaN; },
                   "WorldConfig.offset is not finite",
                   [](const WorldConfig& c) { return c.offset == kDefaults.offset; }},
        ConfigCase{"VelocityScaleInfinite",
                   [](WorldConfig& c) { c.max_allowed_velocity_scale = kInf; },
                   "WorldConfig.max_allowed_velocity_scale is not finite",
                   [](const WorldConfig& c) { return c.max_allowed_velocity_scale == 0.25f; }},
        ConfigCase{
            "PenaltyScaleNaN",
            [](WorldConfig& c) {
              c.particle_collider_collision_penalty_force_scale_along_collider_normal_dir = kNaN;
            },
            "WorldConfig.particle_collider_collision_penalty_force_scale_along_collider_normal_dir",
            [](const WorldConfig& c) {
              return c.particle_collider_collision_penalty_force_scale_along_collider_normal_dir ==
                     0.1f;
            }},
        ConfigCase{"BoundaryFrictionNaN",
                   [](WorldConfig& c) { c.boundary_collision_parameter.friction_coeff = kNaN; },
                   "WorldConfig.boundary_collision_parameter.friction_coeff is not finite",
                   [](const WorldConfig& c) {
                     return c.boundary_collision_parameter.friction_coeff == 0.0f;
                   }}));

TEST(HostileConfigs, FineGridSizeSaturatesInsteadOfOverflowing) {
  WorldConfig config;
  // In x, 2^20 times 2^12 is 2^32, which does not fit in an int and is held at INT_MAX; y is 3 *
  // 4096 = 12288 and stays exact, so each axis saturates on its own.
  config.n_grid = {1 << 20, 3};
  config.super_sampling = 1 << 12;
  EXPECT_EQ(config.FineGridSize(), glm::ivec2(INT_MAX, 3 << 12));
  EXPECT_FALSE(config.FineGridFits());
  config.n_grid = {46340, 46340};  // 46340^2 is the largest square below 2^31
  config.super_sampling = 1;
  EXPECT_TRUE(config.FineGridFits());
  // 46341 squared is 2147488281, just above INT_MAX at 2147483647, so one more cell per side is
  // enough to make the grid too large.
  config.n_grid = {46341, 46341};
  EXPECT_FALSE(config.FineGridFits());
}

TEST(HostileConfigs, ABodyCapacityOfIntMinRefusesBodiesWithoutWrapping) {
  WorldConfig config = SmallConfig();
  // The most negative int is the hardest case for a capacity check, since subtracting even 1 from
  // it overflows.
  config.max_n_bodies = INT_MIN;
  World world(TestRuntime(), false, config);
  std::shared_ptr<Body> body;
  const std::string printed =
      Printed([&] { body = world.CreateBody(kElastic, OnTop(), CircleShape(0.02f), 0); });
  world.Step(1e-3f);
  EXPECT_EQ(WorldAccess::State(world).world_cur_n_particles, 0);
  EXPECT_EQ(body->GetWorld(), nullptr);
  // The message has to give both numbers: the 0 rows that can be used and the configured value as
  // it was passed in.
  EXPECT_NE(printed.find("all 0 body rows are in use (max_n_bodies is -2147483648"),
            std::string::npos)
      << printed;
}

}  // namespace
}  // namespace plumo
