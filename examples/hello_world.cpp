// The smallest plumo program: one elastic ball dropped in a walled box, its particles read back
// after every frame (what a game draws).
#include <cstdio>

#include <plumo/plumo.hpp>

int main() {
  ti::Runtime runtime(
      TI_ARCH_VULKAN);  // the application owns the runtime and lends it to the world

  plumo::WorldConfig config;
  config.youngs_modulus_in_pascals = true;  // every body's Young's modulus in pascals
  config.enable_world_query = true;         // keep host copies of the particles, to draw them
  config.substep_dt = 2e-4f;
  plumo::World world(runtime, true, config);

  plumo::Kinematics start({0.5f, 0.7f}, 0.0f, {0.0f, 0.0f}, 0.0f, plumo::Mobility::Dynamic);
  // Density 1 kg per square metre, a soft jelly of 1 kPa, Poisson's ratio 0.2.
  plumo::Material jelly(plumo::MaterialType::Elastic, 1.0f, 1000.0f, 0.2f);
  world.CreateBody(jelly, start, plumo::CircleShape(0.05f), /*tag=*/0, /*creation_scale=*/1.0f);

  for (int frame = 1; frame <= 30; ++frame) {
    world.Step(1.0f / 60.0f);
    glm::vec2 sum(0.0f);
    const std::vector<glm::vec2> positions = world.GetParticlePositionHostBuffer();
    for (const glm::vec2& p : positions) sum += p;
    const glm::vec2 centre = positions.empty() ? sum : sum / float(positions.size());
    std::printf("frame %2d: %zu particles, centre (%.3f, %.3f)\n", frame, positions.size(),
                centre.x, centre.y);
  }
  return 0;
}
