// Cost of world query per frame: the host mirrors' read-back, the particle tree's rebuild, and a
// few queries answered from it, on the fluid blocks of 8k, 32k and 90k particles after a short
// fall (so the tree sees a simulated cloud, not the sampling lattice).
//
// Usage: query_bench [--repeats N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "plumo/world.hpp"
#include "bench_timing.hpp"
#include "scene_setup.hpp"
#include "world/world_access.hpp"

namespace {

using plumo::bench::Clock;
using plumo::bench::Median;

// Median wall time of `work` in milliseconds over `repeats` runs.
template <typename Work>
double MedianMs(int repeats, Work work) {
  std::vector<double> ms;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 21;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else {
      std::printf("usage: query_bench [--repeats N]\n");
      return 2;
    }
  }
  std::printf(
      "query_bench: fluid blocks on a 128x128 grid after 20 substeps; medians of %d runs\n"
      "read-back = the host mirrors (PostStep, waits for the device); flags = one read of the "
      "trigger flags (10000 rows, the default capacity); tree = the particle "
      "tree's rebuild (paid by the first particle query after a step); box = a 0.2 x 0.2 box "
      "query; nearest = one nearest-particle query\n\n",
      repeats);
  std::printf("%-10s %9s %14s %9s %9s %10s %12s %14s\n", "scene", "particles", "read-back ms",
              "flags ms", "tree ms", "box us", "nearest us", "box particles");
  ti::Runtime runtime(TI_ARCH_VULKAN);
  for (const plumo::bench::Scene& scene : plumo::bench::StandardScenes()) {
    if (scene.material != plumo::MaterialType::Fluid) continue;
    const float substep_dt = 1e-4f;
    plumo::World world(runtime, true, plumo::bench::SceneConfig(substep_dt, true));
    plumo::bench::PlaceScene(world, scene);
    world.Step(20 * substep_dt);
    const double read_back = MedianMs(repeats, [&] { world.PostStep(); });
    std::vector<int> flags;
    const double flags_ms = MedianMs(repeats, [&] { world.ReadBackTriggersInfo(flags); });
    const double tree = MedianMs(repeats, [&] { plumo::WorldAccess::RebuildParticleTree(world); });
    const plumo::BoxShape box({0.1f, 0.1f});
    size_t in_box = 0;
    const double box_ms = MedianMs(repeats, [&] {
      in_box = world.QueryParticlesInShape(box, {0.5f, 0.2f}, 0.3f).size();
    });
    const double nearest_ms = MedianMs(repeats, [&] {
      (void)world.QueryNearestParticle({0.37f, 0.21f}, 0.1f);
    });
    std::printf("%-10s %9d %14.2f %9.2f %9.2f %10.1f %12.2f %14zu\n", scene.name.c_str(),
                plumo::WorldAccess::State(world).world_cur_n_particles, read_back, flags_ms, tree,
                1e3 * box_ms, 1e3 * nearest_ms, in_box);
  }
  return 0;
}
