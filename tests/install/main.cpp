// Uses the installed class interface, with the C interface's header beside it: one body, one step.
#include <plumo/plumo.h>
#include <plumo/plumo.hpp>

#include <cstdio>

int main() {
  ti::Runtime runtime(TI_ARCH_VULKAN);
  plumo::WorldConfig config;
  config.n_grid = {32, 32};
  plumo::World world(runtime, false, config);
  world.CreateBody(
      plumo::Material(),
      plumo::Kinematics({0.5f, 0.5f}, 0.0f, {0.0f, 0.0f}, 0.0f, plumo::Mobility::Dynamic),
      plumo::CircleShape(0.1f), 0);
  world.Step(1.0f / 600.0f);
  const int particles = world.GetCurrentParticleCount();
  const PmWorldConfig c_defaults = pm_default_world_config();
  std::printf("particles %d, default C grid %d\n", particles, c_defaults.grid_resolution);
  return particles > 0 && c_defaults.grid_resolution > 0 ? 0 : 1;
}
