// Rigid bodies: they keep their shape, float and sink by the water they displace, exchange momentum
// with what they hit, slide against friction, leave the substeps to the rest of the world, and
// answer for their pose; bad bodies and type changes never give NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "plumo/world.hpp"
#include "printed.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

using testing::Printed;
using testing::TestRuntime;
using testing::TinyWorld;

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kG = 9.8f;

Kinematics Moving(glm::vec2 center, glm::vec2 velocity = {0.0f, 0.0f}, float rotation = 0.0f) {
  return Kinematics(center, rotation, velocity, 0.0f, Mobility::Dynamic);
}

// The host positions and velocities of one body's particles (world query on).
struct BodyParticles {
  std::vector<glm::vec2> x, v;
};

BodyParticles ParticlesOf(const World& world, int id) {
  const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
  const std::vector<glm::vec2> v = world.GetParticleVelocityHostBuffer();
  const std::vector<int> bid = world.GetParticleBodyIdHostBuffer();
  BodyParticles p;
  for (size_t i = 0; i < bid.size(); ++i) {
    if (bid[i] == id) {
      p.x.push_back(x[i]);
      p.v.push_back(v[i]);
    }
  }
  return p;
}

bool AllFinite(const World& world) {
  for (const glm::vec2& x : world.GetParticlePositionHostBuffer()) {
    if (!std::isfinite(x.x) || !std::isfinite(x.y)) return false;
  }
  for (const glm::vec2& v : world.GetParticleVelocityHostBuffer()) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
  }
  return true;
}

// The largest relative change of any distance between two particles from `before` to `after`.
float ShapeError(const std::vector<glm::vec2>& before, const std::vector<glm::vec2>& after) {
  float worst = 0.0f;
  for (size_t i = 0; i < before.size(); ++i) {
    for (size_t j = i + 1; j < before.size(); ++j) {
      const float d0 = glm::length(before[i] - before[j]);
      const float d1 = glm::length(after[i] - after[j]);
      worst = std::max(worst, std::abs(d1 - d0) / d0);
    }
  }
  return worst;
}

glm::vec2 Mean(const std::vector<glm::vec2>& points) {
  glm::vec2 sum(0.0f);
  for (const glm::vec2& p : points) sum += p;
  return sum / float(points.size());
}

// ---- Shape ----

// Dropped 0.3 m onto the floor of the walls (it lands at 2.4 m/s and bounces about), a rigid box
// keeps every particle distance within 0.5 %; a soft elastic box squashes by more.
TEST(RigidBody, ADroppedBoxKeepsEveryParticleDistance) {
  for (const MaterialType type : {MaterialType::Rigid, MaterialType::Elastic}) {
    SCOPED_TRACE(type == MaterialType::Rigid ? "rigid" : "elastic");
    World world(TestRuntime(), true,
                TinyWorld().Grid(48).Particles(512).Walls().Substep(5e-4f).Query());
    const float dx = world.GetWorldConfig().dx;
    // Bottom face 0.3 above the floor face (the walls' inner face lies 3 cells in).
    const float floor = 3.0f * dx;
    const auto box = world.CreateBody(Material(type, 1.0f, 0.001f, 0.3f),
                                      Moving({0.5f, floor + 0.3f + 0.06f}, {}, 0.3f),
                                      BoxShape({0.06f, 0.06f}), 0);
    world.Step(1e-4f);
    const std::vector<glm::vec2> start = ParticlesOf(world, box->GetBodyId()).x;
    float worst = 0.0f;
    float lowest = std::numeric_limits<float>::infinity();
    for (int frame = 0; frame < 30; ++frame) {
      world.Step(kFrame);
      const BodyParticles now = ParticlesOf(world, box->GetBodyId());
      worst = std::max(worst, ShapeError(start, now.x));
      for (const glm::vec2& x : now.x) lowest = std::min(lowest, x.y);
    }
    EXPECT_LT(lowest, floor + 0.03f);  // it reached the floor
    if (type == MaterialType::Rigid) {
      EXPECT_LT(worst, 0.005f);
    } else {
      EXPECT_GT(worst, 0.005f);
    }
  }
}

// ---- Momentum ----

// In zero gravity a rigid disc at 1 m/s hits an elastic disc at rest of the same mass; the total
// momentum after the hit stays within 3 % of the momentum before, and the elastic disc carries a
// good part of it away.
TEST(RigidBody, AHitOnAnElasticDiscKeepsTheTotalMomentum) {
  World world(TestRuntime(), true,
              TinyWorld().Grid(48).Particles(1024).NoGravity().Substep(2.5e-4f).Query());
  const auto rigid = world.CreateBody(Material(MaterialType::Rigid, 1.0f, 1.0f, 0.3f),
                                      Moving({0.3f, 0.5f}, {1.0f, 0.0f}), CircleShape(0.07f), 0);
  const auto elastic = world.CreateBody(Material(MaterialType::Elastic, 1.0f, 0.002f, 0.3f),
                                        Moving({0.55f, 0.52f}), CircleShape(0.07f), 0);
  const auto momentum = [&] {
    glm::vec2 p(0.0f);
    for (const glm::vec2& v : world.GetParticleVelocityHostBuffer()) p += v;  // equal masses
    return p;
  };
  world.Step(1e-4f);
  ASSERT_EQ(ParticlesOf(world, rigid->GetBodyId()).x.size(),
            ParticlesOf(world, elastic->GetBodyId()).x.size());
  const glm::vec2 before = momentum();
  for (int frame = 0; frame < 18; ++frame) world.Step(kFrame);
  const glm::vec2 after = momentum();
  EXPECT_NEAR(after.x, before.x, 0.03f * before.x);
  EXPECT_NEAR(after.y, before.y, 0.03f * before.x);
  const float pushed = Mean(ParticlesOf(world, elastic->GetBodyId()).v).x;
  EXPECT_GT(pushed, 0.3f);
}

// A rigid box sliding at 1 m/s along a level rough floor decelerates at friction x g.
TEST(RigidBody, ABoxSlidingOnARoughFloorDeceleratesAtFrictionTimesGravity) {
  for (const float friction : {0.1f, 0.3f}) {
    SCOPED_TRACE(friction);
    World world(TestRuntime(), false,
                TinyWorld().Grid(48).Particles(256).Substep(1e-3f).Query());
    world.CreateCollider(Kinematics({0.5f, 0.2f}, 0.0f, glm::vec2(0.0f), 0.0f, Mobility::Static),
                         BoxShape({0.45f, 0.1f}),
                         CollisionParameter(CollisionType::Separate, friction, 0.0f));
    const float dx = world.GetWorldConfig().dx;
    const auto box = world.CreateBody(Material(MaterialType::Rigid, 1000.0f, 1.0f, 0.3f),
                                      Moving({0.3f, 0.3f + 0.025f + 0.5f * dx}, {1.0f, 0.0f}),
                                      BoxShape({0.12f, 0.025f}), 0);
    float from = 0.0f;
    for (int frame = 1; frame <= 12; ++frame) {
      world.Step(kFrame);
      if (frame == 3) from = Mean(ParticlesOf(world, box->GetBodyId()).v).x;
    }
    const float to = Mean(ParticlesOf(world, box->GetBodyId()).v).x;
    EXPECT_GT(to, 0.3f);  // still sliding
    const float deceleration = (from - to) / (9 * kFrame);
    EXPECT_NEAR(deceleration, friction * kG, 0.06f * friction * kG + 0.02f);
  }
}

// ---- Water ----

// A pool of water 0.25 deep between the walls of a 48 x 48 grid (soft water: 83 Pa of bulk
// modulus, enough for a 1e-3 s substep), into which a rigid box of side 0.12 can be set.
struct Pool {
  World world;
  float dx;
  float floor;
  int box = -1;

  explicit Pool(bool adaptive = false, float substep = 1e-3f)
      : world(TestRuntime(), true,
              TinyWorld().Grid(48).Particles(6000).Walls().Substep(substep).Query()) {
    dx = world.GetWorldConfig().dx;
    floor = 3.0f * dx;
    world.SetAdaptiveSubsteps(adaptive);
    world.SetDeterministicStepping(true);  // the same figures on every run
    world.CreateBody(Material(MaterialType::Fluid, 1.0f, 0.0003f, 0.2f),
                     Moving({0.5f, floor + 0.125f}), BoxShape({0.5f - 3.0f * dx, 0.125f}), 0);
  }

  void Settle(int frames) {
    for (int frame = 0; frame < frames; ++frame) world.Step(kFrame);
  }

  void AddBox(const Material& material) {
    box = world.CreateBody(material, Moving({0.5f, floor + 0.25f + 0.07f}),
                           BoxShape({0.06f, 0.06f}), 1)
              ->GetBodyId();
  }

  // The mean top of the water in the outer fifths of the pool: over columns half a cell wide,
  // each column's highest particle plus the half spacing the particles stand for.
  float Surface() const {
    const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
    const std::vector<int> bid = world.GetParticleBodyIdHostBuffer();
    std::vector<float> top(static_cast<size_t>(2.0f / dx) + 1, 0.0f);
    for (size_t i = 0; i < x.size(); ++i) {
      if (bid[i] != box && (x[i].x < 0.3f || x[i].x > 0.7f)) {
        float& t = top[static_cast<size_t>(std::clamp(x[i].x, 0.0f, 1.0f) * 2.0f / dx)];
        t = std::max(t, x[i].y);
      }
    }
    float sum = 0.0f;
    int n = 0;
    for (const float t : top) {
      if (t > 0.0f) {
        sum += t;
        ++n;
      }
    }
    return sum / float(n) + 0.25f * dx;
  }
};

struct BoxExtent {
  float bottom, top, centre_x;
};

BoxExtent ExtentOf(const std::vector<glm::vec2>& x, float dx) {
  BoxExtent e{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
              Mean(x).x};
  for (const glm::vec2& p : x) {
    e.bottom = std::min(e.bottom, p.y);
    e.top = std::max(e.top, p.y);
  }
  e.bottom -= 0.25f * dx;  // the particles stand for cells of half a grid cell
  e.top += 0.25f * dx;
  return e;
}

// Archimedes: a box of half the water's density floats with half of it under the surface, one of
// twice the density sinks to the floor, and the floating one settles without drifting sideways.
// The box bobs after it is set down: the fraction is the mean over the 1.5 s after its first
// second in the water, and the drift the farthest the box got from the pool's middle then (it
// comes to rest about a cell to one side: the pool's sampled particles are not mirror images of
// each other), and it has come to rest: over the last second it moves less than a third of a
// cell sideways. (That
// long a window also catches a box that sinks slowly, as one whose particles carry no pressure
// does: water creeps into its cells, 0.5 submerged after 1 s, 0.9 after 3 s.)
TEST(RigidBody, ABoxFloatsByTheWaterItDisplacesAndAHeavyOneSinks) {
  struct Case {
    float density;
    bool floats;
  };
  for (const Case c : {Case{0.5f, true}, Case{2.0f, false}}) {
    SCOPED_TRACE(c.density);
    Pool pool;
    pool.Settle(30);
    pool.AddBox(Material(MaterialType::Rigid, c.density, 1.0f, 0.3f));
    pool.Settle(60);
    float submerged = 0.0f;
    float drift = 0.0f;
    float low = 1.0f, high = 0.0f;  // of the centre over the last second
    BoxExtent box{};
    const int frames = c.floats ? 90 : 1;
    for (int frame = 0; frame < frames; ++frame) {
      pool.world.Step(kFrame);
      box = ExtentOf(ParticlesOf(pool.world, pool.box).x, pool.dx);
      submerged += (pool.Surface() - box.bottom) / (box.top - box.bottom) / frames;
      drift = std::max(drift, std::abs(box.centre_x - 0.5f));
      if (frame >= frames - 60) {
        low = std::min(low, box.centre_x);
        high = std::max(high, box.centre_x);
      }
    }
    ASSERT_TRUE(AllFinite(pool.world));
    if (c.floats) {
      EXPECT_NEAR(submerged, 0.5f, 0.1f);
      EXPECT_LT(drift, 1.5f * pool.dx);
      EXPECT_LT(high - low, pool.dx / 3.0f);
    } else {
      EXPECT_LT(box.bottom, pool.floor + pool.dx);
    }
  }
}

// With adaptive substeps a pool with a rigid box runs within 10 % of the substeps of the pool
// alone, whatever the box's modulus; an elastic box of the stiff modulus needs many more (it runs
// into the cap of 400).
TEST(RigidBody, AdaptiveSubstepsIgnoreARigidBodysStiffness) {
  const auto substeps = [](std::optional<Material> box) {
    Pool pool(true);
    pool.world.SetMaxSubstepsPerFrame(400);
    pool.Settle(2);
    if (box) pool.AddBox(*box);
    int total = 0;
    for (int frame = 0; frame < 8; ++frame) {
      pool.world.Step(kFrame);
      total += pool.world.GetLastFrameSubsteps().count;
    }
    return total;
  };
  const int alone = substeps(std::nullopt);
  for (const float E : {1e-3f, 1e3f}) {
    SCOPED_TRACE(E);
    EXPECT_NEAR(substeps(Material(MaterialType::Rigid, 0.5f, E, 0.3f)), alone, 0.1f * alone);
  }
  EXPECT_GT(substeps(Material(MaterialType::Elastic, 0.5f, 1e3f, 0.3f)), 2 * alone);
}

// ---- Pose and velocity ----

// In zero gravity a rigid body given a velocity reports its centre of mass, angle and velocities;
// the particles move with them.
TEST(RigidBody, ReportsItsPoseAndTakesAVelocity) {
  World world(TestRuntime(), true,
              TinyWorld().Grid(32).Particles(512).NoGravity().Substep(1e-3f).Query());
  const auto box = world.CreateBody(Material(MaterialType::Rigid, 1.0f, 1.0f, 0.3f),
                                    Moving({0.5f, 0.5f}, {0.0f, 0.0f}, 0.2f),
                                    BoxShape({0.08f, 0.04f}), 0);
  const int id = box->GetBodyId();
  EXPECT_FALSE(world.GetRigidBodyKinematicsById(id));  // not added yet
  world.Step(1e-4f);
  const std::optional<Kinematics> start = world.GetRigidBodyKinematicsById(id);
  ASSERT_TRUE(start);
  EXPECT_NEAR(start->rotation, 0.2f, 1e-5f);
  world.SetRigidBodyVelocityById(id, {0.3f, -0.1f}, 2.0f);
  float seconds = 0.0f;  // simulated: a frame drops the time its whole substeps leave over
  for (int frame = 0; frame < 20; ++frame) {
    world.Step(kFrame);
    seconds += world.GetLastFrameSubsteps().simulated_dt;
  }
  const std::optional<Kinematics> k = world.GetRigidBodyKinematicsById(id);
  ASSERT_TRUE(k);
  const BodyParticles p = ParticlesOf(world, id);
  const glm::vec2 centroid = Mean(p.x);
  EXPECT_NEAR(k->center.x, centroid.x, 1e-3f);
  EXPECT_NEAR(k->center.y, centroid.y, 1e-3f);
  EXPECT_NEAR(k->center.x, start->center.x + 0.3f * seconds, 2e-3f);
  EXPECT_NEAR(k->center.y, start->center.y - 0.1f * seconds, 2e-3f);
  EXPECT_NEAR(k->rotation, 0.2f + 2.0f * seconds, 0.01f);
  EXPECT_NEAR(k->linear_velocity.x, 0.3f, 1e-3f);
  EXPECT_NEAR(k->linear_velocity.y, -0.1f, 1e-3f);
  EXPECT_NEAR(k->angular_velocity, 2.0f, 0.01f);
  EXPECT_EQ(k->mobility, Mobility::Dynamic);
  // A particle's velocity is the body's at its place.
  const glm::vec2 r = p.x[0] - k->center;
  EXPECT_NEAR(p.v[0].x, 0.3f - 2.0f * r.y, 2e-3f);
  EXPECT_NEAR(p.v[0].y, -0.1f + 2.0f * r.x, 2e-3f);
}

TEST(RigidBody, OnlyRigidBodiesAnswerForTheirPoseOrTakeAVelocity) {
  World world(TestRuntime(), true, TinyWorld().Grid(32).Particles(512).NoGravity().Query());
  const auto soft = world.CreateBody(Material(MaterialType::Elastic, 1.0f, 0.01f, 0.3f),
                                     Moving({0.5f, 0.5f}), CircleShape(0.05f), 0);
  world.Step(1e-4f);
  EXPECT_FALSE(world.GetRigidBodyKinematicsById(soft->GetBodyId()));
  EXPECT_FALSE(world.GetRigidBodyKinematicsById(99));
  const std::string said =
      Printed([&] { world.SetRigidBodyVelocityById(soft->GetBodyId(), {1.0f, 0.0f}, 0.0f); });
  EXPECT_NE(said.find("is not a rigid body"), std::string::npos) << said;
  world.Step(kFrame);
  EXPECT_LT(glm::length(Mean(ParticlesOf(world, soft->GetBodyId()).v)), 1e-4f);
}

// ---- Bad input ----

// Bodies a rigid body handles without NaN: one particle (a point mass that falls freely), particles
// on one line (a rod that keeps its length), a mesh body (its triangles stay undeformed), and
// bodies whose type changes to rigid and back.
TEST(RigidBody, DegenerateBodiesAndTypeChangesStayFiniteAndKeepTheirShape) {
  World world(TestRuntime(), true,
              TinyWorld().Grid(48).Particles(512).Bodies(8).Walls().Substep(5e-4f).Query());
  const Material rigid(MaterialType::Rigid, 1.0f, 1.0f, 0.3f);
  const auto point =
      world.CreateCustomBody(rigid, Moving({0.2f, 0.7f}, {0.0f, 0.0f}), {{0.0f, 0.0f}}, 0);
  const auto rod = world.CreateCustomBody(rigid, Moving({0.45f, 0.7f}, {0.0f, 0.0f}),
                                          {{-0.06f, 0.0f}, {0.0f, 0.0f}, {0.06f, 0.0f}}, 0);
  std::vector<glm::vec2> vertices;
  std::vector<int> triangles;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) vertices.push_back(0.03f * glm::vec2(i, j) - glm::vec2(0.03f));
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      const int v = 3 * i + j;
      triangles.insert(triangles.end(), {v, v + 3, v + 4, v, v + 4, v + 1});
    }
  }
  const auto mesh = world.CreateMeshBody(rigid, Moving({0.7f, 0.7f}, {0.0f, 0.0f}, 0.4f), vertices,
                                         triangles, 0);
  const auto changing = world.CreateBody(Material(MaterialType::Elastic, 1.0f, 0.0005f, 0.3f),
                                         Moving({0.5f, 0.3f}), BoxShape({0.05f, 0.05f}), 0);
  world.Step(1e-4f);
  const std::vector<glm::vec2> rod_start = ParticlesOf(world, rod->GetBodyId()).x;
  const std::vector<glm::vec2> mesh_start = ParticlesOf(world, mesh->GetBodyId()).x;
  const glm::vec2 point_start = ParticlesOf(world, point->GetBodyId()).x[0];
  // Falling freely for 10 frames, the point mass drops g t^2 / 2.
  for (int frame = 0; frame < 10; ++frame) world.Step(kFrame);
  const float t = 10 * kFrame + 1e-4f;
  EXPECT_NEAR(ParticlesOf(world, point->GetBodyId()).x[0].y, point_start.y - 0.5f * kG * t * t,
              0.01f);
  world.SetBodyMaterialById(changing->GetBodyId(), rigid);
  world.Step(kFrame);
  const std::vector<glm::vec2> changed_start = ParticlesOf(world, changing->GetBodyId()).x;
  ASSERT_TRUE(world.GetRigidBodyKinematicsById(changing->GetBodyId()));
  for (int frame = 0; frame < 30; ++frame) world.Step(kFrame);
  ASSERT_TRUE(AllFinite(world));
  EXPECT_LT(ShapeError(rod_start, ParticlesOf(world, rod->GetBodyId()).x), 0.005f);
  EXPECT_LT(ShapeError(mesh_start, ParticlesOf(world, mesh->GetBodyId()).x), 0.005f);
  EXPECT_LT(ShapeError(changed_start, ParticlesOf(world, changing->GetBodyId()).x), 0.005f);
  // And back: elastic again, it no longer answers as rigid and moves on without NaN.
  world.SetBodyMaterialTypeById(changing->GetBodyId(), MaterialType::Elastic);
  for (int frame = 0; frame < 10; ++frame) world.Step(kFrame);
  EXPECT_FALSE(world.GetRigidBodyKinematicsById(changing->GetBodyId()));
  EXPECT_TRUE(AllFinite(world));
}

}  // namespace
}  // namespace plumo
