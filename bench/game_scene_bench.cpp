// What a game's scenes cost against one body of the same particles: ten bodies of one material in
// different shapes (each body has its own particle mass, so they do not share one device row), the
// demo's four bodies of four materials alone, and the demo's whole playground (those bodies,
// obstacles, a paddle, a rope, a fountain, a soft crate and triggers). Each scene and its one-body twin (one custom body of the scene's particles, in the
// same world settings, nothing else) are stepped in turn, round after round; the table shows
// which substep kernel each ran, whether its bodies share one row, its dispatches per substep and
// the median frame ratio.
//
// Usage: game_scene_bench [--rounds N] [--frames N] [--warmup N] [--only SUBSTRING]
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "bench_timing.hpp"
#include "demo_scene.hpp"
#include "plumo/plumo.hpp"
#include "scene_setup.hpp"
#include "device/kernel_signature.hpp"
#include "world/world_access.hpp"

namespace {

using namespace plumo;
using namespace plumo::bench;

struct Options {
  int rounds = 3;
  int frames = 3;
  int warmup = 1;
  std::string only;
};

/// A scene: its world settings and what it places in a world (before the first frame), and what
/// it does before each frame.
struct GameScene {
  std::string name;
  std::function<WorldConfig()> config;
  std::function<void(World&)> place;
  Material twin;  ///< the one body's material
};

/// Figures of one run of a scene.
struct Run {
  double frame_ms = 0;
  double dispatches = 0;  ///< per substep
  int particles = 0;
  std::string kernel;  ///< the two-grid substep kernel of the last frame
  bool shared_row = false;
};

/// The standard scenes' material of `type` (the bench's world scales E by 1e6).
Material BenchMaterial(MaterialType type) {
  return Material(type, kDensity, kDeviceYoungsModulus * 1e-6f, kPoissonRatio);
}

/// Ten bodies of `type` in five shapes of two sizes each, side by side above the floor: about 8k
/// particles on the bench's 128 x 128 grid.
void PlaceShapes(World& world, MaterialType type) {
  const Material material = BenchMaterial(type);
  for (int i = 0; i < 10; ++i) {
    const float s = i < 5 ? 0.066f : 0.085f;  // two sizes
    const glm::vec2 center(0.1f + 0.2f * static_cast<float>(i % 5), i < 5 ? 0.15f : 0.4f);
    const Kinematics at(center, 0.0f, {0.0f, 0.0f}, 0.0f, Mobility::Dynamic);
    switch (i % 5) {
      case 0: world.CreateBody(material, at, BoxShape({s, 0.8f * s}), i); break;
      case 1: world.CreateBody(material, at, CircleShape(s), i); break;
      case 2: world.CreateBody(material, at, EllipseShape(s, 0.6f * s), i); break;
      case 3: world.CreateBody(material, at, CapsuleShape(0.6f * s, 0.5f * s), i); break;
      default:
        world.CreateBody(material, at, PolygonShape({{-s, -s}, {s, -s}, {0.3f * s, s}}), i);
    }
  }
}

/// The demo's four bodies of four materials alone (as `demo::DemoScene::AddBodies` makes them),
/// without its obstacles, rope, fountain, crate and triggers.
void PlaceDemoBodies(World& world) {
  auto at = [](glm::vec2 c, float rotation = 0.0f, glm::vec2 v = {0.0f, 0.0f}) {
    return Kinematics(c, rotation, v, 0.0f, Mobility::Dynamic);
  };
  world.CreateBody(Material(MaterialType::Fluid, 1.0f, 2000.0f, 0.2f), at({0.20f, 0.74f}),
                   BoxShape({0.09f, 0.12f}), 1);
  world.CreateBody(Material(MaterialType::Elastic, 1.0f, 600.0f, 0.25f),
                   at({0.50f, 0.78f}, 0.0f, {0.6f, 0.0f}), CircleShape(0.055f), 2);
  world.CreateBody(Material(MaterialType::Snow, 1.0f, 2000.0f, 0.2f), at({0.53f, 0.42f}, 0.45f),
                   EllipseShape(0.06f, 0.035f), 3);
  world.CreateBody(Material(MaterialType::Sand, 1.0f, 1500.0f, 0.3f), at({0.80f, 0.78f}),
                   BoxShape({0.06f, 0.09f}), 4);
}

std::vector<GameScene> Scenes() {
  auto bench_config = [] { return SceneConfig(kSubstepDt, false); };
  auto demo_config = [] { return demo::DemoScene::Config(); };
  const Material jelly(MaterialType::Elastic, 1.0f, 600.0f, 0.25f);  // the demo's, in pascal
  return {
      {"shapes-fluid", bench_config, [](World& w) { PlaceShapes(w, MaterialType::Fluid); },
       BenchMaterial(MaterialType::Fluid)},
      {"shapes-elastic", bench_config, [](World& w) { PlaceShapes(w, MaterialType::Elastic); },
       BenchMaterial(MaterialType::Elastic)},
      {"demo-bodies", demo_config, PlaceDemoBodies, jelly},
      {"demo", demo_config,
       [](World& w) {
         static std::vector<std::unique_ptr<demo::DemoScene>> scenes;  // alive while it steps
         scenes.push_back(std::make_unique<demo::DemoScene>(w));
       },
       jelly},
  };
}

/// Steps `world` for the warm-up and measured frames; the frame time is the median.
Run Measure(World& world, const Options& options) {
  std::vector<double> frame_ms;
  uint64_t dispatches_before = 0;
  int64_t substeps = 0;
  for (int f = 0; f < options.warmup + options.frames; ++f) {
    if (f == options.warmup) dispatches_before = DispatchesSoFar(world);
    const Clock::time_point t0 = Clock::now();
    world.Step(kFrameDt);
    world.Runtime().wait();
    const Clock::time_point t1 = Clock::now();
    if (f < options.warmup) continue;
    substeps += world.GetLastFrameSubsteps().count;
    frame_ms.push_back(Ms(t0, t1));
  }
  const WorldState& state = WorldAccess::State(world);
  Run r;
  r.frame_ms = Median(frame_ms);
  r.dispatches = static_cast<double>(DispatchesSoFar(world) - dispatches_before) /
                 static_cast<double>(std::max<int64_t>(1, substeps));
  r.particles = state.world_cur_n_particles;
  r.kernel = state.grid_turns.substep[0].Signature()->name;
  r.shared_row = WorldAccess::SharedBodyRow(world).has_value();
  return r;
}

/// One round: the scene, then one custom body of the particles the scene had after its upload.
std::pair<Run, Run> Round(ti::Runtime& runtime, const GameScene& scene, const Options& options) {
  World world(runtime, true, scene.config());
  scene.place(world);
  world.GetCurrentParticleCount();  // samples and uploads the bodies now
  const std::vector<float> x = LivePositions(world);
  const Run ours = Measure(world, options);

  World twin(runtime, true, scene.config());
  std::vector<glm::vec2> points(x.size() / 2);
  for (size_t i = 0; i < points.size(); ++i) points[i] = {x[2 * i], x[2 * i + 1]};
  twin.CreateCustomBody(scene.twin, Kinematics({0.0f, 0.0f}, 0.0f, {}, 0.0f, Mobility::Dynamic),
                        points, 0);
  twin.GetCurrentParticleCount();
  return {ours, Measure(twin, options)};
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--rounds" && has_value) {
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--frames" && has_value) {
      o.frames = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--warmup" && has_value) {
      o.warmup = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--only" && has_value) {
      o.only = argv[++i];
    } else {
      std::printf("usage: game_scene_bench [--rounds N] [--frames N] [--warmup N] [--only S]\n");
      std::exit(arg == "--help" ? 0 : 2);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  ti::Runtime runtime(TI_ARCH_VULKAN);
  std::printf("game scenes against one body of the same particles: medians of %d frames after %d, "
              "%d rounds in turn; cost = scene ms / one-body ms - 1\n",
              options.frames, options.warmup, options.rounds);
  std::printf("%-15s %9s %-34s %6s %6s %10s %-28s %6s %10s %8s\n", "scene", "particles",
              "substep kernel", "shared", "disp", "ms", "one body: kernel", "disp", "ms", "cost");
  for (const GameScene& scene : Scenes()) {
    if (!options.only.empty() && scene.name.find(options.only) == std::string::npos) continue;
    std::vector<double> ours, twins, ratios;
    Run last, last_twin;
    for (int round = 0; round < options.rounds; ++round) {
      const auto [a, b] = Round(runtime, scene, options);
      ours.push_back(a.frame_ms);
      twins.push_back(b.frame_ms);
      ratios.push_back(a.frame_ms / b.frame_ms);
      last = a;
      last_twin = b;
    }
    std::printf("%-15s %9d %-34s %6s %6.2f %10.1f %-28s %6.2f %10.1f %+7.1f%%\n",
                scene.name.c_str(), last.particles, last.kernel.c_str(),
                last.shared_row ? "yes" : "no", last.dispatches, Median(ours),
                last_twin.kernel.c_str(), last_twin.dispatches, Median(twins),
                100.0 * (Median(ratios) - 1.0));
    std::fflush(stdout);
  }
  return 0;
}
