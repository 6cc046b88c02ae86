// What triggers and ropes cost a frame: an 8k-particle fluid frame (1/60 s in 1e-4 s substeps,
// world query on) alone, with one small trigger away from the water, and with one rope between
// two of its particles, measured in alternating rounds so that a busy machine slows all three
// alike. Then the host pass that finds every trigger's particles after a step, for 1 to 256
// triggers of the five shapes over fluid blocks of 8k, 32k and 90k particles.
//
// Usage: trigger_bench [--rounds N] [--frames N] [--repeats N]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "plumo/world.hpp"
#include "bench_timing.hpp"
#include "scene_setup.hpp"
#include "spatial/points_in_regions.hpp"
#include "spatial/shape_region.hpp"
#include "world/world_access.hpp"

namespace {

using namespace plumo::bench;

constexpr int kWarmup = 2;

// Median frame time (Step plus the wait for the device) over `frames` frames.
double FrameMs(plumo::World& world, int frames) {
  std::vector<double> times;
  for (int f = 0; f < frames; ++f) {
    const Clock::time_point t0 = Clock::now();
    world.Step(kFrameDt);
    world.Runtime().wait();
    times.push_back(Ms(t0, Clock::now()));
  }
  return Median(times);
}

struct FrameVariant {
  const char* name;
  bool trigger;
  bool rope;
};

std::unique_ptr<plumo::World> MakeWorld(ti::Runtime& runtime, const Scene& scene,
                                        const FrameVariant& v) {
  plumo::WorldConfig config = SceneConfig(kSubstepDt, true);
  config.enable_constraints = true;  // in all three, so that only the rope differs
  auto world = std::make_unique<plumo::World>(runtime, true, config);
  PlaceScene(*world, scene);
  if (v.trigger) {
    world->CreateTrigger(
        plumo::Kinematics({0.9f, 0.9f}, 0.0f, {0.0f, 0.0f}, 0.0f, plumo::Mobility::Static),
        plumo::CircleShape(0.02f));
  }
  if (v.rope) world->AddDistanceConstraintParticleParticle(0, 1, 0.01f);
  for (int f = 0; f < kWarmup; ++f) world->Step(kFrameDt);
  world->Runtime().wait();
  return world;
}

void CompareFrames(ti::Runtime& runtime, int rounds, int frames) {
  const Scene scene = StandardScenes().front();  // fluid, 8k particles
  const FrameVariant variants[] = {
      {"plain", false, false}, {"one trigger", true, false}, {"one rope", false, true}};
  std::vector<std::unique_ptr<plumo::World>> worlds;
  for (const FrameVariant& v : variants) worlds.push_back(MakeWorld(runtime, scene, v));
  std::printf("%s, %d particles: median frame ms of %d frames per round\n", scene.name.c_str(),
              plumo::WorldAccess::State(*worlds[0]).world_cur_n_particles, frames);
  std::printf("%-6s", "round");
  for (const FrameVariant& v : variants) std::printf(" %12s", v.name);
  std::printf(" %14s %14s\n", "trigger/plain", "rope/plain");
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> ms;
    for (auto& world : worlds) ms.push_back(FrameMs(*world, frames));
    std::printf("%-6d", r + 1);
    for (double m : ms) std::printf(" %12.2f", m);
    std::printf(" %14.2f %14.2f\n", ms[1] / ms[0], ms[2] / ms[0]);
  }
}

// `count` triggers of the five shapes in turn, on a square lattice over the unit square, each about
// a lattice cell wide: over the block some hold particles, above it none do.
void AddTriggers(plumo::World& world, int count) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const float cell = 1.0f / static_cast<float>(side);
  const float r = 0.4f * cell;
  const std::vector<glm::vec2> triangle = {{-r, -r}, {r, -r}, {0.0f, r}};
  for (int k = 0; k < count; ++k) {
    const glm::vec2 center((static_cast<float>(k % side) + 0.5f) * cell,
                           (static_cast<float>(k / side) + 0.5f) * cell);
    const plumo::Kinematics pose(center, 0.3f, {0.0f, 0.0f}, 0.0f, plumo::Mobility::Static);
    switch (k % 5) {
      case 0: world.CreateTrigger(pose, plumo::BoxShape({r, 0.5f * r})); break;
      case 1: world.CreateTrigger(pose, plumo::CircleShape(r)); break;
      case 2: world.CreateTrigger(pose, plumo::EllipseShape(r, 0.5f * r)); break;
      case 3: world.CreateTrigger(pose, plumo::CapsuleShape(0.5f * r, 0.5f * r)); break;
      default: world.CreateTrigger(pose, plumo::PolygonShape(triangle)); break;
    }
  }
}

void ContactPassCost(ti::Runtime& runtime, int repeats) {
  std::printf(
      "\ncontact pass: every trigger's particles and flags after a step (host only); median of %d "
      "runs\n",
      repeats);
  std::printf(
      "pass = the whole pass (search, flags, their copy on the device); search = the shape tests "
      "alone\n");
  std::printf("%-10s %9s %9s %10s %10s %14s %18s\n", "scene", "particles", "triggers", "pass us",
              "search us", "search ns/pt", "particles inside");
  for (const Scene& scene : StandardScenes()) {
    if (scene.material != plumo::MaterialType::Fluid) continue;
    for (int count : {1, 16, 256}) {
      plumo::WorldConfig config = SceneConfig(kSubstepDt, true);
      plumo::World world(runtime, true, config);
      PlaceScene(world, scene);
      AddTriggers(world, count);
      world.Step(20 * kSubstepDt);
      std::vector<double> us;
      for (int i = 0; i < repeats; ++i) {
        const Clock::time_point t0 = Clock::now();
        world.UpdateTriggerContacts();
        us.push_back(1e3 * Ms(t0, Clock::now()));
      }
      // The search alone, without the flags and their copy on the device.
      const plumo::WorldState& state = plumo::WorldAccess::State(world);
      std::vector<plumo::ShapeRegion> regions;
      std::vector<std::vector<int>> lists(state.triggers.size());
      std::vector<std::vector<int>*> outputs;
      for (const auto& entry : state.triggers) {
        const plumo::Trigger& t = *entry.second;
        regions.push_back(
            *plumo::ShapeRegion::Of(*t.shape, t.kinematics.center, t.kinematics.rotation));
        outputs.push_back(&lists[outputs.size()]);
      }
      std::vector<double> search_us;
      for (int i = 0; i < repeats; ++i) {
        const Clock::time_point t0 = Clock::now();
        plumo::PointsInRegions(regions, state.particle_position_host, outputs);
        search_us.push_back(1e3 * Ms(t0, Clock::now()));
      }
      size_t inside = 0;
      for (const auto& entry : state.triggers) inside += entry.second->particles_inside.size();
      const double median = Median(us), search = Median(search_us);
      std::printf("%-10s %9d %9d %10.1f %10.1f %14.2f %18zu\n", scene.name.c_str(),
                  state.world_cur_n_particles, count, median, search,
                  1e3 * search / std::max(state.world_cur_n_particles, 1), inside);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3, frames = 10, repeats = 21;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(0, std::atoi(argv[++i]));  // 0: the contact pass only
    } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else {
      std::printf("usage: trigger_bench [--rounds N] [--frames N] [--repeats N]\n");
      return 2;
    }
  }
  ti::Runtime runtime(TI_ARCH_VULKAN);
  if (rounds > 0) CompareFrames(runtime, rounds, frames);
  ContactPassCost(runtime, repeats);
  return 0;
}
