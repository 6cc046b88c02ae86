/*
 * Builds one busy physics scene, drives it frame by frame and condenses the result into a single
 * number, so two runs can be compared by comparing two hashes. A world made from the static
 * configuration goes to the constructor, which fills it with colliders, triggers, bodies, a rope
 * and an emitter. Each frame then steers the paddle and steps the world. Apart from the world
 * itself, a frame's input depends on the frame number alone, so replaying the same numbers in the
 * same order repeats the same calls. The hash reads device arrays back to the host and folds them
 * in a fixed order.
 */
#include "support/mixed_scene.hpp"

#include <cmath>
#include <cstring>

#include "support/read_back.hpp"
#include "world/world_access.hpp"

namespace plumo::testing {

namespace {

Kinematics At(glm::vec2 center, float rotation = 0.0f, glm::vec2 velocity = {0.0f, 0.0f},
              Mobility mobility = Mobility::Dynamic) {
  return Kinematics(center, rotation, velocity, 0.0f, mobility);
}

// A full swing takes 2 pi / 0.15, about 42 frames. At 60 frames a second this velocity carries the
// paddle roughly 0.07 to either side of its start.
float PaddleVelocity(int frame) { return 0.6f * std::cos(0.15f * static_cast<float>(frame)); }

// FNV-1a over raw bytes, so floats must match bit for bit: 0.0 and -0.0 hash differently. `count`
// is in scalars, not rows, and is capped at the vector's size.
template <typename T>
void Mix(uint64_t& h, const std::vector<T>& values, size_t count) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
  const size_t size = std::min(count, values.size()) * sizeof(T);
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
}

}  // namespace

WorldConfig MixedScene::Config() {
  WorldConfig c;
  c.n_grid = {32, 32};
  c.substep_dt = kFrame / 2.0f;
  c.max_n_particles = 6000;
  c.max_n_bodies = 128;
  c.max_n_triggers = 8;
  c.max_n_elements = 64;
  c.max_n_constraints = 16;
  c.max_n_outline_lines = 8;
  c.enable_debug = false;
  c.enable_constraints = true;
  c.enable_world_query = true;
  c.youngs_modulus_in_pascals = true;  // soft enough for four substeps a frame, meshes too
  c.boundary_collision_parameter = CollisionParameter(CollisionType::Separate, 0.3f, 0.0f);
  // Must stay last: derived fields are computed from the values assigned above.
  c.UpdateDerivedFields();
  return c;
}

// Keeps a reference to `world`, which must therefore outlive the scene.
MixedScene::MixedScene(World& world) : world_(world) {
  world.SetDeterministicStepping(true);
  const CollisionParameter rough(CollisionType::Separate, 0.4f, 0.0f);
  world.CreateCollider(At({0.3f, 0.45f}, -0.3f, {}, Mobility::Static), BoxShape({0.14f, 0.03f}),
                       rough);
  world.CreateCollider(At({0.75f, 0.5f}, 0.0f, {}, Mobility::Static), CircleShape(0.07f), rough);
  paddle = world.CreateCollider(At({0.5f, 0.1f}, 0.0f, {}, Mobility::Kinematic),
                                BoxShape({0.08f, 0.03f}), rough);
  sensor =
      world.CreateTrigger(At({0.3f, 0.12f}, 0.0f, {}, Mobility::Static), BoxShape({0.2f, 0.08f}));
  world.CreateTrigger(At({0.85f, 0.3f}, 0.0f, {}, Mobility::Static), CircleShape(0.06f));

  // `bodies` keeps creation order, from 0 for the fluid to 6 for the mesh crate and 7 for the
  // rope, so inserting one earlier shifts the later indices.
  bodies.push_back(world.CreateBody(Material(MaterialType::Fluid, 1.0f, 12.0f, 0.2f),
                                    At({0.2f, 0.75f}), BoxShape({0.08f, 0.1f}), 1));
  bodies.push_back(world.CreateBody(Material(MaterialType::Elastic, 1.0f, 10.0f, 0.25f),
                                    At({0.5f, 0.8f}, 0.0f, {0.5f, 0.0f}), CircleShape(0.06f), 2));
  bodies.push_back(world.CreateBody(Material(MaterialType::Snow, 1.0f, 16.0f, 0.2f),
                                    At({0.55f, 0.6f}, 0.4f), EllipseShape(0.07f, 0.04f), 3));
  bodies.push_back(world.CreateBody(Material(MaterialType::Sand, 1.0f, 12.0f, 0.3f),
                                    At({0.8f, 0.8f}), BoxShape({0.05f, 0.08f}), 4));
  // A rigid crate, lighter than the fluid it may land in.
  bodies.push_back(world.CreateBody(Material(MaterialType::Rigid, 0.6f, 10.0f, 0.25f),
                                    At({0.35f, 0.65f}, 0.3f), BoxShape({0.04f, 0.03f}), 9));
  // A static block: its particles carry the mass of immovable obstacles.
  bodies.push_back(world.CreateBody(Material(MaterialType::Elastic, 1.0f, 10.0f, 0.25f),
                                    At({0.62f, 0.25f}, 0.0f, {}, Mobility::Static),
                                    BoxShape({0.06f, 0.03f}), 8));
  // A soft crate of 4 x 4 vertices.
  std::vector<glm::vec2> vertices;
  std::vector<int> triangles;
  // Vertex (i, j) gets index 4 * i + j. Subtracting 0.045, half of the 3 * 0.03 side, centres the
  // crate on its pose.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) vertices.push_back(0.03f * glm::vec2(i, j) - glm::vec2(0.045f));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Splits each cell into two counter-clockwise triangles; cell (0, 0) gives 0, 4, 5 and 0, 5,
      // 1.
      const int v = 4 * i + j;
      triangles.insert(triangles.end(), {v, v + 4, v + 5, v, v + 5, v + 1});
    }
  }
  bodies.push_back(world.CreateMeshBody(Material(MaterialType::Elastic, 1.0f, 5.0f, 0.3f),
                                        At({0.4f, 0.9f}, 0.2f), vertices, triangles, 7));
  // A rope of five links from a fixed point.
  std::vector<glm::vec2> links;
  for (int i = 1; i <= 5; ++i) links.push_back({0.03f * i, 0.0f});
  // Taken before the rope is created, so it is the row of the rope's first link, which the
  // constraints below count from.
  const int first = world.GetCurrentParticleCount();
  bodies.push_back(world.CreateCustomBody(Material(MaterialType::Elastic, 5.0f, 10.0f, 0.2f),
                                          At({0.6f, 0.95f}), links, 5));
  world.GetCurrentParticleCount();
  // The anchor is the rope's own centre and the first link lies 0.03 from it, so every constraint
  // starts at its rest length.
  world.AddDistanceConstraintParticlePoint(first, {0.6f, 0.95f}, 0.03f);
  for (int i = 0; i + 1 < 5; ++i)
    world.AddDistanceConstraintParticleParticle(first + i, first + i + 1, 0.03f);
  // Drops that live 20 frames.
  fountain = world.CreateBodyEmitter();
  fountain->SetBodyParameter(Material(MaterialType::Fluid, 1.0f, 12.0f, 0.2f),
                             At({0.7f, 0.65f}, 0.0f, {-0.3f, 1.0f}), CircleShape(0.025f), 6);
  fountain->SetFrameOfBeginEmitting(0);
  // About 207 days of frames at 60 a second, so emission does not end during a test.
  fountain->SetFrameOfEndEmitting(1 << 30);
  fountain->SetFrequency(5);
  fountain->SetLifetime(20);
}

void MixedScene::StepFrame(int frame) {
  paddle->MoveUseVelocity({PaddleVelocity(frame), 0.0f});
  // Fires on frames 40, 140, 240 and so on, before the step that is to feel it.
  if (frame % 100 == 40) world_.AddForceField({0.0f, 30.0f}, kFrame, {0.25f, 0.2f}, 0.15f);
  world_.Step(kFrame);
}

uint64_t HashWorld(World& world) {
  WorldState& s = WorldAccess::State(world);
  const ti::Runtime& rt = s.runtime;
  const size_t n = static_cast<size_t>(s.world_cur_n_particles);
  // Seeding with the particle count makes it part of the hash, beside the rows themselves.
  uint64_t h = 0xCBF29CE484222325ull ^ n;
  // Counts are scalars per live particle: 2 for a vector, 4 for a matrix. Rows past `n` are left
  // out, while the grids below are hashed whole. Reordering these calls changes the hash.
  Mix(h, ReadBack(rt, s.particle_x), 2 * n);
  Mix(h, ReadBack(rt, s.particle_v), 2 * n);
  Mix(h, ReadBack(rt, s.particle_C), 4 * n);
  Mix(h, ReadBack(rt, s.particle_F), 4 * n);
  Mix(h, ReadBack(rt, s.particle_Jp), n);
  Mix(h, ReadBack(rt, s.particle_bid), n);
  Mix(h, ReadBack(rt, s.particle_tag), n);
  Mix(h, ReadBack(rt, s.particle_id), n);
  Mix(h, ReadBack(rt, s.particle_lifetime), n);
  Mix(h, ReadBack(rt, s.particle_flags), n);
  Mix(h, ReadBack(rt, s.grid_v), s.grid_v.scalar_count());
  Mix(h, ReadBack(rt, s.grid_m), s.grid_m.scalar_count());
  Mix(h, ReadBack(rt, s.grid_collider_num_fine), s.grid_collider_num_fine.scalar_count());
  Mix(h, ReadBack(rt, s.trigger_list), s.trigger_list.scalar_count());
  return h;
}

}  // namespace plumo::testing
