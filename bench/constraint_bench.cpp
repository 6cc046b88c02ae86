// Cost of the constraint passes in the substep: one elastic block of the standard benchmark
// stepped at 1/60 s with 1e-4 s substeps, without the constraint switch, with it and no
// constraints, and with ropes tying every particle to its right neighbour at 1, 2 and 4
// iterations; plus the device time of one pass of each solver on its own, next to g2p and p2g.
//
// Usage: constraint_bench [--frames N] [--particles N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "plumo/world.hpp"
#include "bench_timing.hpp"
#include "scene_setup.hpp"
#include "world/world_access.hpp"

namespace {

using namespace plumo::bench;

constexpr int kWarmup = 2;

struct Variant {
  const char* name;
  bool enabled;
  bool ropes;
  bool pulleys;
  int iterations;
};

// Rope i ties particle i to particle i + 1 at their current distance plus a little slack: every
// rope is computed every pass, and ropes that get stretched pull.
void AddRopes(plumo::World& world, int count) {
  for (int i = 0; i + 1 < count && i + 1 < plumo::WorldAccess::State(world).world_cur_n_particles;
       ++i) {
    world.AddDistanceConstraintParticleParticle(i, i + 1, 0.01f);
  }
}

void AddPulleys(plumo::World& world, int count) {
  for (int i = 0; i + 1 < count && i + 1 < plumo::WorldAccess::State(world).world_cur_n_particles;
       i += 2) {
    world.AddPulleyConstraint(i, i + 1, {0.3f, 0.9f}, {0.7f, 0.9f}, 2.0f);
  }
}

// Median frame time (Step plus the wait for the device) over `frames` frames.
double FrameMs(plumo::World& world, int frames) {
  std::vector<double> times;
  for (int f = 0; f < kWarmup + frames; ++f) {
    const Clock::time_point t0 = Clock::now();
    world.Step(kFrameDt);
    world.Runtime().wait();
    if (f >= kWarmup) times.push_back(Ms(t0, Clock::now()));
  }
  return Median(times);
}

// Device time of one launch of a filled solver pass.
double PassUs(plumo::World& world, plumo::Kernel& kernel) {
  constexpr int kLaunches = 100;
  plumo::WorldAccess::FillSubstepArguments(world);
  world.Runtime().wait();
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < kLaunches; ++i) kernel.Launch();
  world.Runtime().wait();
  return Ms(t0, Clock::now()) * 1e3 / kLaunches;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 5;
  int particles = 8000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--particles") particles = std::max(2, std::atoi(argv[i + 1]));
  }
  ti::Runtime runtime(TI_ARCH_VULKAN);
  const plumo::bench::Scene scene{"elastic", plumo::MaterialType::Elastic, particles};
  const Variant variants[] = {
      {"switch off", false, false, false, 1}, {"switch on, none", true, false, false, 1},
      {"ropes x1", true, true, false, 1},     {"ropes x2", true, true, false, 2},
      {"ropes x4", true, true, false, 4},     {"ropes + pulleys x1", true, true, true, 1},
  };
  const int substeps = static_cast<int>(kFrameDt / kSubstepDt);
  std::printf("%d particles, %d substeps per frame, median of %d frames\n", particles, substeps,
              frames);
  std::printf("%-20s %11s %10s %14s\n", "variant", "constraints", "ms/frame", "us/substep +");
  double base = 0;
  for (const Variant& v : variants) {
    plumo::WorldConfig config = plumo::bench::SceneConfig(kSubstepDt, false);
    config.enable_constraints = v.enabled;
    config.max_n_constraints = 3 * particles;
    plumo::World world(runtime, true, config);
    plumo::bench::PlaceScene(world, scene);
    if (v.ropes) AddRopes(world, particles);
    if (v.pulleys) AddPulleys(world, particles / 2);
    world.SetConstraintIteration(v.iterations);
    const double ms = FrameMs(world, frames);
    if (&v == &variants[0]) base = ms;
    std::printf("%-20s %11d %10.1f %14.1f\n", v.name,
                plumo::WorldAccess::State(world).constraints.world_cur_n_distance_constraints +
                    plumo::WorldAccess::State(world).constraints.world_cur_n_pulley_constraints,
                ms, 1e3 * (ms - base) / substeps);
    if (v.pulleys) {
      std::printf(
          "  one pass on the device: distance %.0f us (%d ropes), pulley %.0f us (%d); "
          "for scale, g2p %.0f us, p2g %.0f us\n",
          PassUs(world, plumo::WorldAccess::State(world).kernels.solve_distance_constraint),
          plumo::WorldAccess::State(world).constraints.world_cur_n_distance_constraints,
          PassUs(world, plumo::WorldAccess::State(world).kernels.solve_pulley_constraint),
          plumo::WorldAccess::State(world).constraints.world_cur_n_pulley_constraints,
          PassUs(world, plumo::WorldAccess::State(world).kernels.g2p),
          PassUs(world, plumo::WorldAccess::State(world).kernels.p2g));
    }
  }
  return 0;
}
