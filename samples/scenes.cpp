// The samples' scenes: one feature each.
#include "scenes.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "mouse_tools.hpp"
#include "particle_frame.hpp"
#include "scene_measures.hpp"

namespace samples {

using plumo::BoxShape;
using plumo::CircleShape;
using plumo::CollisionParameter;
using plumo::CollisionType;
using plumo::Kinematics;
using plumo::Material;
using plumo::MaterialType;
using plumo::Mobility;

namespace {

// A static placement with zero velocity, for colliders and triggers; At is its counterpart for
// bodies that move.
Kinematics Fixed(glm::vec2 center, float rotation = 0.0f) {
  return Kinematics(center, rotation, glm::vec2(0.0f), 0.0f, Mobility::Static);
}

// The contact setting of each collider these scenes create; the domain's border has its own, set
// in Scene::Config.
const CollisionParameter kRough(CollisionType::Separate, 0.4f, 0.0f);

// Creates a body and appends it to content.bodies. The order of the calls matters, because checks
// find a body by its index there: in SandAndSnow, bodies[0] is the sand and bodies[1] the snow.
void AddBody(plumo::World& world, SceneContent& content, MaterialType type, glm::vec2 center,
             const plumo::Shape& shape, glm::vec2 velocity = {0, 0}) {
  content.bodies.push_back(world.CreateBody(SampleMaterial(type), At(center, velocity), shape, 0));
}

// BoxShape takes half sizes, so the column spans x 0.03 to 0.31 and y 0.07 to 0.63, and the step x
// 0.63 to 0.87 with its top at 0.10. The check asks that the water has sunk and has run as far as
// the step's middle.
class DamBreak : public Scene {
 public:
  const char* Name() const override { return "dam break"; }
  const char* Description() const override { return "A column of water collapses over a step."; }
  void Build(plumo::World& world, SceneContent& content) override {
    AddBody(world, content, MaterialType::Fluid, {0.17f, 0.35f}, BoxShape({0.14f, 0.28f}));
    world.CreateCollider(Fixed({0.75f, 0.06f}), BoxShape({0.12f, 0.04f}), kRough);
  }
  int CheckFrames() const override { return 60; }
  std::string Verdict(plumo::World& world, const SceneContent& content) override {
    const std::vector<glm::vec2> water =
        BodyParticles(world).OfMaterial(content.Materials(), MaterialType::Fluid);
    const glm::vec2 middle = MeanOf(water);
    const Bounds box = BoundsOf(water);
    Verdicts v;
    // With no water left the mean is 0 and this check holds; the next one then fails, because an
    // empty box has a high.x of -1e30.
    v.Expect(middle.y < 0.25f, "the column stands: its middle is at a height of " + Num(middle.y) +
                                   ", it started at 0.35");
    v.Expect(box.high.x > 0.75f,
             "the water has not reached the step: it ends at x = " + Num(box.high.x));
    return v.Text();
  }
};

// Build adds the ball first and the meshes after it, and Verdict depends on that order:
// bodies.front() is the ball, wireframes[0] and wireframes[1] are the squares of side 0.16 and
// 0.1.
class JellyAndMesh : public Scene {
 public:
  const char* Name() const override { return "jelly and mesh bodies"; }
  const char* Description() const override {
    return "An elastic ball and two triangle meshes fall onto a wedge and squash.";
  }
  void Build(plumo::World& world, SceneContent& content) override {
    AddBody(world, content, MaterialType::Elastic, {0.3f, 0.7f}, CircleShape(0.09f), {0.5f, 0});
    AddMeshSquare(world, content, {0.68f, 0.72f}, 0.16f, 9, 0.3f);
    AddMeshSquare(world, content, {0.55f, 0.35f}, 0.1f, 7, -0.2f);
    world.CreateCollider(Fixed({0.5f, 0.1f}, 0.0f),
                         plumo::PolygonShape({{-0.3f, -0.04f}, {0.3f, -0.04f}, {0.0f, 0.06f}}),
                         kRough);
  }
  int CheckFrames() const override { return 60; }
  std::string Verdict(plumo::World& world, const SceneContent& content) override {
    const BodyParticles particles(world);
    Verdicts v;
    // Squashed, not flattened: a mesh keeps most of its area and of its height.
    const float sides[2] = {0.16f, 0.1f};
    // Entry m of sides belongs to wireframe m, in the order of the AddMeshSquare calls in Build,
    // so a side length changed there must change here too. The bound of 2 keeps m inside the
    // array.
    for (size_t m = 0; m < content.wireframes.size() && m < 2; ++m) {
      const demo::Wireframe& mesh = content.wireframes[m];
      // Area as a share of the square at rest: 0.16 * 0.16 = 0.0256, so the larger mesh must keep
      // about 0.018. A mesh whose particles are gone has area 0 and fails.
      const float area = particles.MeshArea(mesh) / (sides[m] * sides[m]);
      const Bounds box = BoundsOf(particles.Of(mesh.body_id));
      v.Expect(area > 0.7f, "mesh " + std::to_string(m) + " lost its shape: " + Num(100 * area) +
                                " % of its area is left");
      // The heights to beat are 0.096 and 0.06. The box of a body without particles has a negative
      // size and fails here as well.
      v.Expect(box.Size().y > 0.6f * sides[m], "mesh " + std::to_string(m) +
                                                   " lies flat: " + Num(box.Size().y) + " high, " +
                                                   Num(sides[m]) + " at rest");
      v.Expect(box.high.y < 0.6f, "mesh " + std::to_string(m) + " has not fallen");
    }
    const Bounds ball = BoundsOf(particles.Of(content.bodies.front()->GetBodyId()));
    // The ball is 0.18 across at rest, so it may lose up to a third of its height.
    v.Expect(ball.Size().y > 0.12f, "the ball is flattened: " + Num(ball.Size().y) + " high");
    return v.Text();
  }
};

// The sand starts as a column 0.2 wide and 0.36 high, the snow as a ball 0.22 across. The limits
// in Verdict are set against these sizes and have to move with them.
class SandAndSnow : public Scene {
 public:
  const char* Name() const override { return "sand and snow"; }
  const char* Description() const override {
    return "Sand piles up at its angle of repose; snow clumps and packs.";
  }
  void Build(plumo::World& world, SceneContent& content) override {
    AddBody(world, content, MaterialType::Sand, {0.28f, 0.55f}, BoxShape({0.1f, 0.18f}));
    AddBody(world, content, MaterialType::Snow, {0.72f, 0.6f}, CircleShape(0.11f));
    world.CreateCollider(Fixed({0.5f, 0.3f}, 0.5f), plumo::CapsuleShape(0.07f, 0.02f), kRough);
  }
  int CheckFrames() const override { return 120; }
  std::string Verdict(plumo::World& world, const SceneContent& content) override {
    const BodyParticles particles(world);
    const Bounds sand = BoundsOf(particles.Of(content.bodies[0]->GetBodyId()));
    const Bounds snow = BoundsOf(particles.Of(content.bodies[1]->GetBodyId()));
    Verdicts v;
    // A pile: lower and wider than the column it was, its sides no steeper than 50 degrees.
    v.Expect(sand.Size().x > 0.3f, "the sand has not spread: " + Num(sand.Size().x) + " wide");
    // A pile of width w and height h has sides of slope 2h / w, so h = 0.55 w means a slope of
    // 1.1, about 48 degrees. The column at the start, 0.36 over 0.2, would fail.
    v.Expect(sand.Size().y < 0.55f * sand.Size().x,
             "the sand stands steeper than a pile: " + Num(sand.Size().y) + " high, " +
                 Num(sand.Size().x) + " wide");
    // A clump stands: water of the snow's area would lie a few cells deep over half the floor.
    v.Expect(snow.Size().x < 0.55f && snow.Size().y > 0.3f * snow.Size().x,
             "the snow has not held together: " + Num(snow.Size().x) + " wide and " +
                 Num(snow.Size().y) + " high, 0.22 across at first");
    // At the start the ball's top is at 0.71 and its centre at 0.6.
    v.Expect(snow.high.y < 0.5f, "the snow has not come down");
    return v.Text();
  }
};

// Ties its constraints to particle indexes worked out from the particle count around each
// CreateCustomBody call. It also keeps the body ids of the two pulley weights, so that
// Misbehaviour can find them again in the host buffers.
class RopeAndPulley : public Scene {
 public:
  const char* Name() const override { return "rope and pulley"; }
  const char* Description() const override {
    return "A rope of particles swings from a point; two balls hang over a pulley.";
  }
  plumo::WorldConfig Config() const override {
    plumo::WorldConfig c = Scene::Config();
    c.enable_constraints = true;
    c.enable_debug = true;  // the constraint lines are drawn from the debug export
    return c;
  }
  void Build(plumo::World& world, SceneContent& content) override {
    Material rope = SampleMaterial(MaterialType::Elastic);
    rope.density = 20.0f;
    constexpr int kLinks = 14;
    constexpr float kLink = 0.025f;
    const glm::vec2 anchor(0.2f, 0.9f);
    std::vector<glm::vec2> points;
    // The points run sideways from the anchor, from 0.025 to 0.35 away, each one link from the one
    // before. The rope thus starts level with its links at their rest length, and swings as it
    // falls.
    for (int i = 1; i <= kLinks; ++i) points.push_back({kLink * i, 0.0f});
    // The count before the call serves as the index of the body's first particle.
    const int first = world.GetCurrentParticleCount();
    content.bodies.push_back(world.CreateCustomBody(rope, At(anchor), points, 0));
    // Linked only when all 14 particles were added; otherwise the indexes below could name
    // particles that are not there.
    if (world.GetCurrentParticleCount() == first + kLinks) {
      // One constraint holds the first particle to the anchor, and 13 more join the 14 particles
      // in a chain.
      world.AddDistanceConstraintParticlePoint(first, anchor, kLink);
      for (int i = 0; i + 1 < kLinks; ++i)
        world.AddDistanceConstraintParticleParticle(first + i, first + i + 1, kLink);
    }
    // Two equal single-particle weights of a pulley over two fixed wheels, the rope as long as
    // the two sides: balanced, they hang where they are.
    Material weight = SampleMaterial(MaterialType::Elastic);
    weight.density = 40.0f;
    // If Build runs again on the same scene, ids left from the last run would push the new ones
    // past the two entries of kWheels in Misbehaviour.
    weights_.clear();
    const int left = world.GetCurrentParticleCount();
    for (const glm::vec2& wheel : kWheels) {
      // The weights start at heights 0.55 and 0.60, which is 0.3 and 0.25 below their wheels.
      // Together that is kRope, 0.55, so the rope is taut from the start; if one of these lengths
      // changes, kRope must follow.
      const glm::vec2 at = wheel - glm::vec2(0.0f, wheel == kWheels[0] ? 0.3f : 0.25f);
      content.bodies.push_back(world.CreateCustomBody(weight, At(at), {{0, 0}}, 0));
      weights_.push_back(content.bodies.back()->GetBodyId());
    }
    // Each weight is one particle, so left and left + 1 are the two weights, provided both were
    // added.
    if (world.GetCurrentParticleCount() == left + 2)
      world.AddPulleyConstraint(left, left + 1, kWheels[0], kWheels[1], kRope);
    AddBody(world, content, MaterialType::Elastic, {0.74f, 0.25f}, CircleShape(0.05f));
  }
  // Compares each weight with its own wheel and the sum of both sides with kRope, and returns an
  // empty string when all of it fits. It works from the host buffers, which rely on the world
  // query that Scene::Config turns on.
  std::string Misbehaviour(const plumo::World& world) const override {
    const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
    const std::vector<int> body = world.GetParticleBodyIdHostBuffer();
    std::string wrong;
    float rope = 0.0f;
    for (size_t k = 0; k < weights_.size(); ++k) {
      const glm::vec2 wheel = kWheels[k];
      // A weight has a single particle, so the first entry with its body id is the whole body. The
      // index is then tested against the positions too, in case the two buffers differ in length.
      const auto it = std::find(body.begin(), body.end(), weights_[k]);
      const size_t i = static_cast<size_t>(it - body.begin());
      if (it == body.end() || i >= x.size()) return "a pulley weight is gone";
      rope += glm::distance(x[i], wheel);
      // Hanging: below its wheel and under it, not flung over it or aside.
      if (!(x[i].y < wheel.y - 0.05f && std::fabs(x[i].x - wheel.x) < 0.05f)) {
        // A NaN position also ends up here: comparisons with NaN are false, and the negated
        // condition turns that into a report.
        wrong += "a pulley weight is at (" + std::to_string(x[i].x) + ", " +
                 std::to_string(x[i].y) + "), not hanging below its wheel at (" +
                 std::to_string(wheel.x) + ", " + std::to_string(wheel.y) + "); ";
      }
    }
    // On a taut rope of its length: neither slack (flung) nor stretched (fallen through).
    if (!(std::fabs(rope - kRope) < 0.02f)) {
      // Sums between about 0.53 and 0.57 pass. The condition is negated for the same reason as
      // above, so a NaN length is reported.
      wrong += "the pulley's rope is " + std::to_string(rope) + " long, not " +
               std::to_string(kRope) + "; ";
    }
    return wrong;
  }

 private:
  // Wheel k belongs to weights_[k], as Build creates the weights in this order.
  static constexpr glm::vec2 kWheels[2] = {{0.62f, 0.85f}, {0.85f, 0.85f}};
  static constexpr float kRope = 0.55f;
  std::vector<int> weights_;
};

// What floats and what sinks follows from the second number of each Material: 0.5 for the crates
// and 0.35 for the boat are below the water's 1.0 in SampleMaterial, while the ball's 4.0 is above
// it.
class RigidBodies : public Scene {
 public:
  const char* Name() const override { return "rigid bodies"; }
  const char* Description() const override {
    return "Crates and a boat float on water, a heavy ball sinks, a platform hangs on ropes.";
  }
  plumo::WorldConfig Config() const override {
    plumo::WorldConfig c = Scene::Config();
    c.enable_constraints = true;
    c.enable_debug = true;  // the ropes are drawn from the debug export
    return c;
  }
  void Build(plumo::World& world, SceneContent& content) override {
    // The walls' inner faces lie three cells in (0.047 on this grid).
    AddBody(world, content, MaterialType::Fluid, {0.5f, 0.175f}, BoxShape({0.44f, 0.12f}));
    const Material wood(MaterialType::Rigid, 0.5f, 1.0f, 0.2f);
    // The crates start at (0.12, 0.40), (0.23, 0.46) and (0.34, 0.52), each turned 0.3 radians
    // further than the last, all clear of the water's top at 0.295.
    for (int i = 0; i < 3; ++i) {
      content.bodies.push_back(world.CreateBody(wood, At({0.12f + 0.11f * i, 0.4f + 0.06f * i}, {},
                                                         0.3f * i),
                                                BoxShape({0.035f, 0.035f}), 0));
    }
    // A hull: wide deck, narrow keel.
    const Material boat(MaterialType::Rigid, 0.35f, 1.0f, 0.2f);
    content.bodies.push_back(world.CreateBody(
        boat, At({0.62f, 0.37f}),
        plumo::PolygonShape({{-0.14f, 0.03f}, {0.14f, 0.03f}, {0.09f, -0.03f}, {-0.09f, -0.03f}}),
        0));
    const Material iron(MaterialType::Rigid, 4.0f, 1.0f, 0.2f);
    content.bodies.push_back(world.CreateBody(iron, At({0.85f, 0.5f}), CircleShape(0.04f), 0));
    // A platform of 12 x 2 points hanging on two ropes from its top corners.
    std::vector<glm::vec2> points;
    for (int i = 0; i < 12; ++i) {
      // Column by column, lower point first, so point (i, j) has index 2i + j. The shift of 0.055,
      // half of 11 * 0.01, centres the columns on the body's position.
      for (int j = 0; j < 2; ++j) points.push_back({0.01f * i - 0.055f, 0.01f * j});
    }
    const int first = world.GetCurrentParticleCount();
    content.bodies.push_back(world.CreateCustomBody(wood, At({0.35f, 0.7f}), points, 0));
    if (world.GetCurrentParticleCount() == first + 24) {
      // Index 1 is the top of the first column and 23 the top of the last, at x 0.295 and 0.405 in
      // the world. The anchors at 0.25 and 0.45 lie evenly about the centre at 0.35, so both ropes
      // pull alike. Another loop order above would tie them to other points.
      world.AddDistanceConstraintParticlePoint(first + 1, {0.25f, 0.9f}, 0.18f);
      world.AddDistanceConstraintParticlePoint(first + 23, {0.45f, 0.9f}, 0.18f);
    }
  }
};

class Fountain : public Scene {
 public:
  const char* Name() const override { return "emitter fountain"; }
  const char* Description() const override {
    return "For two seconds an emitter shoots drops of water into a basin, where they pool and "
           "level; each drop lives for twelve seconds.";
  }
  void Build(plumo::World& world, SceneContent& content) override {
    plumo::BodyEmitterHandle emitter = world.CreateBodyEmitter();
    emitter->SetBodyParameter(SampleMaterial(MaterialType::Fluid), At({0.2f, 0.25f}, {0.9f, 2.0f}),
                              CircleShape(0.02f), 0);
    emitter->SetFrequency(3);
    emitter->SetFrameOfBeginEmitting(0);
    // Counted in frames: 120 are the two seconds of the description, at 60 frames a second.
    emitter->SetFrameOfEndEmitting(120);
    // 720 frames are twelve seconds, well past the 240 of the check, so no drop reaches its end
    // before the water is counted.
    emitter->SetLifetime(720);
    content.emitters.push_back(emitter);
    // The basin: a floor and two walls.
    world.CreateCollider(Fixed({kBasinX, 0.1f}), BoxShape({kBasinHalf + 0.02f, 0.015f}), kRough);
    for (float side : {-1.0f, 1.0f}) {
      world.CreateCollider(Fixed({kBasinX + side * kBasinHalf, 0.25f}), BoxShape({0.015f, 0.14f}),
                           kRough);
    }
  }
  int CheckFrames() const override { return 240; }
  std::string Verdict(plumo::World& world, const SceneContent& content) override {
    const std::vector<glm::vec2> water =
        BodyParticles(world).OfMaterial(content.Materials(), MaterialType::Fluid);
    // The pool: the water between the walls, and its surface over the basin's left and right
    // halves (the highest tenth of the particles of each).
    std::vector<float> left, right;
    for (const glm::vec2& p : water) {
      // Water outside the walls or below the floor is left out of both halves but stays in
      // water.size(), which is what lowers in_basin.
      if (std::fabs(p.x - kBasinX) < kBasinHalf && p.y > 0.1f)
        (p.x < kBasinX ? left : right).push_back(p.y);
    }
    // The list is passed by value, so sorting leaves the caller's alone. The result is the height
    // nine tenths of the way up: of 200 sorted values, the one at index 180. A few splashes above
    // the pool hardly move it.
    const auto surface = [](std::vector<float> heights) {
      // An empty half counts as height 0. Water in the other half lies above 0.1, so a pool on one
      // side only fails the level check.
      if (heights.empty()) return 0.0f;
      std::sort(heights.begin(), heights.end());
      return heights[heights.size() * 9 / 10];
    };
    const float dx = world.GetWorldConfig().dx;
    // The lower bound of 1 avoids a division by zero; without water the share is 0 and fails.
    const float in_basin = static_cast<float>(left.size() + right.size()) /
                           static_cast<float>(std::max<size_t>(water.size(), 1));
    Verdicts v;
    v.Expect(water.size() > 400, "too few drops: " + std::to_string(water.size()) + " particles");
    v.Expect(in_basin > 0.8f, "the basin holds " + Num(100 * in_basin) + " % of the water");
    // Two cells of 1/64 allow a difference of about 0.031.
    v.Expect(std::fabs(surface(left) - surface(right)) < 2.0f * dx,
             "the pool is not level: its surface is at " + Num(surface(left)) + " on the left, " +
                 Num(surface(right)) + " on the right");
    return v.Text();
  }

 private:
  static constexpr float kBasinX = 0.62f, kBasinHalf = 0.2f;
};

// Watch remembers each trigger that held particles when it looked, and Verdict asks for all of
// them at the end. A sensor the water has already left again still counts.
class Triggers : public Scene {
 public:
  const char* Name() const override { return "triggers"; }
  const char* Description() const override {
    return "Water pours through three sensors; the panel lists what each one holds.";
  }
  void Build(plumo::World& world, SceneContent& content) override {
    AddBody(world, content, MaterialType::Fluid, {0.5f, 0.78f}, BoxShape({0.1f, 0.12f}));
    world.CreateTrigger(Fixed({0.5f, 0.5f}), CircleShape(0.08f));
    world.CreateTrigger(Fixed({0.25f, 0.1f}), BoxShape({0.2f, 0.06f}));
    world.CreateTrigger(Fixed({0.75f, 0.1f}), BoxShape({0.2f, 0.06f}));
    world.CreateCollider(Fixed({0.5f, 0.3f}, 0.3f), BoxShape({0.15f, 0.012f}), kRough);
    // Ids remembered from an earlier Build must not count as touched in this one.
    touched_.clear();
  }
  int CheckFrames() const override { return 120; }
  void Watch(plumo::World& world, const SceneContent&, int) override {
    for (const plumo::TriggerHandle& trigger : world.GetTriggers()) {
      if (!world.QueryTriggerParticles(trigger).empty()) touched_.insert(trigger->id);
    }
  }
  std::string Verdict(plumo::World& world, const SceneContent&) override {
    Verdicts v;
    for (const plumo::TriggerHandle& trigger : world.GetTriggers()) {
      v.Expect(touched_.count(trigger->id) == 1,
               "no water went through trigger " + std::to_string(trigger->id));
    }
    // The loop above finds nothing to complain about when there are no triggers, so their number
    // is checked on its own.
    v.Expect(world.GetTriggers().size() == 3, "the scene has no three triggers");
    return v.Text();
  }

 private:
  std::set<int> touched_;
};

// Watch measures at moments tied to the blast at two seconds: frame 115, shortly before it, and
// the frames after 120, once it has gone off. A change of the period in BeforeStep calls for new
// frame numbers there and in CheckFrames.
class Blast : public Scene {
 public:
  const char* Name() const override { return "force-field blast"; }
  const char* Description() const override {
    return "A pool of water; sand, the heavier, sinks to its bottom, and a blast throws it all up "
           "every two seconds.";
  }
  void Build(plumo::World& world, SceneContent& content) override {
    AddBody(world, content, MaterialType::Fluid, {0.5f, 0.12f}, BoxShape({0.45f, 0.09f}));
    AddBody(world, content, MaterialType::Sand, {0.5f, 0.3f}, BoxShape({0.1f, 0.05f}));
    sank_ = false;
    water_top_ = 0.0f;
  }
  void BeforeStep(plumo::World& world, SceneContent&, float time, float dt) override {
    const float period = 2.0f;
    // A force of mass * kSpeed / dt acting for one dt gives an impulse of mass * kSpeed, so the
    // gain in speed does not depend on the length of the step.
    constexpr float kSpeed = 3.0f;  // m/s upwards
    // True on the first step of each period: with a dt of 0.02, a time of 2.01 leaves 0.01 and
    // fires, while 2.03 leaves 0.03 and does not. The second condition keeps the blast from firing
    // at the very start.
    if (std::fmod(time, period) < dt && time > dt)
      world.AddForceField({0.0f, NodeMass(world) * kSpeed / dt}, dt, {0.5f, 0.05f}, 0.15f);
  }
  // Sand is the heavier: it sinks to the bottom before the first blast, which then throws the
  // water up.
  int CheckFrames() const override { return 135; }
  void Watch(plumo::World& world, const SceneContent& content, int frame) override {
    const BodyParticles particles(world);
    const std::vector<glm::vec2> water = particles.Of(content.bodies[0]->GetBodyId());
    // The sand starts above the water, with its middle at 0.3 against 0.12, so a lower middle here
    // means it really sank. If this frame is not reached, sank_ keeps the false from Build and the
    // check fails.
    if (frame == 115) {
      const glm::vec2 sand = MeanOf(particles.Of(content.bodies[1]->GetBodyId()));
      sand_height_ = sand.y;
      water_height_ = MeanOf(water).y;
      sank_ = sand_height_ < water_height_;
    }
    // The highest value is kept because the water falls back. To pass, it must rise more than 0.11
    // above the pool's top.
    if (frame > 120) water_top_ = std::max(water_top_, BoundsOf(water).high.y);
  }
  std::string Verdict(plumo::World&, const SceneContent&) override {
    Verdicts v;
    v.Expect(sank_, "the sand floats: its middle is at " + Num(sand_height_) + ", the water's at " +
                        Num(water_height_));
    v.Expect(water_top_ > 0.32f, "the blast did not throw the water up: it reached " +
                                     Num(water_top_) + ", the pool's top is at 0.21");
    return v.Text();
  }

 private:
  bool sank_ = false;
  float sand_height_ = 0.0f, water_height_ = 0.0f, water_top_ = 0.0f;
};

// BeforeStep moves the domain after the ball, Watch records how far the ball strays from its
// resting height over the slope, and Verdict compares the ball's last place with the domain's
// middle. Build has to come first, as it sets ball_ for the others.
class ScrollingDomain : public Scene {
 public:
  const char* Name() const override { return "scrolling domain"; }
  const char* Description() const override {
    return "The domain follows a jelly ball rolling down a long slope (the view scrolls).";
  }
  plumo::WorldConfig Config() const override {
    plumo::WorldConfig c = Scene::Config();
    c.out_world_boundary_policy = 0;  // bodies the domain leaves behind freeze, not vanish
    // Wall colliders would stay where the domain started; the grid's border moves with it.
    c.has_initial_wall_boundary = false;
    return c;
  }
  void Build(plumo::World& world, SceneContent& content) override {
    AddBody(world, content, MaterialType::Elastic, {0.2f, 0.6f}, CircleShape(0.06f), {1.0f, 0});
    // Plank centres are 0.8 apart in x and follow one straight line, each about 0.12 lower than
    // the last. A plank covers 0.42 * cos(0.15), about 0.415, to each side, so neighbours overlap
    // slightly and the ball meets no gap.
    for (int k = 0; k < kPlanks; ++k) {
      world.CreateCollider(Fixed({0.4f + 0.8f * k, 0.35f + std::tan(kSlope) * 0.8f * k}, kSlope),
                           BoxShape({0.42f, 0.015f}), kRough);
    }
    ball_ = content.bodies.back();
    ball_at_ = glm::vec2(0.0f);
    farthest_off_ = 0.0f;
  }
  void BeforeStep(plumo::World& world, SceneContent&, float, float) override {
    // Keep the ball in the middle of the domain: move the domain's corner with it.
    particles_.Read(world);
    glm::vec2 sum(0.0f);
    int n = 0;
    for (size_t i = 0; i < particles_.body_ids.size(); ++i) {
      if (ball_ && particles_.body_ids[i] == ball_->GetBodyId()) {
        sum += particles_.positions[i];
        ++n;
      }
    }
    // Without a particle of the ball there is no mean to follow; the domain stays put and the
    // division below is never by zero.
    if (n == 0) return;
    const glm::vec2 extent = world.GetWorldConfig().extent;
    // The corner that puts the ball in the middle: for a ball at (1.2, 0.25) and an extent of 1 by
    // 1 it is (0.7, -0.25).
    const glm::vec2 wanted = sum / static_cast<float>(n) - 0.5f * extent;
    const glm::vec2 offset = world.GetWorldOffset();
    // The domain moves only once it is more than 0.05 off, so it follows in small jumps and not on
    // every step.
    if (glm::length(wanted - offset) > 0.05f) world.SetWorldOffset(wanted);
  }
  int CheckFrames() const override { return 120; }
  void Watch(plumo::World& world, const SceneContent&, int frame) override {
    // The temporary BodyParticles lives until the end of this statement, so the reference from Of
    // is still good inside MeanOf. Don't keep that reference in a variable.
    ball_at_ = MeanOf(BodyParticles(world).Of(ball_->GetBodyId()));
    // Once it has landed and settled (it bounces a little), the ball's centre stays about a radius
    // above the planks under it.
    const float surface =
        0.35f + std::tan(kSlope) * (ball_at_.x - 0.4f) + 0.015f / std::cos(kSlope);
    // Dividing by the cosine turns a distance square to the slope into a vertical one. At x = 2.0
    // the planks' top is at about 0.123 and the ball should rest with its centre at about 0.184.
    const float above = ball_at_.y - surface - 0.06f / std::cos(kSlope);
    // The first 60 frames are left out, since the ball is still falling and bouncing then. Later
    // the largest distance is kept, above or below, so a brief departure from the slope is not
    // forgotten.
    if (frame >= 60) farthest_off_ = std::max(farthest_off_, std::fabs(above));
  }
  std::string Verdict(plumo::World& world, const SceneContent&) override {
    const plumo::WorldConfig config = world.GetWorldConfig();
    const glm::vec2 middle = config.offset + 0.5f * config.extent;
    const glm::vec2 ball = ball_at_;
    Verdicts v;
    // A ball without particles has its mean at 0 and fails here.
    v.Expect(ball.x > 1.5f,
             "the ball stopped: it is at x = " + Num(ball.x) + ", the first domain ends at 1");
    v.Expect(farthest_off_ < 0.1f, "the ball left the slope: its centre came " +
                                       Num(farthest_off_) + " off its resting height over it");
    // BeforeStep lets the ball drift 0.05 before it moves the domain, so 0.2 leaves room for that
    // and for the motion since the last move.
    v.Expect(glm::length(ball - middle) < 0.2f,
             "the domain lost the ball: the ball is at (" + Num(ball.x) + ", " + Num(ball.y) +
                 "), the domain's middle at (" + Num(middle.x) + ", " + Num(middle.y) + ")");
    return v.Text();
  }

 private:
  static constexpr int kPlanks = 12;
  static constexpr float kSlope = -0.15f;  // radians
  std::shared_ptr<plumo::Body> ball_;
  glm::vec2 ball_at_{0.0f};
  float farthest_off_ = 0.0f;
  demo::ParticleFrame particles_;
};

class Stress : public Scene {
 public:
  const char* Name() const override { return "stress"; }
  const char* Description() const override {
    return "Many bodies of every material at once: watch the profile.";
  }
  plumo::WorldConfig Config() const override {
    plumo::WorldConfig c = Scene::Config();
    // Twice the limit of Scene::Config, as 30 bodies are filled at once.
    c.max_n_particles = 40000;
    c.max_n_bodies = 256;
    return c;
  }
  void Build(plumo::World& world, SceneContent& content) override {
    const MaterialType types[4] = {MaterialType::Fluid, MaterialType::Elastic, MaterialType::Snow,
                                   MaterialType::Sand};
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 5; ++j) {
        // A grid of 6 by 5 centres, 0.16 and 0.15 apart. The bodies are 0.1 across, so none touch
        // at the start.
        const glm::vec2 c(0.1f + 0.16f * i, 0.25f + 0.15f * j);
        // Shape and material go together: an even i + j picks entry 0 or 2 of types, so fluid and
        // snow are balls, and an odd one picks 1 or 3, so elastic and sand are boxes.
        if ((i + j) % 2 == 0) {
          AddBody(world, content, types[(i + j) % 4], c, CircleShape(0.05f));
        } else {
          AddBody(world, content, types[(i + j) % 4], c, BoxShape({0.05f, 0.05f}));
        }
      }
    }
  }
  int CheckFrames() const override { return 30; }
  std::string Verdict(plumo::World& world, const SceneContent& content) override {
    const BodyParticles particles(world);
    const plumo::WorldProfile p = world.GetProfile();
    Verdicts v;
    int holding = 0;
    for (const auto& body : content.bodies)
      holding += particles.Of(body->GetBodyId()).empty() ? 0 : 1;
    // The 30 here and in the profile check is the 6 * 5 of the loops in Build.
    v.Expect(holding == 30, std::to_string(holding) + " of the 30 bodies hold particles");
    v.Expect(particles.AllFinite(), "some particle is not at a finite position");
    v.Expect(p.body_count == 30 && p.frame.host_ms > 0.0f && p.substep_count > 0,
             "the profile does not report the frame");
    return v.Text();
  }
};

}  // namespace

// Maps body ids to materials for BodyParticles::OfMaterial. Null bodies and negative ids are
// skipped, and a body missing from the map is left out of that query's result.
std::unordered_map<int, MaterialType> SceneContent::Materials() const {
  std::unordered_map<int, MaterialType> materials;
  for (const auto& body : bodies)
    if (body && body->GetBodyId() >= 0) materials[body->GetBodyId()] = body->material.type;
  // Emitted bodies are looked up at the time of the call, so the map must be built after the steps
  // to be measured. The fountain's water is found only this way, since that scene puts nothing in
  // bodies.
  for (const auto& emitter : emitters)
    for (const auto& [id, body] : emitter->emitted_bodies) materials[id] = body->material.type;
  return materials;
}

// The base that scenes start from; an override calls this first and then changes single fields.
plumo::WorldConfig Scene::Config() const {
  plumo::WorldConfig config;
  config.n_grid = {64, 64};
  config.extent = {1.0f, 1.0f};
  config.substep_dt = 4e-4f;
  config.max_n_particles = 20000;
  config.max_n_bodies = 512;  // emitted drops and spawned bodies take ids for good
  config.max_n_triggers = 8;
  config.enable_world_query = true;  // the picture draws the host mirrors
  config.boundary_collision_parameter = CollisionParameter(CollisionType::Separate, 0.3f, 0.0f);
  config.youngs_modulus_in_pascals = true;  // particle and mesh bodies alike
  // Comes after the grid and the extent are set, as the derived values depend on them: 1.0 over 64
  // cells makes a cell about 0.0156 wide.
  config.UpdateDerivedFields();
  return config;
}

plumo::Material SampleMaterial(MaterialType type) {
  switch (type) {
    case MaterialType::Fluid: return Material(MaterialType::Fluid, 1.0f, 2000.0f, 0.2f);
    case MaterialType::Elastic: return Material(MaterialType::Elastic, 1.0f, 600.0f, 0.25f);
    case MaterialType::Snow: return Material(MaterialType::Snow, 1.0f, 2000.0f, 0.2f);
    case MaterialType::Sand: return Material(MaterialType::Sand, 2.0f, 3000.0f, 0.3f);  // sinks
    case MaterialType::Rigid: return Material(MaterialType::Rigid, 0.5f, 1000.0f, 0.2f);
  }
  // Reached only for a type without a case above.
  return Material(type, 1.0f, 1000.0f, 0.2f);
}

Kinematics At(glm::vec2 center, glm::vec2 velocity, float rotation) {
  return Kinematics(center, rotation, velocity, 0.0f, Mobility::Dynamic);
}

// Builds a square of n by n vertices and two triangles per cell, creates the body from them and
// records both the body and its wireframe. For n = 9 that is 81 vertices and 128 triangles. n must
// be at least 2, as the spacing divides by n - 1.
std::shared_ptr<plumo::Body> AddMeshSquare(plumo::World& world, SceneContent& content,
                                           glm::vec2 center, float side, int n, float rotation) {
  std::vector<glm::vec2> vertices;
  demo::Wireframe wireframe;
  const float spacing = side / static_cast<float>(n - 1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      vertices.push_back(spacing * glm::vec2(i, j) - glm::vec2(0.5f * side));
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = 0; j + 1 < n; ++j) {
      // Vertex (i, j) has index i * n + j, so v + n is the neighbour in x and v + 1 the one in y.
      // Both triangles share the diagonal from v to v + n + 1 and turn counter-clockwise.
      const int v = i * n + j;
      wireframe.triangles.insert(wireframe.triangles.end(),
                                 {v, v + n, v + n + 1, v, v + n + 1, v + 1});
    }
  }
  auto body = world.CreateMeshBody(SampleMaterial(MaterialType::Elastic),
                                   At(center, {0, 0}, rotation), vertices, wireframe.triangles, 0);
  // The id exists only once the body does. Verdicts use it to find the mesh's particles, and
  // MeshArea reads the triangle indexes as places in that body's list, so the vertex order must
  // stay as it is.
  wireframe.body_id = body->GetBodyId();
  content.bodies.push_back(body);
  // Moved last, since the body was created from the same triangle list.
  content.wireframes.push_back(std::move(wireframe));
  return body;
}

// Gives the caller ownership of one new object per scene. The list follows the order of these
// lines, not that of the classes: RigidBodies is defined fifth but comes last.
std::vector<std::unique_ptr<Scene>> MakeScenes() {
  std::vector<std::unique_ptr<Scene>> scenes;
  scenes.push_back(std::make_unique<DamBreak>());
  scenes.push_back(std::make_unique<JellyAndMesh>());
  scenes.push_back(std::make_unique<SandAndSnow>());
  scenes.push_back(std::make_unique<RopeAndPulley>());
  scenes.push_back(std::make_unique<Fountain>());
  scenes.push_back(std::make_unique<Triggers>());
  scenes.push_back(std::make_unique<Blast>());
  scenes.push_back(std::make_unique<ScrollingDomain>());
  scenes.push_back(std::make_unique<Stress>());
  scenes.push_back(std::make_unique<RigidBodies>());
  return scenes;
}

}  // namespace samples
