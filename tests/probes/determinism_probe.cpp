// Prints the hash of the mixed scene at frame 200, once through the usual substep kernels and once
// through the wide ones, for the determinism test to compare across processes and the device's
// thread counts (it runs this program with LP_NUM_THREADS set, among others).
#include <cinttypes>
#include <cstdio>

#include "plumo/world.hpp"
#include "support/mixed_scene.hpp"
#include "support/test_runtime.hpp"
#include "world/world_access.hpp"

namespace {

uint64_t HashAtFrame200(bool wide) {
  using plumo::testing::MixedScene;
  plumo::World world(plumo::testing::TestRuntime(), true, MixedScene::Config());
  if (wide) plumo::WorldAccess::SetWideSubstepParticles(world, 0);
  MixedScene scene(world);
  for (int frame = 0; frame < 200; ++frame) scene.StepFrame(frame);
  return plumo::testing::HashWorld(world);
}

}  // namespace

int main() {
  const uint64_t usual = HashAtFrame200(false);
  const uint64_t wide = HashAtFrame200(true);
  std::printf("%016" PRIx64 " %016" PRIx64 "\n", usual, wide);
  return 0;
}
