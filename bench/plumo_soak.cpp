// Soak run: steps one scene for many frames at 1/60 s and prints the process's resident memory
// (VmRSS, and its anonymous part) every so many frames, to show whether memory stays flat while a
// world steps.
//
// Usage: plumo_soak [--scene demo|small] [--frames N] [--every N] [--substep-dt S]
//                   [--max-growth-mib M --from-frame F] [--out-of-domain-policy P]
// demo  the demo's playground (water, jelly, snow and sand falling onto four obstacles, a paddle
//       sweeping the floor; 128^2 grid, host mirrors on), 2e-4 s substeps unless --substep-dt;
// small the same kinds of objects in a 32^2 world with a few hundred particles and two substeps
//       per frame: cheap enough for the test suite.
// --out-of-domain-policy sets the world's out_world_boundary_policy (1: bodies and particles leaving
// the domain are removed), whose passes differ from the default's.
// It ends with the growth of anonymous memory from frame F (default: a tenth of the frames, a
// warm-up) to the last; with --max-growth-mib it fails (exit status 1) when that exceeds M MiB.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <plumo/plumo.hpp>

#include "demo_scene.hpp"

namespace {

constexpr float kFrameDt = 1.0f / 60.0f;

struct Options {
  std::string scene = "demo";
  int frames = 10000;
  int every = 1000;
  float substep_dt = 0.0f;       // 0: the scene's own
  double max_growth_mib = -1.0;  // negative: report only
  int from_frame = -1;           // negative: a tenth of the frames, as a warm-up
  int out_of_domain_policy = -1; // negative: the scene's own
};

/// Resident memory of this process in KiB: all of it (VmRSS) and its anonymous part (RssAnon:
/// heap and device memory of a CPU device, where a leak shows; the rest is mapped files, which
/// the system may drop under memory pressure). -1 when unreadable.
struct Resident {
  long total_kib = -1;
  long anonymous_kib = -1;
};

Resident ReadResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  Resident r;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) r.total_kib = std::atol(line.c_str() + 6);
    if (line.rfind("RssAnon:", 0) == 0) r.anonymous_kib = std::atol(line.c_str() + 8);
  }
  return r;
}

/// What the soak loop needs of a scene: its world and a hook run before each step.
class SoakScene {
 public:
  virtual ~SoakScene() = default;
  virtual plumo::World& World() = 0;
  virtual void BeforeStep(float time, float dt) = 0;
};

plumo::WorldConfig WithPolicy(plumo::WorldConfig config, int policy) {
  if (policy >= 0) config.out_world_boundary_policy = policy;
  return config;
}

class DemoSoak : public SoakScene {
 public:
  DemoSoak(ti::Runtime& runtime, float substep_dt, int policy)
      : world_(runtime, true, WithPolicy(WithSubstep(demo::DemoScene::Config(), substep_dt), policy)),
        scene_(world_) {}
  plumo::World& World() override { return world_; }
  void BeforeStep(float time, float dt) override { scene_.BeforeStep(time, dt); }

 private:
  static plumo::WorldConfig WithSubstep(plumo::WorldConfig config, float substep_dt) {
    if (substep_dt > 0.0f) config.substep_dt = substep_dt;
    return config;
  }
  plumo::World world_;
  demo::DemoScene scene_;
};

/// A 32^2 world with a small water block, a soft ball, a ramp and a paddle moving to and fro.
/// Materials are soft enough for two substeps per frame on this grid.
class SmallSoak : public SoakScene {
 public:
  SmallSoak(ti::Runtime& runtime, float substep_dt, int policy)
      : world_(runtime, true, WithPolicy(Config(substep_dt), policy)) {
    using plumo::Kinematics;
    using plumo::Mobility;
    const plumo::Material water(plumo::MaterialType::Fluid, 1.0f, 10.0f, 0.2f);
    const plumo::Material jelly(plumo::MaterialType::Elastic, 1.0f, 10.0f, 0.25f);
    world_.CreateBody(water, Kinematics({0.3f, 0.7f}, 0.0f, {0, 0}, 0.0f, Mobility::Dynamic),
                      plumo::BoxShape({0.05f, 0.05f}), 1);
    world_.CreateBody(jelly, Kinematics({0.65f, 0.7f}, 0.0f, {0.5f, 0}, 0.0f, Mobility::Dynamic),
                      plumo::CircleShape(0.05f), 2);
    const plumo::CollisionParameter rough(plumo::CollisionType::Separate, 0.4f, 0.0f);
    world_.CreateCollider(Kinematics({0.4f, 0.4f}, -0.3f, {0, 0}, 0.0f, Mobility::Static),
                          plumo::BoxShape({0.15f, 0.02f}), rough);
    paddle_ =
        world_.CreateCollider(Kinematics({0.5f, 0.12f}, 0.0f, {0, 0}, 0.0f, Mobility::Kinematic),
                              plumo::BoxShape({0.08f, 0.02f}), rough);
  }
  plumo::World& World() override { return world_; }
  void BeforeStep(float time, float dt) override {
    // Sweeps left and right about the middle, a quarter of the domain each way.
    const float target = 0.5f + 0.25f * std::sin(2.0f * (time + dt));
    paddle_->MoveUseVelocity({(target - paddle_->kinematics.center.x) / dt, 0.0f});
  }

 private:
  static plumo::WorldConfig Config(float substep_dt) {
    plumo::WorldConfig config;
    config.n_grid = {32, 32};
    config.substep_dt = substep_dt > 0.0f ? substep_dt : kFrameDt / 2.0f;
    config.max_n_particles = 4096;
    config.max_n_bodies = 16;
    config.max_n_triggers = 16;
    config.max_n_elements = 16;
    config.max_n_outline_lines = 64;
    config.enable_world_query = true;
    config.scale_E_by_1e6 = 0;  // moduli above are in pascal
    config.UpdateDerivedFields();
    return config;
  }
  plumo::World world_;
  plumo::ColliderHandle paddle_;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--scene" && has_value)
      o.scene = argv[++i];
    else if (arg == "--frames" && has_value)
      o.frames = std::atoi(argv[++i]);
    else if (arg == "--every" && has_value)
      o.every = std::atoi(argv[++i]);
    else if (arg == "--substep-dt" && has_value)
      o.substep_dt = std::strtof(argv[++i], nullptr);
    else if (arg == "--max-growth-mib" && has_value)
      o.max_growth_mib = std::atof(argv[++i]);
    else if (arg == "--from-frame" && has_value)
      o.from_frame = std::atoi(argv[++i]);
    else if (arg == "--out-of-domain-policy" && has_value)
      o.out_of_domain_policy = std::atoi(argv[++i]);
    else
      return false;
  }
  if (o.from_frame < 0) o.from_frame = o.frames / 10;
  return (o.scene == "demo" || o.scene == "small") && o.frames > 0 && o.every > 0 &&
         o.from_frame >= 0 && o.from_frame < o.frames;
}

std::unique_ptr<SoakScene> MakeScene(ti::Runtime& runtime, const Options& o) {
  if (o.scene == "small")
    return std::make_unique<SmallSoak>(runtime, o.substep_dt, o.out_of_domain_policy);
  return std::make_unique<DemoSoak>(runtime, o.substep_dt, o.out_of_domain_policy);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: plumo_soak [--scene demo|small] [--frames N] [--every N] [--substep-dt S]"
                 " [--max-growth-mib M --from-frame F] [--out-of-domain-policy P]\n");
    return 2;
  }
  ti::Runtime runtime(TI_ARCH_VULKAN);
  std::unique_ptr<SoakScene> scene = MakeScene(runtime, options);
  plumo::World& world = scene->World();
  const plumo::WorldConfig config = world.GetWorldConfig();
  const int substeps = static_cast<int>(kFrameDt / config.substep_dt);
  std::printf("scene %s: grid %dx%d, %d substeps per frame, out-of-domain policy %d, %d frames\n",
              options.scene.c_str(), config.n_grid.x, config.n_grid.y, substeps,
              config.out_world_boundary_policy, options.frames);
  const Resident start = ReadResident();
  std::printf("frame %6d: VmRSS %8ld KiB, anonymous %8ld KiB\n", 0, start.total_kib,
              start.anonymous_kib);
  Resident from = start;
  Resident last = start;
  for (int frame = 1; frame <= options.frames; ++frame) {
    const float time = (frame - 1) * kFrameDt;
    scene->BeforeStep(time, kFrameDt);
    world.Step(kFrameDt);
    const bool report = frame % options.every == 0 || frame == options.frames;
    if (frame == options.from_frame || report) {
      runtime.wait();  // whatever the frame queued has run and released what it holds
      last = ReadResident();
      if (frame == options.from_frame) from = last;
    }
    if (report) {
      std::printf(
          "frame %6d: VmRSS %8ld KiB, anonymous %8ld KiB (%+ld KiB since frame 0), %d particles\n",
          frame, last.total_kib, last.anonymous_kib, last.anonymous_kib - start.anonymous_kib,
          world.GetCurrentParticleCount());
      std::fflush(stdout);
    }
  }
  const double growth_mib = (last.anonymous_kib - from.anonymous_kib) / 1024.0;
  const int measured = options.frames - options.from_frame;
  std::printf("anonymous memory growth from frame %d to %d: %.2f MiB (%.0f bytes per frame)\n",
              options.from_frame, options.frames, growth_mib,
              measured > 0 ? growth_mib * 1048576.0 / measured : 0.0);
  if (options.max_growth_mib >= 0.0 && growth_mib > options.max_growth_mib) {
    std::printf("FAIL: anonymous memory grew by more than %.2f MiB\n", options.max_growth_mib);
    return 1;
  }
  return 0;
}
