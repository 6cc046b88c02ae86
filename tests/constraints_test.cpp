// Distance and pulley constraints: the velocity changes one solver pass makes (checked against the
// rope and pulley rules worked out on the host), what more passes do, refusals, the debug export,
// and how constraints follow their particles through a compaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
constexpr double kSubstep = 1e-4;  // the default substep

double SharedMass(double a, double b) {
  return a > 0.0 && b > 0.0 ? 1.0 / (1.0 / a + 1.0 / b) : 0.0;
}

// The rules: a rope is measured where its ends are after the substep's advection at their
// velocities, and pulls with the tension of an implicit spring-damper over the substep,
// t = -(K stretch + c rate) / (1 + dt w (dt K + c)) (never a push), w the inverse mass the
// stretch moves with; each end's velocity changes by dt t / m along the rope there.
struct Rope {
  double stretch, rate, w, stiffness, damping;
  double Tension(double dt = kSubstep) const {
    const double t =
        -(stiffness * stretch + damping * rate) / (1.0 + dt * w * (dt * stiffness + damping));
    return std::min(t, 0.0);
  }
};

Vec Ahead(Vec x, Vec v, double dt = kSubstep) { return x + dt * v; }
Vec Direction(Vec d, double guard) { return d / (glm::length(d) + guard); }

// A rope from a fixed point on a particle of the given mass: its velocity change.
Vec RopeToPoint(Vec x, Vec v, Vec anchor, double limit, double mass, double dt = kSubstep) {
  const Vec d = Ahead(x, v, dt) - anchor;
  const Vec u = Direction(d, kRopeGuard);
  const Rope rope{glm::length(d) - limit, glm::dot(u, v), glm::dot(u, u) / mass,
                  kRopeStiffness * mass, kRopeDamping};
  return dt * rope.Tension(dt) / mass * u;
}

// A rope between two particles: its stiffness is the world's per unit of the shared mass (twice
// it, so that equal ends swing as one does on a fixed point); the changes of a and of b.
std::pair<Vec, Vec> RopeBetween(Vec a, Vec va, double ma, Vec b, Vec vb, double mb, double limit) {
  const Vec d = Ahead(a, va) - Ahead(b, vb);
  const Vec u = Direction(d, kRopeGuard);
  const Rope rope{glm::length(d) - limit, glm::dot(u, va - vb),
                  glm::dot(u, u) * (1.0 / ma + 1.0 / mb), kRopeStiffness * 2.0 * SharedMass(ma, mb),
                  kRopeDamping};
  const double t = rope.Tension();
  return {kSubstep * t / ma * u, -kSubstep * t / mb * u};
}

// A pulley: one tension along both sides, its stiffness set by the first body's mass, the rate of
// the whole rope damped.
std::pair<Vec, Vec> PulleyPull(Vec a, Vec va, double ma, Vec p1, Vec b, Vec vb, double mb, Vec p2,
                               double total) {
  const Vec d1 = Ahead(a, va) - p1, d2 = Ahead(b, vb) - p2;
  const Vec u1 = Direction(d1, kPulleyGuard), u2 = Direction(d2, kPulleyGuard);
  const Rope rope{glm::length(d1) + glm::length(d2) - total, glm::dot(u1, va) + glm::dot(u2, vb),
                  glm::dot(u1, u1) / ma + glm::dot(u2, u2) / mb, kPulleyStiffness * ma,
                  kPulleyDamping};
  const double t = rope.Tension();
  return {kSubstep * t / ma * u1, kSubstep * t / mb * u2};
}

class Constraints : public testing::WorldTest {
 protected:
  explicit Constraints(bool constraints = true) : WorldTest(ConstraintConfig(constraints)) {}

  // The state of the world the test holds now (some tests move another world into it, which
  // leaves the fixture's `state` naming the one it replaced).
  WorldState& State() { return WorldAccess::State(world); }

  // Particles of body row 0 (mass `mass`) at the given places, with the given velocities.
  void Place(const std::vector<glm::vec2>& x, const std::vector<glm::vec2>& v = {},
             float mass = 1.0f) {
    testing::RawBody body;
    body.p_mass = mass;
    PlaceParticles(world, x, body);
    SetVelocities(v);
  }

  void SetVelocities(const std::vector<glm::vec2>& v) {
    velocities = v;
    velocities.resize(State().world_cur_n_particles, glm::vec2(0.0f));
    std::vector<float> flat;
    for (const glm::vec2& velocity : velocities) flat.insert(flat.end(), {velocity.x, velocity.y});
    if (!flat.empty()) Write(world.Runtime(), State().particle_v, flat);
  }

  // Particle i belongs to body row bids[i]; row b weighs masses[b].
  void SetBodies(const std::vector<int>& bids, const std::vector<float>& masses) {
    Write(world.Runtime(), State().particle_bid, bids);
    Write(world.Runtime(), State().body_p_mass, masses);
  }

  // The velocities after one substep's constraint passes.
  std::vector<glm::vec2> Velocities() {
    WorldAccess::FillSubstepArguments(world);
    WorldAccess::RunConstraintIterations(world);
    const std::vector<float> v = ReadBack(world.Runtime(), State().particle_v);
    std::vector<glm::vec2> after(State().world_cur_n_particles);
    for (size_t i = 0; i < after.size(); ++i) after[i] = {v[2 * i], v[2 * i + 1]};
    return after;
  }

  // The changes the passes make to the velocities set last (which they are then reset to).
  std::vector<glm::vec2> Changes() {
    std::vector<glm::vec2> change = Velocities();
    for (size_t i = 0; i < change.size(); ++i) change[i] -= velocities[i];
    SetVelocities(std::vector<glm::vec2>(velocities));
    return change;
  }

  std::vector<glm::vec2> velocities;
};

void ExpectNear(glm::vec2 actual, Vec expected, const std::string& what) {
  const double tolerance = 1e-6 + 1e-4 * glm::length(expected);
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

// The particle sits 0.25 below the anchor, moving sideways and away: the rope pulls once it is
// shorter than the particle's distance after the substep, less the little its damping adds
// (c rate / K); a rope just longer than that does nothing at all.
TEST_F(Constraints, ARopeToAPointPullsOnlyWhenStretchedWhereTheParticleMovesTo) {
  const glm::vec2 x(0.5f, 0.5f), anchor(0.5f, 0.75f), v(0.3f, -2.0f);
  const double mass = 2.0;
  const Vec d = Ahead(x, v) - Vec(anchor);
  const double reach =
      glm::length(d) + kRopeDamping * glm::dot(Direction(d, 0.0), Vec(v)) / (kRopeStiffness * mass);
  Place({x}, {v}, static_cast<float>(mass));
  struct Case {
    float length;
    bool pulls;
  };
  for (const Case& c : {Case{0.2f, true}, Case{static_cast<float>(reach - 2e-5), true},
                        Case{static_cast<float>(reach + 2e-5), false}, Case{0.4f, false}}) {
    state.constraints.world_cur_n_distance_constraints = 0;  // rewrite record 0
    world.AddDistanceConstraintParticlePoint(0, anchor, c.length);
    const glm::vec2 dv = Changes()[0];
    const std::string what = "rope length " + std::to_string(c.length);
    if (c.pulls) {
      ExpectNear(dv, RopeToPoint(x, v, anchor, c.length, mass), what);
      EXPECT_GT(dv.y, 0.0f) << what;
    } else {
      EXPECT_EQ(dv, glm::vec2(0.0f)) << what << ": a slack rope neither pulls nor damps";
    }
  }
}

TEST_F(Constraints, AParticleAtRestOnItsAnchorFeelsNothing) {
  Place({{0.5f, 0.5f}});
  world.AddDistanceConstraintParticlePoint(0, {0.5f, 0.5f}, 0.0f);
  world.AddDistanceConstraintParticlePoint(0, {0.5f, 0.5f}, 0.1f);
  EXPECT_EQ(Changes()[0], glm::vec2(0.0f));
}

TEST_F(Constraints, ARopeBetweenParticlesPullsBothEndsWithOneTension) {
  const glm::vec2 a(0.3f, 0.5f), b(0.7f, 0.5f), va(0.0f, 1.0f), vb(-1.0f, 0.0f);
  Place({a, b}, {va, vb});
  SetBodies({0, 1}, {1.0f, 3.0f});
  world.AddDistanceConstraintParticleParticle(0, 1, 0.25f);
  const std::vector<glm::vec2> dv = Changes();
  const auto [dva, dvb] = RopeBetween(a, va, 1.0, b, vb, 3.0, 0.25);
  ExpectNear(dv[0], dva, "first end");
  ExpectNear(dv[1], dvb, "second end");
  EXPECT_NEAR(glm::length(1.0f * dv[0] + 3.0f * dv[1]), 0.0, 1e-5) << "momentum is kept";
}

TEST_F(Constraints, APulleyScalesItsStiffnessByTheFirstParticlesBodyMass) {
  const glm::vec2 a(0.2f, 0.4f), b(0.8f, 0.3f), va(0.0f, -1.0f), vb(0.5f, 0.0f);
  const glm::vec2 p1(0.25f, 0.75f), p2(0.75f, 0.75f);
  Place({a, b}, {va, vb});
  const double total = 0.69;  // a little shorter than the two sides: slightly stretched
  for (float first_mass : {2.0f, 5.0f}) {
    SetBodies({0, 1}, {first_mass, 7.0f});
    state.constraints.world_cur_n_pulley_constraints = 0;  // rewrite record 0
    world.AddPulleyConstraint(0, 1, p1, p2, static_cast<float>(total));
    const std::vector<glm::vec2> dv = Changes();
    const auto [dva, dvb] = PulleyPull(a, va, first_mass, p1, b, vb, 7.0, p2, total);
    const std::string what = "first body mass " + std::to_string(first_mass);
    ExpectNear(dv[0], dva, what);
    ExpectNear(dv[1], dvb, what + ", second side");
  }
  // A slack pulley does nothing.
  state.constraints.world_cur_n_pulley_constraints = 0;
  world.AddPulleyConstraint(0, 1, p1, p2, 0.9f);
  EXPECT_EQ(Changes()[0], glm::vec2(0.0f));
}

// A weight hanging still from a rope stretched by its weight over the stiffness: after the
// gather its velocity is the substep's gravity, and the rope takes exactly that away, at the
// default substep and at a whole frame alike.
TEST_F(Constraints, AWeightAtRestStaysAtRestAtEverySubstep) {
  const double mass = 0.5, g = 9.8;
  const glm::vec2 anchor(0.5f, 0.8f);
  for (const float dt : {1e-4f, 1.0f / 60.0f}) {
    const double stretch = mass * g / (kRopeStiffness * mass);
    const glm::vec2 x(0.5f, static_cast<float>(0.8 - 0.2 - stretch));
    Place({x}, {{0.0f, static_cast<float>(-g * dt)}}, static_cast<float>(mass));
    world.SetSubstepTimeStep(dt);
    state.constraints.world_cur_n_distance_constraints = 0;
    world.AddDistanceConstraintParticlePoint(0, anchor, 0.2f);
    const glm::vec2 v = Velocities()[0];
    EXPECT_NEAR(v.x, 0.0f, 1e-6) << "substep " << dt;
    // float positions hold the stretch (15 um) to 3e-8, a velocity of 3e-8 / dt^2 x dt
    EXPECT_NEAR(v.y, 0.0f, 1e-4 + 4e-8 / dt) << "substep " << dt;
  }
}

// A lone rope is solved by its first pass: more passes leave it as it is. Where ropes share a
// particle (a chain from a point, at a substep of a whole frame, where the ropes are stiff),
// each pass takes the others' pulls into account, and four leave the chain nearer its length
// than one. No pass at all switches them off.
TEST_F(Constraints, MorePassesRefineSharedParticlesAndNoneSwitchesThemOff) {
  const glm::vec2 anchor(0.5f, 0.9f), a(0.5f, 0.7f), b(0.5f, 0.5f), v(0.0f, -1.0f);
  Place({a, b}, {v, v});
  world.AddDistanceConstraintParticlePoint(0, anchor, 0.19f);
  const std::vector<glm::vec2> lone = Changes();
  ASSERT_NE(lone[0], glm::vec2(0.0f));
  // Above 1024 record passes a substep the passes run in parallel, each its own launch.
  for (int passes : {2, 3, 1025}) {
    world.SetConstraintIteration(passes);
    ExpectNear(Changes()[0], Vec(lone[0]), std::to_string(passes) + " passes, one rope");
  }
  world.AddDistanceConstraintParticleParticle(0, 1, 0.19f);
  const float frame = 1.0f / 60.0f;
  world.SetSubstepTimeStep(frame);
  // How far the chain's two links are from their length after the substep's advection.
  const auto error = [&](const std::vector<glm::vec2>& after) {
    const Vec xa = Ahead(a, after[0], frame), xb = Ahead(b, after[1], frame);
    return std::abs(glm::length(xa - Vec(anchor)) - 0.19) + std::abs(glm::length(xa - xb) - 0.19);
  };
  world.SetConstraintIteration(1);
  const double one = error(Velocities());
  SetVelocities({v, v});
  world.SetConstraintIteration(4);
  const double four = error(Velocities());
  SetVelocities({v, v});
  world.SetConstraintIteration(1024);  // in parallel: each pass sees the ones before it whole
  const double parallel = error(Velocities());
  SetVelocities({v, v});
  std::printf(
      "chain: %.3g from its length after one pass, %.3g after four, %.3g after 1024 in "
      "parallel\n",
      one, four, parallel);
  EXPECT_LT(four, 0.5 * one);
  EXPECT_LT(parallel, 0.5 * one);
  for (int passes : {0, -1}) {
    world.SetConstraintIteration(passes);
    const std::vector<glm::vec2> dv = Changes();
    EXPECT_EQ(dv[0], glm::vec2(0.0f)) << passes << " passes";
    EXPECT_EQ(dv[1], glm::vec2(0.0f)) << passes << " passes";
  }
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

// For every kind of rope, particle mass, substep and pass count, a rope stretched a little and
// moving apart is pulled back without overshooting: the stretch it leaves is between none and
// what it had, and its stretch rate is not reversed beyond what closing that stretch over the
// substep takes. Explicit forces of the same stiffness fling light particles at long substeps.
TEST_F(Constraints, APullNeverOvershootsItsRope) {
  enum Kind { kToPoint, kBetween, kPulley };
  const glm::vec2 a(0.5f, 0.5f), b(0.75f, 0.5f), anchor(0.5f, 0.75f);
  const glm::vec2 p1(0.5f, 0.75f), p2(0.75f, 0.75f);
  for (Kind kind : {kToPoint, kBetween, kPulley}) {
    for (double mass : {1e-9, 3.8e-6, 1e-3, 1.0, 1e3}) {
      for (float dt : {2.5e-5f, 1e-4f, 1e-3f, 1.0f / 60.0f}) {
        for (int passes : {1, 4}) {
          const std::string what = "kind " + std::to_string(kind) + ", mass " +
                                   std::to_string(mass) + ", dt " + std::to_string(dt) +
                                   ", passes " + std::to_string(passes);
          // a moves down (away from its anchor) slowly enough to stay near it over the substep.
          const float speed = 1e-4f / dt;
          const glm::vec2 va(0.0f, -speed), vb(speed, 0.0f);
          Place({a, b}, {va, vb});
          SetBodies({0, 1}, {static_cast<float>(mass), static_cast<float>(2.0 * mass)});
          state.constraints.world_cur_n_distance_constraints = 0;
          state.constraints.world_cur_n_pulley_constraints = 0;
          const auto stretch = [&](const std::vector<glm::vec2>& v) {
            const Vec xa = Ahead(a, v[0], dt), xb = Ahead(b, v[1], dt);
            if (kind == kToPoint) return glm::length(xa - Vec(anchor)) - 0.2499;
            if (kind == kBetween) return glm::length(xa - xb) - 0.2499;
            return glm::length(xa - Vec(p1)) + glm::length(xb - Vec(p2)) - 0.4999;
          };
          if (kind == kToPoint) world.AddDistanceConstraintParticlePoint(0, anchor, 0.2499f);
          if (kind == kBetween) world.AddDistanceConstraintParticleParticle(0, 1, 0.2499f);
          if (kind == kPulley) world.AddPulleyConstraint(0, 1, p1, p2, 0.4999f);
          world.SetSubstepTimeStep(dt);
          world.SetConstraintIteration(passes);
          const double before = stretch(velocities);
          const double after = stretch(Velocities());
          ASSERT_GT(before, 0.0) << what;
          EXPECT_GE(after, -1e-6) << what << ": pulled past its length";
          EXPECT_LE(after, before + 1e-7) << what;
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
  EXPECT_FALSE(HoldsMemory(state.constraints.constraint_tension));
  EXPECT_EQ(Changes()[0], glm::vec2(0.0f));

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

  SetVelocities({});
  const std::vector<glm::vec2> dv = Changes();
  EXPECT_GT(dv[slot[4]].x, 0.0f) << "particle 4 is pulled toward particle 7, on its right";
  EXPECT_LT(dv[slot[7]].x, 0.0f);
  EXPECT_EQ(dv[slot[6]], glm::vec2(0.0f)) << "a rope whose other end was removed does nothing";
  EXPECT_EQ(dv[slot[3]], glm::vec2(0.0f)) << "nor does such a pulley";
  EXPECT_EQ(dv[slot[5]], glm::vec2(0.0f));
}

TEST(ConstraintsInTheStep, ARopeHoldsAFallingBodyBelowItsAnchor) {
  WorldConfig c = ConstraintConfig();
  c.gravity = {0.0f, -9.8f};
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
