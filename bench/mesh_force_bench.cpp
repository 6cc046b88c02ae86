// Cost of the per-substep passes that only some frames need: the mesh-body elastic pass and the
// force field. The same block is stepped without a mesh body, with one, and with a force field
// every frame; then each pass is launched alone to time it on the device.
//
// Usage: mesh_force_bench [--frames N] [--warmup N] [--particles N] [--mesh-side N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "plumo/world.hpp"
#include "bench_timing.hpp"
#include "scene_setup.hpp"
#include "world/world_access.hpp"

namespace {

using namespace plumo::bench;

struct Options {
  int frames = 5;
  int warmup = 2;
  int particles = 8000;
  int mesh_side = 32;  // vertices per side of the mesh body
};

enum class Extra { None, MeshBody, ForceField };

// A square mesh of side x side vertices, two triangles per cell, above the block.
void AddMeshBody(plumo::World& world, int side) {
  std::vector<glm::vec2> vertices;
  std::vector<int> indices;
  const float size = 0.3f, h = size / (side - 1);
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) vertices.push_back(glm::vec2(i * h, j * h) - 0.5f * size);
  for (int i = 0; i + 1 < side; ++i) {
    for (int j = 0; j + 1 < side; ++j) {
      const int v = i * side + j;
      indices.insert(indices.end(), {v, v + side, v + side + 1, v, v + side + 1, v + 1});
    }
  }
  const plumo::Material m(plumo::MaterialType::Elastic, plumo::bench::kDensity, 1e-3f, 0.3f);
  world.CreateMeshBody(
      m, plumo::Kinematics({0.5f, 0.75f}, 0.0f, {0, 0}, 0.0f, plumo::Mobility::Dynamic), vertices,
      indices, 0);
  world.GetCurrentParticleCount();
}

struct Result {
  double frame_ms = 0;
  int particles = 0;
  int elements = 0;
};

Result Measure(ti::Runtime& runtime, Extra extra, const Options& options) {
  plumo::WorldConfig config = plumo::bench::SceneConfig(kSubstepDt, false);
  config.max_n_elements =
      std::max(config.max_n_elements, 2 * options.mesh_side * options.mesh_side);
  plumo::World world(runtime, true, config);
  plumo::bench::PlaceScene(world, {"elastic", plumo::MaterialType::Elastic, options.particles});
  if (extra == Extra::MeshBody) AddMeshBody(world, options.mesh_side);
  std::vector<double> frame_ms;
  for (int f = 0; f < options.warmup + options.frames; ++f) {
    if (extra == Extra::ForceField) world.AddForceField({0.0f, 1.0f}, kFrameDt, {0.5f, 0.2f}, 0.1f);
    const Clock::time_point t0 = Clock::now();
    world.Step(kFrameDt);
    runtime.wait();
    if (f >= options.warmup) frame_ms.push_back(Ms(t0, Clock::now()));
  }
  return {Median(frame_ms), plumo::WorldAccess::State(world).world_cur_n_particles,
          plumo::WorldAccess::State(world).world_cur_n_elements};
}

// Device time of one launch of `kernel`, launched alone many times.
double LaunchMicroseconds(ti::Runtime& runtime, const plumo::Kernel& kernel) {
  constexpr int kLaunches = 200;
  runtime.wait();
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < kLaunches; ++i) kernel.Launch();
  runtime.wait();
  return Ms(t0, Clock::now()) * 1e3 / kLaunches;
}

// Device time of one launch of the mesh pass over the triangles of a world with a mesh body, and
// of p2g and advection over the same particles, interleaved so that the machine's load is alike.
void PrintPassTimes(ti::Runtime& runtime, const Options& options) {
  plumo::WorldConfig config = plumo::bench::SceneConfig(kSubstepDt, false);
  config.max_n_elements =
      std::max(config.max_n_elements, 2 * options.mesh_side * options.mesh_side);
  plumo::World world(runtime, true, config);
  plumo::bench::PlaceScene(world, {"elastic", plumo::MaterialType::Elastic, options.particles});
  AddMeshBody(world, options.mesh_side);
  plumo::WorldAccess::FillSubstepArguments(world);
  if (!plumo::WorldAccess::FillLagrangianForceArguments(world)) return;
  double mesh = 0, p2g = 0, advection = 0;
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    mesh += LaunchMicroseconds(runtime,
                               plumo::WorldAccess::State(world).kernels.calc_lagrangian_force) /
            kRounds;
    p2g += LaunchMicroseconds(runtime, plumo::WorldAccess::State(world).kernels.p2g) / kRounds;
    advection +=
        LaunchMicroseconds(runtime, plumo::WorldAccess::State(world).kernels.advection) / kRounds;
  }
  std::printf(
      "\npasses launched alone (%d particles, %d x %d mesh vertices, %d triangles), us per "
      "launch: mesh pass %.1f, p2g %.1f, advection %.1f\n",
      plumo::WorldAccess::State(world).world_cur_n_particles, options.mesh_side, options.mesh_side,
      plumo::WorldAccess::State(world).world_cur_n_elements, mesh, p2g, advection);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  const std::pair<const char*, int*> counts[] = {{"--frames", &o.frames},
                                                 {"--warmup", &o.warmup},
                                                 {"--particles", &o.particles},
                                                 {"--mesh-side", &o.mesh_side}};
  for (int i = 1; i < argc; ++i) {
    int* value = nullptr;
    for (const auto& [flag, field] : counts)
      if (argv[i] == std::string(flag) && i + 1 < argc) value = field;
    if (value == nullptr) {
      std::printf(
          "usage: mesh_force_bench [--frames N] [--warmup N] [--particles N] [--mesh-side N]\n"
          "An elastic block (default 8000 particles, 128x128 grid, substep 1e-4 s) stepped "
          "alone, with a mesh body of N x N vertices (default 32), and with a force field "
          "every frame; then the mesh pass launched alone.\n");
      std::exit(std::string(argv[i]) == "--help" ? 0 : 2);
    }
    *value = std::max(0, std::atoi(argv[++i]));
  }
  o.frames = std::max(1, o.frames);
  o.particles = std::max(1, o.particles);
  o.mesh_side = std::max(2, o.mesh_side);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  ti::Runtime runtime(TI_ARCH_VULKAN);
  const int substeps = static_cast<int>(kFrameDt / kSubstepDt);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("machine load average %.2f\n", load[0]);
  std::printf("medians of %d frames after %d warm-up frames, %d substeps per frame\n\n",
              options.frames, options.warmup, substeps);
  std::printf("%-28s %9s %9s %10s %14s\n", "scene", "particles", "elements", "ms/frame",
              "us/substep more");
  const Result base = Measure(runtime, Extra::None, options);
  const auto row = [&](const char* name, const Result& r) {
    std::printf("%-28s %9d %9d %10.1f %14.1f\n", name, r.particles, r.elements, r.frame_ms,
                (r.frame_ms - base.frame_ms) * 1e3 / substeps);
  };
  row("block (no mesh pass)", base);
  row("block + mesh body", Measure(runtime, Extra::MeshBody, options));
  row("block + force field", Measure(runtime, Extra::ForceField, options));
  PrintPassTimes(runtime, options);
  return 0;
}
