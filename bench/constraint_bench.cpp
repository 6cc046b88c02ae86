// Cost of the constraint passes in the substep: one elastic block of the standard benchmark
// stepped at 1/60 s with 1e-4 s substeps, without the constraint switch, with it and no
// constraints, and with ropes tying every particle to its right neighbour at 1, 2 and 4
// iterations; plus the device time of one pass of each solver on its own, next to g2p and p2g.
// With --alternate ROUNDS it measures a small level instead (a water pool, a jelly and a crate on
// a 128^2 grid), with and without a rope bridge of 18 links at 4 iterations, in turn each round,
// and prints the median ratio of the two frame times (the machine is shared: only frames measured
// next to each other in time compare).
//
// Usage: constraint_bench [--frames N] [--particles N] [--alternate ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "plumo/shapes.hpp"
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

// A small level: a pool of water, a jelly ball and a crate on the floor of the bench's world.
void PlaceLevel(plumo::World& world) {
  const auto at = [](glm::vec2 center) {
    plumo::Kinematics k;
    k.center = center;
    k.mobility = plumo::Mobility::Dynamic;
    return k;
  };
  world.CreateBody(plumo::Material(plumo::MaterialType::Fluid, 1.0f, 400e-6f, 0.2f),
                   at({0.25f, 0.12f}), plumo::BoxShape({0.2f, 0.07f}), 0);
  world.CreateBody(plumo::Material(plumo::MaterialType::Elastic, 1.0f, 400e-6f, 0.2f),
                   at({0.7f, 0.2f}), plumo::CircleShape(0.06f), 0);
  world.CreateBody(plumo::Material(plumo::MaterialType::Elastic, 2.0f, 2000e-6f, 0.2f),
                   at({0.85f, 0.1f}), plumo::BoxShape({0.05f, 0.05f}), 0);
  world.GetCurrentParticleCount();
}

// A rope bridge between two posts: 17 planks (one body of single particles), 18 ropes.
void AddBridge(plumo::World& world) {
  constexpr int kPlanks = 17;
  const glm::vec2 left(0.1f, 0.6f), right(0.9f, 0.6f);
  const float link = glm::distance(left, right) / (kPlanks + 1);
  std::vector<glm::vec2> planks;
  for (int i = 1; i <= kPlanks; ++i) planks.push_back({link * i, 0.0f});
  plumo::Kinematics k;
  k.center = left;
  k.mobility = plumo::Mobility::Dynamic;
  const int first = world.GetCurrentParticleCount();
  world.CreateCustomBody(plumo::Material(plumo::MaterialType::Elastic, 50.0f, 1e-6f, 0.2f), k,
                         planks, 0);
  world.GetCurrentParticleCount();
  const float slack = 1.02f * link;
  world.AddDistanceConstraintParticlePoint(first, left, slack);
  for (int i = 0; i + 1 < kPlanks; ++i) {
    world.AddDistanceConstraintParticleParticle(first + i, first + i + 1, slack);
  }
  world.AddDistanceConstraintParticlePoint(first + kPlanks - 1, right, slack);
  world.SetConstraintIteration(4);
}

double LevelFrameMs(ti::Runtime& runtime, bool bridge, int frames) {
  plumo::WorldConfig config = plumo::bench::SceneConfig(kSubstepDt, false);
  config.enable_constraints = bridge;
  plumo::World world(runtime, true, config);
  PlaceLevel(world);
  if (bridge) AddBridge(world);
  return FrameMs(world, frames);
}

// The level with and without the bridge, in turn each round: the median cost ratio.
void AlternateBridge(ti::Runtime& runtime, int rounds, int frames) {
  std::vector<double> without, with, ratios;
  std::printf("small level, with and without a rope bridge of 18 links at 4 iterations\n");
  std::printf("%-6s %14s %14s %8s\n", "round", "level ms", "+ bridge ms", "ratio");
  for (int round = 0; round < rounds; ++round) {
    without.push_back(LevelFrameMs(runtime, false, frames));
    with.push_back(LevelFrameMs(runtime, true, frames));
    ratios.push_back(with.back() / without.back());
    std::printf("%-6d %14.1f %14.1f %7.2fx\n", round, without.back(), with.back(), ratios.back());
    std::fflush(stdout);
  }
  std::printf("median %12.1f %14.1f %7.2fx (spread %.2f-%.2fx)\n", Median(without), Median(with),
              Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 5;
  int particles = 8000;
  int alternate = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--particles") particles = std::max(2, std::atoi(argv[i + 1]));
    if (arg == "--alternate") alternate = std::max(1, std::atoi(argv[i + 1]));
  }
  ti::Runtime runtime(TI_ARCH_VULKAN);
  if (alternate > 0) {
    AlternateBridge(runtime, alternate, frames);
    return 0;
  }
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
