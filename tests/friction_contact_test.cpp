// Coulomb friction of a static collider under a block that rests on it: a block sliding on a level
// floor decelerates at friction * g whatever the substep, and on a tilted floor a block set down
// at rest stays where friction reaches the slope's tangent and slides at g (sin - friction cos)
// below it, for coefficients above 1 too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plumo/plumo.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kG = 9.8f;

// The particles' mean velocity along the floor.
float MeanSpeed(const World& world) {
  const std::vector<glm::vec2> v = world.GetParticleVelocityHostBuffer();
  float sum = 0.0f;
  for (const glm::vec2& u : v) sum += u.x;
  return sum / float(v.size());
}

// A level floor slab with its top face at height 0.3, and an elastic block set down on it (half a
// cell above the face) at x = `start`, sliding along it at `v0` (default gravity, 9.8 down). A
// floor tilted by `tilt` radians is the level one under gravity turned by `tilt`: its face's
// normals then are exact (those of a tilted slab come from its rasterised cells, a staircase).
struct Floor {
  float friction;
  float tilt;
  float start;
  float v0;
};

WorldConfig FloorConfig(float substep) {
  return testing::TinyWorld().Grid(48).Particles(256).Elements(2).Substep(substep).Query();
}

void MakeFloor(World& world, const Floor& f) {
  world.CreateCollider(Kinematics({0.5f, 0.2f}, 0.0f, glm::vec2(0.0f), 0.0f, Mobility::Static),
                       BoxShape({0.45f, 0.1f}),
                       CollisionParameter(CollisionType::Separate, f.friction, 0.0f));
  const float dx = world.GetWorldConfig().dx;
  world.CreateBody(
      Material(MaterialType::Elastic, 1000.0f, 0.05f, 0.3f),
      Kinematics({f.start, 0.3f + 0.025f + 0.5f * dx}, 0.0f, {f.v0, 0.0f}, 0.0f, Mobility::Dynamic),
      BoxShape({0.12f, 0.025f}), 0);
}

// Mean speed along the floor after frames `from` and `to` of the measured stretch.
struct Speeds {
  float from, to;
  float Rate(int frames) const { return (to - from) / (frames * kFrame); }
};

// Steps a world with floor `f` at `substep` (on one grid with `reference`, else on two). A tilted
// floor is reached slowly, as a board is tilted: the block settles for 5 frames on the level
// floor, then the tilt grows to f.tilt over 10 frames; the measured stretch starts after that.
Speeds SpeedsAlong(const Floor& f, float substep, bool reference, int from, int to) {
  World world(testing::TestRuntime(), false, FloorConfig(substep));
  WorldAccess::UseReferenceSubstep(world, reference);
  MakeFloor(world, f);
  if (f.tilt != 0.0f) {
    for (int frame = 0; frame < 15; ++frame) {
      const float tilt = f.tilt * std::clamp(float(frame - 4) / 10.0f, 0.0f, 1.0f);
      world.SetGravity(kG * glm::vec2(-std::sin(tilt), -std::cos(tilt)));
      world.Step(kFrame);
    }
  }
  Speeds speeds{};
  for (int frame = 1; frame <= to; ++frame) {
    world.Step(kFrame);
    if (frame == from) speeds.from = MeanSpeed(world);
  }
  speeds.to = MeanSpeed(world);
  return speeds;
}

struct SlideCase {
  float friction;
  float substep;
  bool reference;  // the one-grid substep instead of the two-grid fast path
};

// From 1 m/s along a level floor, measured over frames 3 to 12 (the block has landed, and still
// slides at friction 0.3: it would stop after 20). A rule taking a fixed fraction of the sliding
// speed in each substep would slow it much more at the shorter substep.
TEST(FloorFriction, ASlidingBlockDeceleratesAtFrictionTimesGravityWhateverTheSubstep) {
  const std::vector<SlideCase> cases = {
      {0.0f, 2e-3f, false}, {0.1f, 2e-3f, false}, {0.3f, 2e-3f, false}, {0.0f, 5e-4f, false},
      {0.1f, 5e-4f, false}, {0.3f, 5e-4f, false}, {0.3f, 2e-3f, true},
  };
  for (const SlideCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "friction " << c.friction << ", substep " << c.substep
                                      << (c.reference ? ", one grid" : ", two grids"));
    const Speeds s = SpeedsAlong({c.friction, 0.0f, 0.3f, 1.0f}, c.substep, c.reference, 3, 12);
    const float deceleration = -s.Rate(9);
    EXPECT_GT(s.to, 0.3f);  // still sliding at the end of the stretch
    EXPECT_NEAR(deceleration, c.friction * kG, 0.06f * c.friction * kG + 0.02f);
  }
}

struct TiltCase {
  const char* name;
  float tilt;
  float friction;
};

// Once tilted, the block either comes to rest or accelerates along the floor (down is negative)
// at g (sin - friction cos), measured over frames 3 to 15 of the stretch. The steep floor's
// tangent is above 1: friction 1 lets the block slide there and 1.7 (1.35 of the tangent) holds
// it, which a coefficient clamped at 1 would not. (On that floor a block held by less than about
// 1.3 of the tangent slips during the tilt and then keeps slipping, lifted a little off its
// contact: 1.1 of the tangent slides at 0.9 m/s^2.)
TEST(FloorFriction, ABlockOnATiltedFloorRestsWhereFrictionReachesTheTangentAndSlidesBelowIt) {
  const float gentle = 0.3f, steep = 0.9f;  // tangents 0.31 and 1.26
  const std::vector<TiltCase> cases = {
      {"gentle, 0.9 of the tangent", gentle, 0.9f * std::tan(gentle)},
      {"gentle, 1.1 of the tangent", gentle, 1.1f * std::tan(gentle)},
      {"steep, friction 1", steep, 1.0f},
      {"steep, 1.35 of the tangent", steep, 1.35f * std::tan(steep)},
  };
  for (const TiltCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Speeds s = SpeedsAlong({c.friction, c.tilt, 0.7f, 0.0f}, 2e-3f, false, 3, 15);
    // What friction can take beyond the pull down the floor; negative: the block slides at it.
    const float margin = kG * (c.friction * std::cos(c.tilt) - std::sin(c.tilt));
    if (margin < 0.0f) {
      EXPECT_NEAR(s.Rate(12), margin, -0.12f * margin);
    } else {
      EXPECT_LT(std::abs(s.to), 0.005f);  // at rest
    }
  }
}

}  // namespace
}  // namespace plumo
