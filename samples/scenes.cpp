// The samples' scenes: one feature each.
#include "scenes.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mouse_tools.hpp"
#include "particle_frame.hpp"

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

Kinematics Fixed(glm::vec2 center, float rotation = 0.0f) {
  return Kinematics(center, rotation, glm::vec2(0.0f), 0.0f, Mobility::Static);
}

const CollisionParameter kRough(CollisionType::Separate, 0.4f, 0.0f);

void AddBody(plumo::World& world, SceneContent& content, MaterialType type, glm::vec2 center,
             const plumo::Shape& shape, glm::vec2 velocity = {0, 0}) {
  content.bodies.push_back(world.CreateBody(SampleMaterial(type), At(center, velocity), shape, 0));
}

class DamBreak : public Scene {
 public:
  const char* Name() const override { return "dam break"; }
  const char* Description() const override { return "A column of water collapses over a step."; }
  void Build(plumo::World& world, SceneContent& content) override {
    AddBody(world, content, MaterialType::Fluid, {0.17f, 0.35f}, BoxShape({0.14f, 0.28f}));
    world.CreateCollider(Fixed({0.75f, 0.06f}), BoxShape({0.12f, 0.04f}), kRough);
  }
};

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
};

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
};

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
    for (int i = 1; i <= kLinks; ++i) points.push_back({kLink * i, 0.0f});
    const int first = world.GetCurrentParticleCount();
    content.bodies.push_back(world.CreateCustomBody(rope, At(anchor), points, 0));
    if (world.GetCurrentParticleCount() == first + kLinks) {
      world.AddDistanceConstraintParticlePoint(first, anchor, kLink);
      for (int i = 0; i + 1 < kLinks; ++i)
        world.AddDistanceConstraintParticleParticle(first + i, first + i + 1, kLink);
    }
    // Two equal single-particle weights of a pulley over two fixed wheels, the rope as long as
    // the two sides: balanced, they hang where they are.
    Material weight = SampleMaterial(MaterialType::Elastic);
    weight.density = 40.0f;
    weights_.clear();
    const int left = world.GetCurrentParticleCount();
    for (const glm::vec2& wheel : kWheels) {
      const glm::vec2 at = wheel - glm::vec2(0.0f, wheel == kWheels[0] ? 0.3f : 0.25f);
      content.bodies.push_back(world.CreateCustomBody(weight, At(at), {{0, 0}}, 0));
      weights_.push_back(content.bodies.back()->GetBodyId());
    }
    if (world.GetCurrentParticleCount() == left + 2)
      world.AddPulleyConstraint(left, left + 1, kWheels[0], kWheels[1], kRope);
    AddBody(world, content, MaterialType::Elastic, {0.74f, 0.25f}, CircleShape(0.05f));
  }
  std::string Misbehaviour(const plumo::World& world) const override {
    const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
    const std::vector<int> body = world.GetParticleBodyIdHostBuffer();
    std::string wrong;
    float rope = 0.0f;
    for (size_t k = 0; k < weights_.size(); ++k) {
      const glm::vec2 wheel = kWheels[k];
      const auto it = std::find(body.begin(), body.end(), weights_[k]);
      const size_t i = static_cast<size_t>(it - body.begin());
      if (it == body.end() || i >= x.size()) return "a pulley weight is gone";
      rope += glm::distance(x[i], wheel);
      // Hanging: below its wheel and under it, not flung over it or aside.
      if (!(x[i].y < wheel.y - 0.05f && std::fabs(x[i].x - wheel.x) < 0.05f)) {
        wrong += "a pulley weight is at (" + std::to_string(x[i].x) + ", " +
                 std::to_string(x[i].y) + "), not hanging below its wheel at (" +
                 std::to_string(wheel.x) + ", " + std::to_string(wheel.y) + "); ";
      }
    }
    // On a taut rope of its length: neither slack (flung) nor stretched (fallen through).
    if (!(std::fabs(rope - kRope) < 0.02f)) {
      wrong += "the pulley's rope is " + std::to_string(rope) + " long, not " +
               std::to_string(kRope) + "; ";
    }
    return wrong;
  }

 private:
  static constexpr glm::vec2 kWheels[2] = {{0.62f, 0.85f}, {0.85f, 0.85f}};
  static constexpr float kRope = 0.55f;
  std::vector<int> weights_;
};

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
      for (int j = 0; j < 2; ++j) points.push_back({0.01f * i - 0.055f, 0.01f * j});
    }
    const int first = world.GetCurrentParticleCount();
    content.bodies.push_back(world.CreateCustomBody(wood, At({0.35f, 0.7f}), points, 0));
    if (world.GetCurrentParticleCount() == first + 24) {
      world.AddDistanceConstraintParticlePoint(first + 1, {0.25f, 0.9f}, 0.18f);
      world.AddDistanceConstraintParticlePoint(first + 23, {0.45f, 0.9f}, 0.18f);
    }
  }
};

class Fountain : public Scene {
 public:
  const char* Name() const override { return "emitter fountain"; }
  const char* Description() const override {
    return "An emitter shoots drops of water that live for a second and fill a basin.";
  }
  void Build(plumo::World& world, SceneContent& content) override {
    plumo::BodyEmitterHandle emitter = world.CreateBodyEmitter();
    emitter->SetBodyParameter(SampleMaterial(MaterialType::Fluid), At({0.3f, 0.2f}, {0.6f, 2.2f}),
                              CircleShape(0.02f), 0);
    emitter->SetFrequency(2);
    emitter->SetFrameOfBeginEmitting(0);
    emitter->SetFrameOfEndEmitting(1 << 30);  // for as long as the scene runs
    emitter->SetLifetime(60);
    content.emitters.push_back(emitter);
    world.CreateCollider(Fixed({0.7f, 0.12f}), BoxShape({0.18f, 0.015f}), kRough);
  }
};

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
  }
};

class Blast : public Scene {
 public:
  const char* Name() const override { return "force-field blast"; }
  const char* Description() const override {
    return "A pool of water and sand; a blast throws it up every two seconds.";
  }
  void Build(plumo::World& world, SceneContent& content) override {
    AddBody(world, content, MaterialType::Fluid, {0.5f, 0.12f}, BoxShape({0.45f, 0.09f}));
    AddBody(world, content, MaterialType::Sand, {0.5f, 0.3f}, BoxShape({0.1f, 0.05f}));
  }
  void BeforeStep(plumo::World& world, SceneContent&, float time, float dt) override {
    const float period = 2.0f;
    constexpr float kSpeed = 3.0f;  // m/s upwards
    if (std::fmod(time, period) < dt && time > dt)
      world.AddForceField({0.0f, NodeMass(world) * kSpeed / dt}, dt, {0.5f, 0.05f}, 0.15f);
  }
};

class ScrollingDomain : public Scene {
 public:
  const char* Name() const override { return "scrolling domain"; }
  const char* Description() const override {
    return "The domain follows a jelly ball rolling down a long slope (the view scrolls).";
  }
  plumo::WorldConfig Config() const override {
    plumo::WorldConfig c = Scene::Config();
    c.out_world_boundary_policy = 0;  // bodies the domain leaves behind freeze, not vanish
    return c;
  }
  void Build(plumo::World& world, SceneContent& content) override {
    AddBody(world, content, MaterialType::Elastic, {0.2f, 0.6f}, CircleShape(0.06f), {1.0f, 0});
    for (int k = 0; k < 6; ++k) {
      world.CreateCollider(Fixed({0.4f + 0.8f * k, 0.35f - 0.2f * k}, -0.25f),
                           BoxShape({0.42f, 0.015f}), kRough);
    }
    ball_ = content.bodies.back();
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
    if (n == 0) return;
    const glm::vec2 extent = world.GetWorldConfig().extent;
    const glm::vec2 wanted = sum / static_cast<float>(n) - 0.5f * extent;
    const glm::vec2 offset = world.GetWorldOffset();
    if (glm::length(wanted - offset) > 0.05f) world.SetWorldOffset(wanted);
  }

 private:
  std::shared_ptr<plumo::Body> ball_;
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
    c.max_n_particles = 40000;
    c.max_n_bodies = 256;
    return c;
  }
  void Build(plumo::World& world, SceneContent& content) override {
    const MaterialType types[4] = {MaterialType::Fluid, MaterialType::Elastic, MaterialType::Snow,
                                   MaterialType::Sand};
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 5; ++j) {
        const glm::vec2 c(0.1f + 0.16f * i, 0.25f + 0.15f * j);
        if ((i + j) % 2 == 0) {
          AddBody(world, content, types[(i + j) % 4], c, CircleShape(0.05f));
        } else {
          AddBody(world, content, types[(i + j) % 4], c, BoxShape({0.05f, 0.05f}));
        }
      }
    }
  }
};

}  // namespace

std::unordered_map<int, MaterialType> SceneContent::Materials() const {
  std::unordered_map<int, MaterialType> materials;
  for (const auto& body : bodies)
    if (body && body->GetBodyId() >= 0) materials[body->GetBodyId()] = body->material.type;
  for (const auto& emitter : emitters)
    for (const auto& [id, body] : emitter->emitted_bodies) materials[id] = body->material.type;
  return materials;
}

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
  config.scale_E_by_1e6 = 0;  // moduli in pascal
  config.UpdateDerivedFields();
  return config;
}

plumo::Material SampleMaterial(MaterialType type) {
  switch (type) {
    case MaterialType::Fluid: return Material(MaterialType::Fluid, 1.0f, 2000.0f, 0.2f);
    case MaterialType::Elastic: return Material(MaterialType::Elastic, 1.0f, 600.0f, 0.25f);
    case MaterialType::Snow: return Material(MaterialType::Snow, 1.0f, 2000.0f, 0.2f);
    case MaterialType::Sand: return Material(MaterialType::Sand, 1.0f, 1500.0f, 0.3f);
    case MaterialType::Rigid: return Material(MaterialType::Rigid, 0.5f, 1000.0f, 0.2f);
  }
  return Material(type, 1.0f, 1000.0f, 0.2f);
}

Kinematics At(glm::vec2 center, glm::vec2 velocity, float rotation) {
  return Kinematics(center, rotation, velocity, 0.0f, Mobility::Dynamic);
}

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
      const int v = i * n + j;
      wireframe.triangles.insert(wireframe.triangles.end(),
                                 {v, v + n, v + n + 1, v, v + n + 1, v + 1});
    }
  }
  const Material rubber(MaterialType::Elastic, 1.0f, 1.0e4f, 0.3f);
  auto body =
      world.CreateMeshBody(rubber, At(center, {0, 0}, rotation), vertices, wireframe.triangles, 0);
  wireframe.body_id = body->GetBodyId();
  content.bodies.push_back(body);
  content.wireframes.push_back(std::move(wireframe));
  return body;
}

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
