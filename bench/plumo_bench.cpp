// Frame-rate benchmark of the solver: standard scenes stepped at 1/60 s with 1e-4 s substeps, next
// to the same scenes written as a plain Taichi program (bench/taichi_peer.py) on the same device.
// The scenes are box bodies made with World::CreateBody; the peer simulates the very same
// particles: their positions after sampling go to it as one float32 file per scene in a temporary
// directory (removed at the end).
//
// Every scene runs on a 128 x 128 and on a 256 x 256 grid over the same unit square, with fixed
// substeps and then with adaptive ones (a table compares the two: ms and substeps per frame).
//
// Usage: plumo_bench [--frames N] [--warmup N] [--only SUBSTRING[,SUBSTRING...]] [--grid N]
//                    [--no-peer] [--breakdown] [--alternate ROUNDS] [--reference]
//                    [--deterministic] [--snapshots] [--wide-from N]
// --only keeps the scenes whose name contains one of the parts; --grid keeps one grid size;
// --no-peer skips the Taichi program; --breakdown adds, per scene, the device time of each
// per-substep kernel on its own; --alternate measures each scene ROUNDS times, plumo and the peer
// in turn, and prints the median speed ratio and its spread (the machine is shared: a ratio from
// runs next to each other in time is what counts); --reference runs every substep's passes in full
// (clean_buffers, p2g, and the three particle passes as separate launches, every array whole);
// --deterministic turns deterministic stepping on (order-free fixed-point sums), for its cost;
// --snapshots adds, per scene, a snapshot's size and the median save and restore times of three;
// --wide-from N takes the substep kernels launched wider from N particles on, to find the count
// from which they pay off.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <taichi/cpp/taichi.hpp>

#include "device/kernel_signature.hpp"
#include "kernels/argument_names.hpp"
#include "plumo/world.hpp"
#include "bench_timing.hpp"
#include "scene_setup.hpp"
#include "world/world_access.hpp"

namespace {

using namespace plumo::bench;

struct Options {
  int frames = 5;
  int warmup = 2;
  std::string only;
  std::vector<int> grids = {128, 256};
  bool peer = true;
  bool breakdown = false;
  int alternate = 0;       // rounds of the alternating mode; 0 measures all of plumo, then the peer
  bool reference = false;  // every substep's passes in full, without the fast path
  bool deterministic = false;  // order-free fixed-point sums
  bool snapshots = false;
  int wide_from = -1;  // particles from which the wide substep kernels run; -1 keeps the world's
};

/// The peer's substep kernel has four top-level loops: clear, scatter, grid update, gather.
constexpr double kPeerDispatchesPerSubstep = 4;

/// One scene on one grid size.
struct GridScene {
  plumo::bench::Scene scene;
  int grid = 128;
  /// The scene's name with its grid, as the peer's position files and the tables name it.
  std::string Key() const { return scene.name + "@" + std::to_string(grid); }
};

/// Medians over the measured frames of one scene.
struct Figures {
  std::string name;
  int grid = 0;
  int particles = 0;
  double substeps = 0;    // per frame (a mean over the measured frames)
  double frame_ms = 0;    // Step() plus the wait for the device
  double host_ms = 0;     // Step() alone: launches and the host work of the frame
  double host_share = 0;  // median of host / frame
  double launch_us = 0;   // host time per substep
  double dispatches = 0;  // compute dispatches queued per substep (whole frame / substeps)
  double inside = 0;      // fraction of particles finite and inside the domain afterwards
  double mean_y = 0;      // mean height of those particles afterwards (same physics as the peer?)
  std::string breakdown;  // the peer's per-pass device times, with --breakdown
};

/// Fills `inside` and `mean_y` from the particle positions (waits for the device).
void CheckParticles(plumo::World& world, Figures& r) {
  const std::vector<float> x = LivePositions(world);
  const int n = static_cast<int>(x.size() / 2);
  if (n <= 0) return;
  const float dx = world.GetWorldConfig().dx;
  int inside = 0;
  double sum_y = 0;
  for (int i = 0; i < n; ++i) {
    const float a = x[2 * i], b = x[2 * i + 1];
    if (std::isfinite(a) && std::isfinite(b) && a > dx && a < 1 - dx && b > dx && b < 1 - dx) {
      ++inside;
      sum_y += b;
    }
  }
  r.inside = static_cast<double>(inside) / n;
  r.mean_y = inside > 0 ? sum_y / inside : 0.0;
}

void PrintRow(const Figures& r);

/// Size of the world's snapshot and the median times of three saves and three restores.
void PrintSnapshotFigures(plumo::World& world, const Figures& r) {
  std::vector<double> save_ms, restore_ms;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 3; ++i) {
    bytes.clear();
    const Clock::time_point t0 = Clock::now();
    world.SaveState(bytes);
    const Clock::time_point t1 = Clock::now();
    world.RestoreState(bytes.data(), bytes.size());
    const Clock::time_point t2 = Clock::now();
    save_ms.push_back(Ms(t0, t1));
    restore_ms.push_back(Ms(t1, t2));
  }
  std::printf("%-12s %5d snapshot of %d particles: %.2f MB, save %.1f ms, restore %.1f ms\n",
              r.name.c_str(), r.grid, r.particles, bytes.size() / 1e6, Median(save_ms),
              Median(restore_ms));
}

/// True when `filter` is empty or one of its comma-separated parts occurs in `name`.
bool Selected(const std::string& name, const std::string& filter) {
  if (filter.empty()) return true;
  size_t start = 0;
  while (start <= filter.size()) {
    const size_t end = std::min(filter.find(',', start), filter.size());
    const std::string part = filter.substr(start, end - start);
    if (!part.empty() && name.find(part) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

/// Device time of each per-substep kernel: each one launched alone many times, then one wait;
/// with its dispatch count, and the substep's sum on the reference path and on the fast path
/// (one launch a substep on two grids in turn, which also finishes the substep before).
/// Runs after the measured frames (it disturbs the scene's state).
void PrintKernelBreakdown(plumo::World& world) {
  constexpr int kLaunches = 100;
  plumo::WorldState& state = plumo::WorldAccess::State(world);
  plumo::WorldKernels& k = state.kernels;
  const std::pair<const char*, plumo::Kernel*> kernels[] = {
      {"clean_buffers", &k.clean_buffers},
      {"p2g", &k.p2g},
      {"substep_on_two_grids", &state.grid_turns.substep[0]},
      {"g2p", &k.g2p},
      {"advection", &k.advection},
      {"collision_handling", &k.collision_handling},
      {"g2p_advection_collision", &k.g2p_advection_collision}};
  plumo::WorldAccess::FillSubstepArguments(world);
  state.grid_turns.substep[0].ReplaceI32(plumo::arg::move_first,
                                         1);  // as in all but a frame's first
  world.Runtime().wait();
  std::printf("  us/launch (dispatches):");
  std::map<std::string, double> us;
  for (const auto& [name, kernel] : kernels) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kLaunches; ++i) kernel->Launch();
    world.Runtime().wait();
    us[name] = Ms(t0, Clock::now()) * 1e3 / kLaunches;
    std::printf(" %s %.0f (%u)", name, us[name], kernel->Signature()->dispatches);
  }
  std::printf(
      " | substep: reference %.0f, fast %.0f\n",
      us["clean_buffers"] + us["p2g"] + us["g2p"] + us["advection"] + us["collision_handling"],
      us["substep_on_two_grids"]);
}

/// Temporary directory of the scenes' starting positions for the peer: one little-endian float32
/// file per scene, x and y per particle. Removes its files and itself when destroyed.
class PositionFiles {
 public:
  /// Creates the directory; on failure `dir()` is empty and the peer builds its own lattice.
  PositionFiles() {
    std::error_code error;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(error);
    if (error) tmp = "/tmp";
    std::string pattern = (tmp / "plumo_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  PositionFiles(const PositionFiles&) = delete;
  PositionFiles& operator=(const PositionFiles&) = delete;
  ~PositionFiles() {
    if (path_.empty()) return;
    std::error_code ignored;
    for (const std::string& file : files_) std::filesystem::remove(file, ignored);
    std::filesystem::remove(path_, ignored);
  }

  const std::string& dir() const { return path_; }

  /// Writes `<dir>/<scene>.f32` (the host is little-endian, as the peer reads it).
  void Write(const std::string& scene, const std::vector<float>& positions) {
    if (path_.empty()) return;
    const std::string file = (std::filesystem::path(path_) / (scene + ".f32")).string();
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
      std::printf("warning: cannot write %s; the Taichi peer skips %s\n", file.c_str(),
                  scene.c_str());
      return;
    }
    files_.push_back(file);
    const size_t written = std::fwrite(positions.data(), sizeof(float), positions.size(), out);
    if (std::fclose(out) != 0 || written != positions.size()) {
      std::printf("warning: %s is incomplete\n", file.c_str());
    }
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

/// With `adaptive` the world takes adaptive substeps under a ceiling of a whole frame, so that the
/// stability rule alone sets their length.
Figures Measure(ti::Runtime& runtime, const GridScene& grid_scene, const Options& options,
                PositionFiles* positions, bool adaptive = false) {
  const plumo::bench::Scene& scene = grid_scene.scene;
  const float substep_dt = adaptive ? kFrameDt : kSubstepDt;
  plumo::World world(runtime, true, plumo::bench::SceneConfig(substep_dt, false, grid_scene.grid));
  plumo::WorldAccess::UseReferenceSubstep(world, options.reference);
  world.SetDeterministicStepping(options.deterministic);
  world.SetAdaptiveSubsteps(adaptive);
  if (options.wide_from >= 0) plumo::WorldAccess::SetWideSubstepParticles(world, options.wide_from);
  plumo::bench::PlaceScene(world, scene);
  if (positions != nullptr) positions->Write(grid_scene.Key(), LivePositions(world));

  std::vector<double> frame_ms, host_ms, shares;
  uint64_t dispatches_before = 0;
  int64_t substeps = 0;
  for (int f = 0; f < options.warmup + options.frames; ++f) {
    if (f == options.warmup) dispatches_before = DispatchesSoFar(world);
    const Clock::time_point t0 = Clock::now();
    world.Step(kFrameDt);
    const Clock::time_point t1 = Clock::now();
    runtime.wait();
    const Clock::time_point t2 = Clock::now();
    if (f < options.warmup) continue;
    substeps += world.GetLastFrameSubsteps().count;
    host_ms.push_back(Ms(t0, t1));
    frame_ms.push_back(Ms(t0, t2));
    shares.push_back(host_ms.back() / frame_ms.back());
  }
  Figures r;
  r.name = scene.name;
  r.grid = grid_scene.grid;
  r.particles = plumo::WorldAccess::State(world).world_cur_n_particles;
  r.substeps = static_cast<double>(substeps) / options.frames;
  r.dispatches = static_cast<double>(DispatchesSoFar(world) - dispatches_before) /
                 std::max<double>(1.0, static_cast<double>(substeps));
  r.frame_ms = Median(frame_ms);
  r.host_ms = Median(host_ms);
  r.host_share = Median(shares);
  r.launch_us = r.host_ms * 1e3 / r.substeps;
  CheckParticles(world, r);
  if (options.snapshots) PrintSnapshotFigures(world, r);
  if (options.breakdown) {
    PrintRow(r);
    PrintKernelBreakdown(world);
  }
  return r;
}

/// `text` as one single-quoted shell word.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

/// Runs the Taichi program of the scenes selected by `only` on one grid size and reads its result
/// lines, keyed like `GridScene::Key`. With `positions_dir` it starts every scene from the
/// positions stored there.
std::map<std::string, Figures> RunPeer(const Options& options, const std::string& only, int grid,
                                       const std::string& positions_dir) {
  std::map<std::string, Figures> results;
  std::string command = ShellQuote(PLUMO_BENCH_PYTHON) + " " + ShellQuote(PLUMO_BENCH_PEER_SCRIPT) +
                        " --machine --frames " + std::to_string(options.frames) + " --warmup " +
                        std::to_string(options.warmup) + " --n-grid " + std::to_string(grid);
  if (!only.empty()) command += " --only " + ShellQuote(only);
  if (!positions_dir.empty()) command += " --positions-dir " + ShellQuote(positions_dir);
  if (options.breakdown) command += " --breakdown";
  command += " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return results;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    char name[64];
    Figures r;
    if (std::sscanf(line, "RESULT %63s %d %lf %lf %lf %lf %lf %lf %lf", name, &r.particles,
                    &r.substeps, &r.frame_ms, &r.host_ms, &r.host_share, &r.launch_us, &r.inside,
                    &r.mean_y) == 9) {
      r.name = name;
      r.grid = grid;
      r.dispatches = kPeerDispatchesPerSubstep;
      results[GridScene{{r.name}, grid}.Key()] = r;
    }
    double clear = 0, scatter = 0, update = 0, gather = 0;
    if (std::sscanf(line, "PASSES %63s %lf %lf %lf %lf", name, &clear, &scatter, &update,
                    &gather) == 5) {
      char text[160];
      std::snprintf(text, sizeof(text),
                    "  us/launch: clear %.0f scatter %.0f grid update %.0f gather+advect %.0f | "
                    "substep %.0f",
                    clear, scatter, update, gather, clear + scatter + update + gather);
      results[GridScene{{name}, grid}.Key()].breakdown = text;
    }
  }
  if (pclose(pipe) != 0) std::printf("warning: the Taichi peer did not finish cleanly\n");
  return results;
}

void PrintHeader() {
  std::printf("%-14s %5s %9s %8s %7s %9s %7s %8s %7s %10s %6s %7s %7s\n", "scene", "grid",
              "particles", "substeps", "fps", "ms/frame", "Mpss", "host ms", "host %", "launch us",
              "disp", "inside", "mean y");
}

void PrintRow(const Figures& r) {
  const double mpss = r.particles * static_cast<double>(r.substeps) / r.frame_ms / 1e3;
  std::printf("%-14s %5d %9d %8.1f %7.2f %9.1f %7.2f %8.2f %7.2f %10.1f %6.2f %6.1f%% %7.3f\n",
              r.name.c_str(), r.grid, r.particles, r.substeps, 1e3 / r.frame_ms, r.frame_ms, mpss,
              r.host_ms, 100 * r.host_share, r.launch_us, r.dispatches, 100 * r.inside, r.mean_y);
  std::fflush(stdout);
}

/// Fixed against adaptive substeps, scene by scene.
void PrintSubstepComparison(const std::vector<Figures>& fixed,
                            const std::vector<Figures>& adaptive) {
  std::printf(
      "\nfixed substeps of %g s against adaptive substeps (Courant number %g, no ceiling "
      "below the frame)\n",
      kSubstepDt, plumo::SubstepSettings{}.courant_number);
  std::printf("%-12s %5s %9s %10s %9s %10s %9s %8s %8s\n", "scene", "grid", "particles", "fixed ms",
              "substeps", "adapt ms", "substeps", "speedup", "inside");
  for (size_t i = 0; i < fixed.size() && i < adaptive.size(); ++i) {
    const Figures& f = fixed[i];
    const Figures& a = adaptive[i];
    std::printf("%-12s %5d %9d %10.1f %9.1f %10.1f %9.1f %7.2fx %4.0f/%3.0f%%\n", f.name.c_str(),
                f.grid, f.particles, f.frame_ms, f.substeps, a.frame_ms, a.substeps,
                f.frame_ms / a.frame_ms, 100 * f.inside, 100 * a.inside);
  }
  std::fflush(stdout);
}

/// Median and range of the speed ratios peer ms / plumo ms of one scene's alternating rounds.
struct Ratio {
  std::string key;
  double plumo_ms = 0, peer_ms = 0, median = 0, low = 0, high = 0;
  int rounds = 0;
};

/// Measures `scene` `options.alternate` times, plumo then the peer each round (the peer from the
/// same starting positions).
Ratio Alternate(ti::Runtime& runtime, const GridScene& scene, const Options& options,
                PositionFiles& positions) {
  std::vector<double> ours, theirs, ratios;
  for (int round = 0; round < options.alternate; ++round) {
    const Figures r = Measure(runtime, scene, options, &positions);
    const std::map<std::string, Figures> peer =
        RunPeer(options, scene.scene.name, scene.grid, positions.dir());
    const auto it = peer.find(scene.Key());
    if (it == peer.end()) continue;
    ours.push_back(r.frame_ms);
    theirs.push_back(it->second.frame_ms);
    ratios.push_back(it->second.frame_ms / r.frame_ms);
  }
  Ratio result;
  result.key = scene.Key();
  result.rounds = static_cast<int>(ratios.size());
  if (ratios.empty()) return result;
  result.plumo_ms = Median(ours);
  result.peer_ms = Median(theirs);
  result.median = Median(ratios);
  result.low = *std::min_element(ratios.begin(), ratios.end());
  result.high = *std::max_element(ratios.begin(), ratios.end());
  return result;
}

void PrintRatioHeader() {
  std::printf("%-18s %7s %12s %12s %14s %16s\n", "scene", "rounds", "plumo ms", "peer ms",
              "median speed", "spread (min-max)");
}

void PrintRatio(const Ratio& r) {
  std::printf("%-18s %7d %12.1f %12.1f %13.2fx %8.2f-%.2fx\n", r.key.c_str(), r.rounds, r.plumo_ms,
              r.peer_ms, r.median, r.low, r.high);
  std::fflush(stdout);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--frames" && has_value) {
      options.frames = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--warmup" && has_value) {
      options.warmup = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--only" && has_value) {
      options.only = argv[++i];
    } else if (arg == "--grid" && has_value) {
      options.grids = {std::max(16, std::atoi(argv[++i]))};
    } else if (arg == "--alternate" && has_value) {
      options.alternate = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--reference") {
      options.reference = true;
    } else if (arg == "--deterministic") {
      options.deterministic = true;
    } else if (arg == "--wide-from" && has_value) {
      options.wide_from = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--snapshots") {
      options.snapshots = true;
    } else if (arg == "--no-peer") {
      options.peer = false;
    } else if (arg == "--breakdown") {
      options.breakdown = true;
    } else {
      std::printf(
          "usage: plumo_bench [--frames N] [--warmup N] [--only SUBSTRING[,SUBSTRING...]] [--grid "
          "N] "
          "[--no-peer] [--breakdown] [--alternate ROUNDS] [--reference]\n"
          "Steps fluid, elastic and sand blocks of 8k, 32k and 90k particles and soft water of 8k "
          "and 32k (box bodies made with CreateBody) on 128x128 and 256x256 grids, with fixed and "
          "with adaptive substeps, then the same particles in bench/taichi_peer.py.\n"
          "  --frames N     measured frames per scene (default 5)\n"
          "  --warmup N     frames stepped before measuring (default 2)\n"
          "  --only LIST    scenes whose name contains one of the comma-separated parts\n"
          "  --grid N       only the N x N grid\n"
          "  --no-peer      skip the Taichi peer\n"
          "  --breakdown    device time of each per-substep kernel launched alone\n"
          "  --alternate R  R rounds per scene, plumo and the peer in turn: median speed ratio\n"
          "  --reference    every substep's passes in full, without the fast path\n"
          "  --deterministic  deterministic stepping on\n"
          "  --wide-from N  the wide substep kernels from N particles on (the world's default "
          "otherwise)\n");
      std::exit(arg == "--help" ? 0 : 2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::printf(
      "plumo_bench: dt 1/60 s, substep %g s, unit square, walls on; medians of %d frames "
      "after %d warm-up frames\n",
      kSubstepDt, options.frames, options.warmup);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    std::printf(
        "machine load average %.2f %.2f %.2f (other work on the machine slows the device)\n",
        load[0], load[1], load[2]);
  }
  std::printf(
      "Mpss = million particle-substeps per second; host = time inside Step() (launches "
      "and host work), frame = Step() + wait for the device; launch us = host time per "
      "substep; disp = compute dispatches per substep\n\n");
  ti::Runtime runtime(TI_ARCH_VULKAN);

  // One particle: the frame cost that does not depend on the particle count.
  std::vector<GridScene> scenes;
  for (int grid : options.grids) {
    std::vector<plumo::bench::Scene> list = {{"single-1", plumo::MaterialType::Fluid, 1}};
    for (const plumo::bench::Scene& scene : plumo::bench::StandardScenes()) list.push_back(scene);
    for (const plumo::bench::Scene& scene : list) {
      if (Selected(scene.name, options.only)) scenes.push_back({scene, grid});
    }
  }

  // Only filled when the peer runs; it needs the starting positions of every measured scene.
  std::unique_ptr<PositionFiles> positions;
  if (options.peer) {
    positions = std::make_unique<PositionFiles>();
    if (positions->dir().empty()) {
      std::printf("warning: no temporary directory; the Taichi peer uses its own lattice\n");
    }
  }

  if (options.alternate > 0 && options.peer) {
    std::printf(
        "alternating: %d rounds per scene, plumo then the peer; speed = peer ms / plumo ms\n",
        options.alternate);
    PrintRatioHeader();
    for (const GridScene& scene : scenes)
      PrintRatio(Alternate(runtime, scene, options, *positions));
    return 0;
  }

  // Fixed and adaptive substeps scene by scene, one right after the other.
  std::printf("plumo, fixed substeps of %g s\n", kSubstepDt);
  PrintHeader();
  std::vector<Figures> ours, adaptive;
  for (const GridScene& scene : scenes) {
    ours.push_back(Measure(runtime, scene, options, positions.get()));
    if (!options.breakdown) PrintRow(ours.back());
    adaptive.push_back(Measure(runtime, scene, options, nullptr, true));
    Figures row = adaptive.back();
    row.name += " ad";  // the same scene with adaptive substeps
    if (!options.breakdown) PrintRow(row);
  }
  PrintSubstepComparison(ours, adaptive);
  if (!options.peer) return 0;

  std::printf(
      "\nTaichi peer (bench/taichi_peer.py: fields, one substep kernel, default launch sizes, "
      "%s)\n",
      positions->dir().empty() ? "its own lattice" : "the same particles");
  PrintHeader();
  std::map<std::string, Figures> peer;
  for (int grid : options.grids) peer.merge(RunPeer(options, options.only, grid, positions->dir()));
  for (const Figures& r : ours) {
    const auto it = peer.find(GridScene{{r.name}, r.grid}.Key());
    if (it == peer.end()) continue;
    PrintRow(it->second);
    if (!it->second.breakdown.empty()) std::printf("%s\n", it->second.breakdown.c_str());
  }

  std::printf("\n%-18s %12s %12s %16s\n", "scene", "plumo ms", "peer ms", "speed plumo/peer");
  for (const Figures& r : ours) {
    const std::string key = GridScene{{r.name}, r.grid}.Key();
    const auto it = peer.find(key);
    if (it == peer.end()) continue;
    std::printf("%-18s %12.1f %12.1f %15.2fx\n", key.c_str(), r.frame_ms, it->second.frame_ms,
                it->second.frame_ms / r.frame_ms);
  }
  return 0;
}
