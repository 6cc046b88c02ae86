#include "demo_scene.hpp"

#include <cmath>

namespace demo {

namespace {

using plumo::CollisionParameter;
using plumo::CollisionType;
using plumo::Kinematics;
using plumo::Material;
using plumo::MaterialType;
using plumo::Mobility;

constexpr float kPaddleHeight = 0.07f;
constexpr float kPaddleAmplitude = 0.3f;
constexpr float kPaddleAngularFrequency = 2.5f;  // radians per second
constexpr int kCrateVertices = 9;                // per side
constexpr float kCrateSide = 0.12f;

Kinematics At(glm::vec2 center, float rotation = 0.0f, glm::vec2 velocity = {0.0f, 0.0f},
              Mobility mobility = Mobility::Dynamic) {
  return Kinematics(center, rotation, velocity, 0.0f, mobility);
}

float PaddleX(float time) {
  return 0.5f + kPaddleAmplitude * std::sin(kPaddleAngularFrequency * time);
}

}  // namespace

plumo::WorldConfig DemoScene::Config() {
  plumo::WorldConfig config;
  config.n_grid = {128, 128};
  config.extent = {1.0f, 1.0f};
  config.substep_dt = 2e-4f;
  config.max_n_particles = 30000;
  config.max_n_bodies = 1024;        // fountain drops reuse the rows of the drops gone before them
  config.enable_constraints = true;  // the rope
  config.enable_world_query = true;  // host copies of positions and body ids after every step
  config.boundary_collision_parameter = CollisionParameter(CollisionType::Separate, 0.3f, 0.0f);
  config.youngs_modulus_in_pascals = true;  // the moduli below, for the mesh body too
  config.UpdateDerivedFields();
  return config;
}

DemoScene::DemoScene(plumo::World& world) : world_(world), blast_{1.0f, {0.16f, 0.08f}, 0.1f} {
  AddObstacles();
  AddBodies();
  AddSoftCrate();
  AddRope();
  AddFountain();
  AddTriggers();
}

void DemoScene::AddObstacles() {
  const CollisionParameter rough(CollisionType::Separate, 0.4f, 0.0f);
  const Kinematics fixed;  // static at the origin; each obstacle sets its own centre
  auto place = [&](glm::vec2 center, float rotation) {
    Kinematics k = fixed;
    k.center = center;
    k.rotation = rotation;
    return k;
  };
  // A ramp under the water, a disc under the sand, a tilted capsule in the middle, a wedge on the
  // right of the floor.
  world_.CreateCollider(place({0.24f, 0.46f}, -0.35f), plumo::BoxShape({0.13f, 0.015f}), rough);
  world_.CreateCollider(place({0.78f, 0.50f}, 0.0f), plumo::CircleShape(0.06f), rough);
  world_.CreateCollider(place({0.50f, 0.30f}, 0.45f), plumo::CapsuleShape(0.07f, 0.018f), rough);
  world_.CreateCollider(
      place({0.86f, 0.17f}, 0.0f),
      plumo::PolygonShape(
          {{-0.09f, -0.07f}, {0.09f, -0.07f}, {0.09f, 0.03f}, {0.0f, 0.08f}, {-0.05f, 0.0f}}),
      rough);
  // A sensor over the left half of the floor; it reports whatever reaches it.
  sensor_ = world_.CreateTrigger(place({0.27f, 0.08f}, 0.0f), plumo::BoxShape({0.25f, 0.06f}));
  // The paddle moves by its velocity, which `BeforeStep` sets every frame.
  paddle_ = world_.CreateCollider(
      At({PaddleX(0.0f), kPaddleHeight}, 0.0f, {0, 0}, Mobility::Kinematic),
      plumo::BoxShape({0.06f, 0.012f}), CollisionParameter(CollisionType::Separate, 0.5f, 0.0f));
}

void DemoScene::AddBodies() {
  const Material water(MaterialType::Fluid, 1.0f, 2000.0f, 0.2f);
  const Material jelly(MaterialType::Elastic, 1.0f, 600.0f, 0.25f);
  const Material snow(MaterialType::Snow, 1.0f, 2000.0f, 0.2f);
  const Material sand(MaterialType::Sand, 1.0f, 1500.0f, 0.3f);
  // The ball gets a push to the right so that it bounces off the capsule.
  bodies_.push_back(
      world_.CreateBody(water, At({0.20f, 0.74f}), plumo::BoxShape({0.09f, 0.12f}), 1, 1.0f));
  bodies_.push_back(world_.CreateBody(jelly, At({0.50f, 0.78f}, 0.0f, {0.6f, 0.0f}),
                                      plumo::CircleShape(0.055f), 2, 1.0f));
  bodies_.push_back(world_.CreateBody(snow, At({0.53f, 0.42f}, 0.45f),
                                      plumo::EllipseShape(0.06f, 0.035f), 3, 1.0f));
  bodies_.push_back(
      world_.CreateBody(sand, At({0.80f, 0.78f}), plumo::BoxShape({0.06f, 0.09f}), 4, 1.0f));
}

void DemoScene::AddTriggers() {
  const Kinematics floor_zone(glm::vec2(0.16f, 0.08f), 0.0f, glm::vec2(0.0f), 0.0f,
                              Mobility::Static);
  const Kinematics gap(glm::vec2(0.93f, 0.40f), 0.0f, glm::vec2(0.0f), 0.0f, Mobility::Static);
  world_.CreateTrigger(floor_zone, plumo::BoxShape({0.10f, 0.05f}));
  world_.CreateTrigger(gap, plumo::CircleShape(0.04f));
}

// A square of triangles, two per cell of a kCrateVertices x kCrateVertices grid of vertices.
void DemoScene::AddSoftCrate() {
  std::vector<glm::vec2> vertices;
  Wireframe wireframe;
  const float spacing = kCrateSide / (kCrateVertices - 1);
  for (int i = 0; i < kCrateVertices; ++i)
    for (int j = 0; j < kCrateVertices; ++j)
      vertices.push_back(spacing * glm::vec2(i, j) - glm::vec2(0.5f * kCrateSide));
  for (int i = 0; i + 1 < kCrateVertices; ++i) {
    for (int j = 0; j + 1 < kCrateVertices; ++j) {
      const int v = i * kCrateVertices + j;
      wireframe.triangles.insert(
          wireframe.triangles.end(),
          {v, v + kCrateVertices, v + kCrateVertices + 1, v, v + kCrateVertices + 1, v + 1});
    }
  }
  // Its elasticity comes from the triangles alone: the world's mesh force scale times E. Light
  // foam: a tenth of the density of the bodies it meets.
  const Material rubber(MaterialType::Elastic, 0.1f, 104.0f, 0.3f);
  bodies_.push_back(
      world_.CreateMeshBody(rubber, At({0.64f, 0.86f}, 0.3f), vertices, wireframe.triangles, 7));
  wireframe.body_id = bodies_.back()->GetBodyId();
  wireframes_.push_back(std::move(wireframe));
}

void DemoScene::AddRope() {
  // Particles in a horizontal line from a fixed point, each tied to the next: it swings down.
  // Three cells apart, the particles meet on no grid node, so only the ropes hold them together.
  const Material rope(MaterialType::Elastic, 20.0f, 200.0f, 0.2f);
  const glm::vec2 anchor(0.40f, 0.96f);
  constexpr int kLinks = 12;
  constexpr float kLink = 0.025f;
  std::vector<glm::vec2> points;
  for (int i = 1; i <= kLinks; ++i) points.push_back({kLink * i, 0.0f});
  const int first = world_.GetCurrentParticleCount();  // adds the bodies recorded so far
  bodies_.push_back(world_.CreateCustomBody(rope, At(anchor), points, 5));
  if (world_.GetCurrentParticleCount() != first + kLinks) return;  // the rope did not fit
  world_.AddDistanceConstraintParticlePoint(first, anchor, kLink);
  for (int i = 0; i + 1 < kLinks; ++i)
    world_.AddDistanceConstraintParticleParticle(first + i, first + i + 1, kLink);
}

void DemoScene::AddFountain() {
  // A drop of water every third frame, shot up and to the left; each drop is gone after 24
  // steps, still in the air.
  const Material water(MaterialType::Fluid, 1.0f, 2000.0f, 0.2f);
  fountain_ = world_.CreateBodyEmitter();
  fountain_->SetBodyParameter(water, At({0.64f, 0.62f}, 0.0f, {-0.25f, 1.4f}),
                              plumo::CircleShape(0.016f), 6);
  fountain_->SetFrameOfBeginEmitting(0);
  fountain_->SetFrameOfEndEmitting(1 << 30);
  fountain_->SetFrequency(3);
  fountain_->SetLifetime(24);
}

void DemoScene::BeforeStep(float time, float dt) {
  if (!blasted_ && time + dt > blast_.time) {
    // Up and out of the pool on the left of the floor, for one frame.
    world_.AddForceField({0.0f, 0.012f}, dt, blast_.center, blast_.radius);
    blasted_ = true;
  }
  if (!paddle_ || dt <= 0.0f) return;
  const float target = PaddleX(time + dt);
  const float x = paddle_->kinematics.center.x;
  paddle_->MoveUseVelocity({(target - x) / dt, 0.0f});
}

std::unordered_map<int, MaterialType> DemoScene::BodyMaterials() const {
  std::unordered_map<int, MaterialType> materials;
  for (const auto& body : bodies_)
    if (body) materials[body->GetBodyId()] = body->material.type;
  if (fountain_)
    for (const auto& [id, drop] : fountain_->emitted_bodies) materials[id] = drop->material.type;
  return materials;
}

std::string DemoScene::DescribeSensor() {
  if (!sensor_) return "";
  const size_t particles = world_.QueryTriggerParticles(sensor_).size();
  const size_t bodies = world_.QueryTriggerBodies(sensor_).size();
  std::string text = world_.QueryTriggerOverlapped(sensor_) ? "sensor touched" : "sensor free";
  if (world_.QueryTriggerActivated(sensor_)) text += " (entered)";
  if (world_.QueryTriggerDeactivated(sensor_)) text += " (left)";
  return text + ", " + std::to_string(particles) + " particles of " + std::to_string(bodies) +
         " bodies in it";
}

}  // namespace demo
