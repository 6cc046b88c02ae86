// Rollback, as lockstep and rollback netcode use it: step, keep a snapshot, step on with a guess of
// the other player's input, and when the real input arrives go back to the snapshot and replay.
// Replaying the same inputs from the same snapshot gives the same world, bit for bit.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <plumo/plumo.hpp>

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The other player's paddle: its input for a frame is a speed.
float RemoteInput(int frame) { return frame < 75 ? 0.2f : -0.4f; }

void StepWith(plumo::World& world, plumo::ColliderHandle& paddle, float speed) {
  paddle->MoveUseVelocity({speed, 0.0f});
  world.Step(kFrame);
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

}  // namespace

int main() {
  ti::Runtime runtime(TI_ARCH_VULKAN);
  plumo::WorldConfig config;
  config.n_grid = {64, 64};
  config.max_n_particles = 8000;
  config.substep_dt = kFrame / 8.0f;
  config.enable_world_query = true;
  config.youngs_modulus_in_pascals = true;    // moduli in pascals
  plumo::World world(runtime, true, config);
  world.SetDeterministicStepping(true);  // a replay gives the same bits only with order-free sums

  const plumo::Kinematics water_at({0.3f, 0.7f}, 0.0f, {0.0f, 0.0f}, 0.0f,
                                   plumo::Mobility::Dynamic);
  world.CreateBody(plumo::Material(plumo::MaterialType::Fluid, 1.0f, 40.0f, 0.2f), water_at,
                   plumo::BoxShape({0.12f, 0.15f}), 0);
  plumo::ColliderHandle paddle = world.CreateCollider(
      plumo::Kinematics({0.3f, 0.15f}, 0.0f, {0.0f, 0.0f}, 0.0f, plumo::Mobility::Kinematic),
      plumo::BoxShape({0.1f, 0.02f}), plumo::CollisionParameter());

  for (int frame = 0; frame < 60; ++frame) StepWith(world, paddle, RemoteInput(frame));

  // Frame 60 is the last one both players agree on: keep it.
  std::vector<uint8_t> snapshot;
  auto start = std::chrono::steady_clock::now();
  world.SaveState(snapshot);
  std::printf("snapshot at frame %d: %zu bytes, saved in %.1f ms\n", world.GetFrame(),
              snapshot.size(), Milliseconds(start));

  // Predict: the other player keeps the speed of frame 59.
  for (int frame = 60; frame < 90; ++frame) StepWith(world, paddle, RemoteInput(59));
  const std::vector<glm::vec2> predicted = world.GetParticlePositionHostBuffer();

  // The real inputs of frames 60 to 89 arrive: roll back and replay them.
  start = std::chrono::steady_clock::now();
  if (world.RestoreState(snapshot.data(), snapshot.size()) != plumo::SnapshotStatus::Ok) return 1;
  std::printf("restored frame %d in %.1f ms\n", world.GetFrame(), Milliseconds(start));
  for (int frame = 60; frame < 90; ++frame) StepWith(world, paddle, RemoteInput(frame));
  const std::vector<glm::vec2> corrected = world.GetParticlePositionHostBuffer();

  // A second replay of the same inputs from the same snapshot lands on the same bits.
  world.RestoreState(snapshot.data(), snapshot.size());
  for (int frame = 60; frame < 90; ++frame) StepWith(world, paddle, RemoteInput(frame));
  const std::vector<glm::vec2> replayed = world.GetParticlePositionHostBuffer();

  const bool same =
      replayed.size() == corrected.size() &&
      std::memcmp(replayed.data(), corrected.data(), corrected.size() * sizeof(glm::vec2)) == 0;
  const bool differs =
      predicted.size() != corrected.size() ||
      std::memcmp(predicted.data(), corrected.data(), corrected.size() * sizeof(glm::vec2)) != 0;
  std::printf("frame %d: %zu particles; the prediction %s the corrected frame; the replay is %s\n",
              world.GetFrame(), corrected.size(), differs ? "differs from" : "equals",
              same ? "bit for bit the same" : "DIFFERENT");
  return same ? 0 : 1;
}
