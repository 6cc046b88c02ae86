// Distance and pulley constraints: the forces one solver pass adds (checked against the rope and
// pulley rules worked out on the host), the iteration count, refusals, the debug export, and how
// constraints follow their particles through a compaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "kernels/argument_names.hpp"
#include "plumo/world.hpp"
#include "body_placement.hpp"
#include "particle_setup.hpp"
#include "read_back.hpp"
#include "device/kernel_call.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::Fill;
using testing::PlaceParticles;
using testing::ReadBack;
using testing::TestRuntime;
using testing::Write;

constexpr char kConstraintsOff[] =
    "\x1b[31mConstraints won't be working when enable_constraints is disabled!\x1b[0m\n";
constexpr double kRopeStiffness = 6.5536e5, kRopeDamping = 0.1, kRopeGuard = 1e-6;
constexpr double kPulleyStiffness = 4.58752e6, kPulleyDamping = 0.02, kPulleyGuard = 1e-5;

WorldConfig ConstraintConfig(bool constraints = true) {
  return testing::TinyWorld()
      .Grid(32)
      .SuperSampling(1)
      .Particles(16)
      .Bodies(4)
      .Triggers(1)
      .Elements(1)
      .Constraints(4)
      .Debug()
      .ConstraintsOn(constraints)
      .NoGravity();
}

using Vec = glm::dvec2;
constexpr double kSubstep = 1e-4;  // the default substep, the time the passes damp for

// Force per unit stretch rate of a rope whose stretch moves with `mass`: c (1 - e^-x) / x with
// x = c t / mass, so that over the time t it takes away the part 1 - e^-x of the rate.
double DampingRate(double damping, double mass, double time = kSubstep) {
  if (!(mass > 0.0)) return 0.0;
  const double x = damping * time / mass;
  return x > 1e-4 ? damping * -std::expm1(-x) / x : damping;
}

double SharedMass(double a, double b) {
  return a > 0.0 && b > 0.0 ? 1.0 / (1.0 / a + 1.0 / b) : 0.0;
}

// Unit direction of stretch of a particle at offset d from what pulls it, with the length guard.
Vec Direction(Vec d, double guard) { return d / (glm::length(d) + guard); }

// A rope from a fixed point on a particle of the given mass, as the rules say: the pull once
// stretched and the damping of the rate the particle moves away.
Vec RopePull(Vec x, Vec v, Vec target, double limit, double mass) {
  const double length = glm::length(x - target);
  if (length <= limit) return Vec(0.0);
  const Vec u = Direction(x - target, kRopeGuard);
  const double s = -(length - limit) * mass * kRopeStiffness;
  return (s - DampingRate(kRopeDamping, mass) * glm::dot(v, u)) * u;
}

// A rope between two particles: the forces on a and on b.
std::pair<Vec, Vec> RopeBetween(Vec a, Vec va, double ma, Vec b, Vec vb, double mb, double limit) {
  const double length = glm::length(a - b);
  if (length <= limit) return {Vec(0.0), Vec(0.0)};
  const Vec u = Direction(a - b, kRopeGuard);
  const double stretch = length - limit;
  const double rate = DampingRate(kRopeDamping, SharedMass(ma, mb)) * glm::dot(va - vb, u);
  return {(-stretch * ma * kRopeStiffness - rate) * u, (stretch * mb * kRopeStiffness + rate) * u};
}

// A pulley: both sides pulled by the first body's mass, the rate of the whole rope damped.
std::pair<Vec, Vec> PulleyPull(Vec a, Vec va, double ma, Vec p1, Vec b, Vec vb, double mb, Vec p2,
                               double total) {
  const double stretch = glm::length(a - p1) + glm::length(b - p2) - total;
  if (stretch <= 0.0) return {Vec(0.0), Vec(0.0)};
  const Vec u1 = Direction(a - p1, kPulleyGuard), u2 = Direction(b - p2, kPulleyGuard);
  const double s = -stretch * ma * kPulleyStiffness;
  const double rate =
      DampingRate(kPulleyDamping, SharedMass(ma, mb)) * (glm::dot(va, u1) + glm::dot(vb, u2));
  return {(s - rate) * u1, (s - rate) * u2};
}

class Constraints : public testing::WorldTest {
 protected:
  explicit Constraints(bool constraints = true) : WorldTest(ConstraintConfig(constraints)) {}

  // Particles of body row 0 (mass `mass`) at the given places, with the given velocities.
  void Place(const std::vector<glm::vec2>& x, const std::vector<glm::vec2>& v = {},
             float mass = 1.0f) {
    testing::RawBody body;
    body.p_mass = mass;
    PlaceParticles(world, x, body);
    std::vector<float> flat;
    for (const glm::vec2& velocity : v) flat.insert(flat.end(), {velocity.x, velocity.y});
    if (!flat.empty()) Write(world.Runtime(), state.particle_v, flat);
  }

  // Particle i belongs to body row bids[i]; row b weighs masses[b].
  void SetBodies(const std::vector<int>& bids, const std::vector<float>& masses) {
    Write(world.Runtime(), state.particle_bid, bids);
    Write(world.Runtime(), state.body_p_mass, masses);
  }

  // The forces of one substep's constraint passes, from a cleared accumulator.
  std::vector<glm::vec2> Forces() {
    Fill(world.Runtime(), state.particle_force, 0.0f);
    WorldAccess::FillSubstepArguments(world);
    WorldAccess::RunConstraintIterations(world);
    const std::vector<float> f = ReadBack(world.Runtime(), state.particle_force);
    std::vector<glm::vec2> forces(state.world_cur_n_particles);
    for (size_t i = 0; i < forces.size(); ++i) forces[i] = {f[2 * i], f[2 * i + 1]};
    return forces;
  }
};

void ExpectNear(glm::vec2 actual, Vec expected, const std::string& what) {
  const double tolerance = 1e-5 * std::max(1.0, glm::length(expected));
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

TEST_F(Constraints, ARopeToAPointPullsOnlyWhenStretchedAndDampsAlongThePull) {
  // The particle sits 0.25 below the anchor (exact in floats), moving sideways and away.
  const glm::vec2 x(0.5f, 0.5f), anchor(0.5f, 0.75f), v(0.3f, -2.0f);
  struct Case {
    float length;
    bool pulls;
  };
  Place({x}, {v}, 2.0f);
  for (const Case& c :
       {Case{0.2f, true}, Case{0.2499f, true}, Case{0.25f, false}, Case{0.4f, false}}) {
    state.constraints.world_cur_n_distance_constraints = 0;  // rewrite record 0
    world.AddDistanceConstraintParticlePoint(0, anchor, c.length);
    const glm::vec2 f = Forces()[0];
    const std::string what = "rope length " + std::to_string(c.length);
    if (c.pulls) {
      ExpectNear(f, RopePull(x, v, anchor, c.length, 2.0), what);
      EXPECT_GT(f.y, 0.0f) << what;
    } else {
      EXPECT_EQ(f, glm::vec2(0.0f)) << what << ": a slack rope neither pulls nor damps";
    }
  }
}

TEST_F(Constraints, AParticleOnItsAnchorFeelsNoForce) {
  Place({{0.5f, 0.5f}}, {{1.0f, -1.0f}});
  world.AddDistanceConstraintParticlePoint(0, {0.5f, 0.5f}, 0.0f);
  world.AddDistanceConstraintParticlePoint(0, {0.5f, 0.5f}, 0.1f);
  EXPECT_EQ(Forces()[0], glm::vec2(0.0f));
}

TEST_F(Constraints, ARopeBetweenParticlesPullsBothEndsEachByItsOwnBodysMass) {
  const glm::vec2 a(0.3f, 0.5f), b(0.7f, 0.5f), va(0.0f, 1.0f), vb(-1.0f, 0.0f);
  Place({a, b}, {va, vb});
  SetBodies({0, 1}, {1.0f, 3.0f});
  world.AddDistanceConstraintParticleParticle(0, 1, 0.25f);
  const std::vector<glm::vec2> f = Forces();
  const auto [fa, fb] = RopeBetween(a, va, 1.0, b, vb, 3.0, 0.25);
  ExpectNear(f[0], fa, "first end");
  ExpectNear(f[1], fb, "second end");
}

TEST_F(Constraints, EveryIterationAddsTheSameForceAgainAndNoneSwitchesThemOff) {
  Place({{0.3f, 0.5f}, {0.7f, 0.5f}}, {{0.0f, 0.5f}, {0.0f, 0.0f}});
  world.AddDistanceConstraintParticlePoint(0, {0.3f, 0.8f}, 0.1f);
  world.AddPulleyConstraint(0, 1, {0.3f, 0.9f}, {0.7f, 0.9f}, 0.5f);
  const std::vector<glm::vec2> once = Forces();
  ASSERT_NE(once[0], glm::vec2(0.0f));
  ASSERT_NE(once[1], glm::vec2(0.0f));
  for (int iterations : {0, -1, 2, 3}) {
    world.SetConstraintIteration(iterations);
    const std::vector<glm::vec2> f = Forces();
    const float k = static_cast<float>(std::max(iterations, 0));
    for (int p = 0; p < 2; ++p) {
      ExpectNear(f[p], Vec(k * once[p]), std::to_string(iterations) + " iterations");
    }
  }
}

TEST_F(Constraints, APulleyScalesBothSidesByTheFirstParticlesBodyMass) {
  const glm::vec2 a(0.2f, 0.4f), b(0.8f, 0.3f), va(0.0f, -1.0f), vb(0.5f, 0.0f);
  const glm::vec2 p1(0.25f, 0.75f), p2(0.75f, 0.75f);
  Place({a, b}, {va, vb});
  const double la = glm::length(Vec(a) - Vec(p1)), lb = glm::length(Vec(b) - Vec(p2));
  const double total = 0.6;  // shorter than la + lb: the rope is stretched
  for (float first_mass : {2.0f, 5.0f}) {
    SetBodies({0, 1}, {first_mass, 7.0f});
    state.constraints.world_cur_n_pulley_constraints = 0;  // rewrite record 0
    world.AddPulleyConstraint(0, 1, p1, p2, static_cast<float>(total));
    const std::vector<glm::vec2> f = Forces();
    const auto [fa, fb] = PulleyPull(a, va, first_mass, p1, b, vb, 7.0, p2, total);
    const std::string what = "first body mass " + std::to_string(first_mass);
    ExpectNear(f[0], fa, what);
    ExpectNear(f[1], fb, what + ", second side");
  }
  // A slack pulley does nothing.
  state.constraints.world_cur_n_pulley_constraints = 0;
  world.AddPulleyConstraint(0, 1, p1, p2, static_cast<float>(la + lb + 0.01));
  EXPECT_EQ(Forces()[0], glm::vec2(0.0f));
}

TEST_F(Constraints, TheModulesTwoSidedSpringPushesWhenShortAndPullsWhenLong) {
  // The world never launches springs; the module carries them for its other callers.
  const glm::vec2 a(0.4f, 0.5f), b(0.6f, 0.5f);
  Place({a, b});
  ti::NdArray<float> springs = AllocateArray<float>(world.Runtime(), {1}, {4});
  for (float rest : {0.3f, 0.1f}) {
    KernelCall(state.kernels.add_spring_constraint_particle_particle, state)
        .Set(arg::x_pid, 0)
        .Set(arg::p_pid, 1)
        .Set(arg::r, rest)
        .Set(arg::stiffness, 50.0f)
        .Set(arg::spring_constraint_buffer, springs)
        .Set(arg::world_cur_n_distance_constraints, 0)
        .Launch();
    Fill(world.Runtime(), state.particle_force, 0.0f);
    KernelCall(state.kernels.solve_spring_constraint, state)
        .ParticleRows(2)
        .Set(arg::spring_constraint_buffer, springs)
        .Set(arg::world_cur_n_distance_constraints, 1)
        .Launch();
    const std::vector<float> f = ReadBack(world.Runtime(), state.particle_force);
    const double stretch = 0.2 - rest;  // s = -stretch |stretch| m k, along a - b for a
    const double expected = -stretch * std::abs(stretch) * 50.0 * 0.2 / (0.2 + kRopeGuard);
    EXPECT_NEAR(f[0], -expected, 1e-4) << "rest length " << rest;
    EXPECT_NEAR(f[2], expected, 1e-4) << "rest length " << rest;
  }
}

// Over one substep the damping changes a rope's stretch rate by dt * sum(f_k . u_k) / m_k. For
// every kind of rope, particle mass, substep and pass count it keeps the rate's sign and takes
// away the part 1 - e^-x of it (x = c n dt / m, m the mass the stretch moves with): the whole
// rate at most, never more, and the explicit c n dt / m where that is small.
TEST_F(Constraints, DampingNeverReversesOrGrowsTheStretchRate) {
  enum Kind { kToPoint, kBetween, kPulley };
  const glm::vec2 a(0.5f, 0.5f), b(0.75f, 0.5f), anchor(0.5f, 0.75f);
  const glm::vec2 p1(0.5f, 0.75f), p2(0.75f, 0.75f);
  for (Kind kind : {kToPoint, kBetween, kPulley}) {
    for (double mass : {1e-9, 3.8e-6, 1e-3, 1.0, 1e3}) {
      for (float dt : {2.5e-5f, 1e-4f, 1e-3f}) {
        for (int passes : {1, 4}) {
          for (float speed : {1.0f, -1.0f}) {
            const std::string what = "kind " + std::to_string(kind) + ", mass " +
                                     std::to_string(mass) + ", dt " + std::to_string(dt) +
                                     ", passes " + std::to_string(passes) + ", speed " +
                                     std::to_string(speed);
            // b weighs twice a; a moves down (away from its anchor), b sideways and up.
            const glm::vec2 va(0.3f, -speed), vb(speed, 0.5f * speed);
            Place({a, b}, {va, vb});
            SetBodies({0, 1}, {static_cast<float>(mass), static_cast<float>(2.0 * mass)});
            state.constraints.world_cur_n_distance_constraints = 0;
            state.constraints.world_cur_n_pulley_constraints = 0;
            // Stretched by 1e-4: pulling, so damping; the pull itself is subtracted below.
            if (kind == kToPoint) world.AddDistanceConstraintParticlePoint(0, anchor, 0.2499f);
            if (kind == kBetween) world.AddDistanceConstraintParticleParticle(0, 1, 0.2499f);
            if (kind == kPulley) world.AddPulleyConstraint(0, 1, p1, p2, 0.4999f);
            world.SetSubstepTimeStep(dt);
            world.SetConstraintIteration(passes);
            const std::vector<glm::vec2> f = Forces();
            // The pull alone: the same rules at rest.
            std::pair<Vec, Vec> pull, u;
            double m_eff = mass;
            if (kind == kToPoint) {
              pull = {RopePull(a, Vec(0.0), anchor, 0.2499f, mass), Vec(0.0)};
              u = {Direction(Vec(a) - Vec(anchor), kRopeGuard), Vec(0.0)};
            } else if (kind == kBetween) {
              pull = RopeBetween(a, Vec(0.0), mass, b, Vec(0.0), 2.0 * mass, 0.2499f);
              const Vec d = Direction(Vec(a) - Vec(b), kRopeGuard);
              u = {d, -d};
              m_eff = SharedMass(mass, 2.0 * mass);
            } else {
              pull = PulleyPull(a, Vec(0.0), mass, p1, b, Vec(0.0), 2.0 * mass, p2, 0.4999f);
              u = {Direction(Vec(a) - Vec(p1), kPulleyGuard),
                   Direction(Vec(b) - Vec(p2), kPulleyGuard)};
              m_eff = SharedMass(mass, 2.0 * mass);
            }
            const Vec damping_a = Vec(f[0]) - double(passes) * pull.first;
            const Vec damping_b = Vec(f[1]) - double(passes) * pull.second;
            const double rate = glm::dot(Vec(va), u.first) + glm::dot(Vec(vb), u.second);
            const double after = rate + dt * (glm::dot(damping_a, u.first) / mass +
                                              glm::dot(damping_b, u.second) / (2.0 * mass));
            const double kept = after / rate;
            EXPECT_GE(kept, -1e-3) << what;
            EXPECT_LE(kept, 1.0 + 1e-6) << what;
            const double c = kind == kPulley ? kPulleyDamping : kRopeDamping;
            EXPECT_NEAR(kept, std::exp(-c * passes * dt / m_eff), 2e-3) << what;
          }
        }
      }
    }
  }
}

class ConstraintsOff : public Constraints {
 protected:
  ConstraintsOff() : Constraints(false) {}
};

TEST_F(ConstraintsOff, EveryAddMethodWarnsAndNothingIsCountedOrAllocated) {
  Place({{0.4f, 0.5f}, {0.6f, 0.5f}});
  ::testing::internal::CaptureStdout();
  world.AddDistanceConstraintParticleParticle(0, 1, 0.1f);
  world.AddDistanceConstraintParticlePoint(0, {0.5f, 0.5f}, 0.1f);
  world.AddPulleyConstraint(0, 1, {0.4f, 0.8f}, {0.6f, 0.8f}, 0.2f);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            std::string(kConstraintsOff) + kConstraintsOff + kConstraintsOff);
  EXPECT_EQ(state.constraints.world_cur_n_distance_constraints, 0);
  EXPECT_EQ(state.constraints.world_cur_n_pulley_constraints, 0);
  EXPECT_FALSE(HoldsMemory(state.constraints.distance_constraint_buffer));
  EXPECT_FALSE(HoldsMemory(state.constraints.pulley_constraint_buffer));
  EXPECT_FALSE(HoldsMemory(state.constraints.constraint_lines));
  EXPECT_EQ(Forces()[0], glm::vec2(0.0f));

  // With debug on and no constraint buffers the export writes nothing and says nothing.
  ti::NdArray<float> lines = AllocateArray<float>(world.Runtime(), {2}, {4});
  Fill(world.Runtime(), lines, 7.0f);
  ::testing::internal::CaptureStdout();
  world.ExportDistanceAndPulleyConstraint(lines, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadBack(world.Runtime(), lines), std::vector<float>(8, 7.0f));
}

TEST_F(Constraints, RefusalsWarnAndWriteNoRecord) {
  Place({{0.4f, 0.5f}, {0.6f, 0.5f}});
  const float inf = std::numeric_limits<float>::infinity();
  ::testing::internal::CaptureStdout();
  world.AddDistanceConstraintParticleParticle(0, 2, 0.1f);  // slot 2 is the live count
  world.AddDistanceConstraintParticlePoint(-1, {0.5f, 0.5f}, 0.1f);
  world.AddPulleyConstraint(0, 1, {0.4f, inf}, {0.6f, 0.8f}, 0.2f);
  world.AddDistanceConstraintParticlePoint(1, {0.5f, 0.5f}, std::nanf(""));
  const std::string refused = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 4) << refused;
  EXPECT_NE(refused.find("slot 2 holds no live particle"), std::string::npos) << refused;
  EXPECT_EQ(state.constraints.world_cur_n_distance_constraints, 0);
  EXPECT_EQ(state.constraints.world_cur_n_pulley_constraints, 0);

  // The capacity of 4 counts one row per rope and two per pulley (the rows of the export).
  world.AddDistanceConstraintParticleParticle(0, 1, 0.1f);  // the last live slot is accepted
  world.AddDistanceConstraintParticlePoint(1, {0.5f, 0.5f}, 0.1f);
  world.AddDistanceConstraintParticlePoint(1, {0.5f, 0.6f}, 0.1f);
  ::testing::internal::CaptureStdout();
  world.AddPulleyConstraint(0, 1, {0.4f, 0.8f}, {0.6f, 0.8f}, 0.2f);  // needs 2 of the 1 left
  const std::string full = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(full.find("at capacity"), std::string::npos) << full;
  EXPECT_EQ(state.constraints.world_cur_n_pulley_constraints, 0);
  world.AddDistanceConstraintParticlePoint(0, {0.5f, 0.7f}, 0.1f);  // the last row
  EXPECT_EQ(state.constraints.world_cur_n_distance_constraints, 4);
  ::testing::internal::CaptureStdout();
  world.AddDistanceConstraintParticlePoint(0, {0.5f, 0.7f}, 0.1f);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("at capacity"), std::string::npos);
  EXPECT_EQ(state.constraints.world_cur_n_distance_constraints, 4);
}

TEST_F(Constraints, TheExportWritesOneLinePerRopeAndTwoPerPulleyAndNothingElse) {
  WorldConfig c = ConstraintConfig();
  c.offset = {1.0f, 2.0f};
  World shifted(TestRuntime(), true, c);
  world = std::move(shifted);
  const glm::vec2 a(1.25f, 2.5f), b(1.75f, 2.5f);
  Place({a, b});
  world.AddDistanceConstraintParticleParticle(0, 1, 0.1f);
  world.AddPulleyConstraint(0, 1, {1.25f, 2.75f}, {1.75f, 2.875f}, 0.2f);
  world.AddDistanceConstraintParticlePoint(1, {1.5f, 2.25f}, 0.1f);
  const std::vector<float> expected = {
      b.x,  b.y,   a.x,   a.y,      // rope 0: second particle to first
      1.5f, 2.25f, b.x,   b.y,      // rope 1: anchor to particle
      a.x,  a.y,   1.25f, 2.75f,    // pulley 0: first particle to its point,
      b.x,  b.y,   1.75f, 2.875f};  // then the second
  ti::NdArray<float> lines = AllocateArray<float>(world.Runtime(), {6}, {4});
  for (bool eliminate : {false, true}) {
    Fill(world.Runtime(), lines, 7.0f);
    world.ExportDistanceAndPulleyConstraint(lines, eliminate);
    const std::vector<float> got = ReadBack(world.Runtime(), lines);
    for (size_t i = 0; i < got.size(); ++i) {
      const float value = i < expected.size() ? expected[i] : 7.0f;  // rows past nd + 2 np stay
      const float shift = eliminate ? (i % 2 == 0 ? 1.0f : 2.0f) : 0.0f;
      EXPECT_FLOAT_EQ(got[i], value - shift) << "scalar " << i << (eliminate ? " shifted" : "");
    }
  }

  // A destination that cannot take every line is refused whole.
  ti::NdArray<float> short_lines = AllocateArray<float>(world.Runtime(), {3}, {4});
  Fill(world.Runtime(), short_lines, 7.0f);
  ::testing::internal::CaptureStdout();
  world.ExportDistanceAndPulleyConstraint(short_lines, false);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Nothing was copied"), std::string::npos);
  EXPECT_EQ(ReadBack(world.Runtime(), short_lines), std::vector<float>(12, 7.0f));
}

TEST_F(Constraints, TheExportNeedsTheDebugSetting) {
  WorldConfig c = ConstraintConfig();
  c.enable_debug = false;
  World quiet(TestRuntime(), true, c);
  world = std::move(quiet);
  Place({{0.5f, 0.5f}});
  world.AddDistanceConstraintParticlePoint(0, {0.5f, 0.6f}, 0.01f);
  ti::NdArray<float> lines = AllocateArray<float>(world.Runtime(), {1}, {4});
  Fill(world.Runtime(), lines, 7.0f);
  ::testing::internal::CaptureStdout();
  world.ExportDistanceAndPulleyConstraint(lines, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\x1b[31mExporting buffer won't be working when enable_debug is disabled!\x1b[0m\n");
  EXPECT_EQ(ReadBack(world.Runtime(), lines), std::vector<float>(4, 7.0f));
}

// Three bodies of consecutive particles; the constraints tie particles across them.
class ConstraintsAndCompaction : public Constraints {
 protected:
  std::shared_ptr<Body> AddRow(int n, glm::vec2 center) {
    std::vector<glm::vec2> points;
    for (int i = 0; i < n; ++i) points.push_back({0.02f * i, 0.0f});
    std::shared_ptr<Body> body = world.CreateCustomBody(Material(), At(center), points, 0);
    world.GetCurrentParticleCount();  // adds it now
    return body;
  }

  // Slot of every live particle id.
  std::map<int, int> SlotsById() {
    const std::vector<int> ids = ReadBack(world.Runtime(), state.particle_id);
    std::map<int, int> slots;
    for (int slot = 0; slot < state.world_cur_n_particles; ++slot) slots[ids[slot]] = slot;
    return slots;
  }
};

TEST_F(ConstraintsAndCompaction, ConstraintsFollowTheirParticlesAndStopWhenOneIsRemoved) {
  std::shared_ptr<Body> first = AddRow(3, {0.2f, 0.5f});              // particle ids and slots 0..2
  AddRow(3, {0.5f, 0.5f});                                            // 3..5
  AddRow(2, {0.8f, 0.5f});                                            // 6..7
  world.AddDistanceConstraintParticleParticle(4, 7, 0.05f);           // survives
  world.AddDistanceConstraintParticleParticle(1, 6, 0.05f);           // loses particle 1
  world.AddPulleyConstraint(3, 2, {0.5f, 0.9f}, {0.2f, 0.9f}, 0.1f);  // loses particle 2

  world.RemoveBodyById(first->GetBodyId());
  testing::StepWithoutSubsteps(world);  // removal and compaction, no substep
  ASSERT_EQ(state.world_cur_n_particles, 5);
  std::map<int, int> slot = SlotsById();
  ASSERT_EQ(slot.size(), 5u);

  const std::vector<float> ropes =
      ReadBack(world.Runtime(), state.constraints.distance_constraint_buffer);
  const std::vector<float> pulleys =
      ReadBack(world.Runtime(), state.constraints.pulley_constraint_buffer);
  EXPECT_EQ(ropes[1], slot[4]) << "rope 0 still ties particle 4";
  EXPECT_EQ(ropes[2], slot[7]) << "and particle 7";
  EXPECT_EQ(ropes[5 + 1], -1.0f) << "rope 1 lost particle 1";
  EXPECT_EQ(ropes[5 + 2], slot[6]);
  EXPECT_EQ(pulleys[0], slot[3]);
  EXPECT_EQ(pulleys[1], -1.0f) << "the pulley lost particle 2";

  const std::vector<glm::vec2> f = Forces();
  EXPECT_GT(f[slot[4]].x, 0.0f) << "particle 4 is pulled toward particle 7, on its right";
  EXPECT_LT(f[slot[7]].x, 0.0f);
  EXPECT_EQ(f[slot[6]], glm::vec2(0.0f)) << "a rope whose other end was removed does nothing";
  EXPECT_EQ(f[slot[3]], glm::vec2(0.0f)) << "nor does such a pulley";
  EXPECT_EQ(f[slot[5]], glm::vec2(0.0f));
}

TEST(ConstraintsInTheStep, ARopeHoldsAFallingBodyBelowItsAnchor) {
  WorldConfig c = ConstraintConfig();
  c.gravity = {0.0f, -9.8f};
  c.substep_dt = 1e-4f;  // the rope's stiffness wants short substeps
  World world(TestRuntime(), true, c);
  // Two single-particle bodies side by side, released at rest; only the first hangs from a rope.
  const glm::vec2 anchor(0.3f, 0.8f);
  const Material heavy(MaterialType::Elastic, 1000.0f, 0.1f, 0.2f);  // stable with one particle
  world.CreateCustomBody(heavy, At({0.3f, 0.68f}), {{0.0f, 0.0f}}, 0);
  world.CreateCustomBody(heavy, At({0.7f, 0.7f}), {{0.0f, 0.0f}}, 0);
  ASSERT_EQ(world.GetCurrentParticleCount(), 2);
  world.AddDistanceConstraintParticlePoint(0, anchor, 0.15f);
  double farthest = 0.0;
  glm::vec2 free(0.0f);
  for (int frame = 0; frame < 24; ++frame) {
    world.Step(1.0f / 240.0f);
    const std::vector<float> x = ReadBack(world.Runtime(), WorldAccess::State(world).particle_x);
    farthest = std::max(farthest, static_cast<double>(glm::length(glm::vec2(x[0], x[1]) - anchor)));
    free = {x[2], x[3]};
  }
  EXPECT_LT(free.y, 0.66f) << "the free body falls on";
  EXPECT_GT(farthest, 0.145) << "the hung body fell until the rope caught it";
  EXPECT_LT(farthest, 0.155) << "and the rope held it";
}

}  // namespace
}  // namespace plumo
