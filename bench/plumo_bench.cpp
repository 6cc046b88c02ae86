// Frame-rate benchmark of the solver: standard scenes stepped at 1/60 s with 1e-4 s substeps, next
// to the same scenes written as a plain Taichi program (bench/taichi_peer.py) on the same device.
// The scenes are box bodies made with World::CreateBody; the peer simulates the very same
// particles: their positions after sampling go to it as one float32 file per scene in a temporary
// directory (removed at the end).
//
// Usage: plumo_bench [--frames N] [--warmup N] [--only SUBSTRING[,SUBSTRING...]] [--no-peer]
//                    [--breakdown]
// --only keeps the scenes whose name contains one of the parts; --no-peer skips the Taichi
// program; --breakdown adds, per scene, the device time of each per-substep kernel on its own.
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

#include "plumo/device_array.hpp"
#include "plumo/world.hpp"
#include "bench_timing.hpp"
#include "scene_setup.hpp"

namespace {

using namespace plumo::bench;

struct Options {
  int frames = 5;
  int warmup = 2;
  std::string only;
  bool peer = true;
  bool breakdown = false;
};

/// Medians over the measured frames of one scene.
struct Figures {
  std::string name;
  int particles = 0;
  int substeps = 0;
  double frame_ms = 0;    // Step() plus the wait for the device
  double host_ms = 0;     // Step() alone: launches and the host work of the frame
  double host_share = 0;  // median of host / frame
  double launch_us = 0;   // host time per substep
  double inside = 0;      // fraction of particles finite and inside the domain afterwards
  double mean_y = 0;      // mean height of those particles afterwards (same physics as the peer?)
};

/// The live particle positions, x and y per particle, through the host staging copy (waits for
/// the device).
std::vector<float> ReadPositions(plumo::World& world) {
  const int n = world.world_cur_n_particles;
  if (n <= 0) return {};
  plumo::CopyArray(world.particle_x, world.particle_x_host);
  world.Runtime().wait();
  std::vector<float> x(2 * static_cast<size_t>(n));
  plumo::ReadArray(world.particle_x_host, x);
  return x;
}

/// Fills `inside` and `mean_y` from the particle positions (waits for the device).
void CheckParticles(plumo::World& world, Figures& r) {
  const std::vector<float> x = ReadPositions(world);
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

/// Device time of each per-substep kernel: each one launched alone many times, then one wait.
/// Runs after the measured frames (it disturbs the scene's state).
void PrintKernelBreakdown(plumo::World& world) {
  constexpr int kLaunches = 100;
  plumo::WorldKernels& k = world.kernels;
  const std::pair<const char*, plumo::Kernel*> kernels[] = {
      {"clean_buffers", &k.clean_buffers}, {"p2g", &k.p2g}, {"g2p", &k.g2p},
      {"advection", &k.advection}, {"collision_handling", &k.collision_handling}};
  world.FillSubstepArguments();
  world.Runtime().wait();
  std::printf("             us/launch:");
  double total = 0;
  for (const auto& [name, kernel] : kernels) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kLaunches; ++i) kernel->Launch();
    world.Runtime().wait();
    const double us = Ms(t0, Clock::now()) * 1e3 / kLaunches;
    total += us;
    std::printf(" %s %.0f", name, us);
  }
  std::printf(" | sum %.0f\n", total);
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
      std::printf("warning: cannot write %s; the Taichi peer skips %s\n", file.c_str(), scene.c_str());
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

Figures Measure(ti::Runtime& runtime, const plumo::bench::Scene& scene, const Options& options,
                PositionFiles* positions) {
  plumo::World world(runtime, true, plumo::bench::SceneConfig(kSubstepDt, false));
  plumo::bench::PlaceScene(world, scene);
  if (positions != nullptr) positions->Write(scene.name, ReadPositions(world));

  std::vector<double> frame_ms, host_ms, shares;
  for (int f = 0; f < options.warmup + options.frames; ++f) {
    const Clock::time_point t0 = Clock::now();
    world.Step(kFrameDt);
    const Clock::time_point t1 = Clock::now();
    runtime.wait();
    const Clock::time_point t2 = Clock::now();
    if (f < options.warmup) continue;
    host_ms.push_back(Ms(t0, t1));
    frame_ms.push_back(Ms(t0, t2));
    shares.push_back(host_ms.back() / frame_ms.back());
  }
  Figures r;
  r.name = scene.name;
  r.particles = world.world_cur_n_particles;
  r.substeps = static_cast<int>(kFrameDt / kSubstepDt);
  r.frame_ms = Median(frame_ms);
  r.host_ms = Median(host_ms);
  r.host_share = Median(shares);
  r.launch_us = r.host_ms * 1e3 / r.substeps;
  CheckParticles(world, r);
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

/// Runs the Taichi program of the same scenes and reads its result lines. With `positions_dir`
/// it starts every scene from the positions stored there.
std::map<std::string, Figures> RunPeer(const Options& options, const std::string& positions_dir) {
  std::map<std::string, Figures> results;
  std::string command = ShellQuote(PLUMO_BENCH_PYTHON) + " " + ShellQuote(PLUMO_BENCH_PEER_SCRIPT) +
                        " --machine --frames " + std::to_string(options.frames) + " --warmup " +
                        std::to_string(options.warmup);
  if (!options.only.empty()) command += " --only " + ShellQuote(options.only);
  if (!positions_dir.empty()) command += " --positions-dir " + ShellQuote(positions_dir);
  command += " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return results;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    char name[64];
    Figures r;
    if (std::sscanf(line, "RESULT %63s %d %d %lf %lf %lf %lf %lf %lf", name, &r.particles,
                    &r.substeps, &r.frame_ms, &r.host_ms, &r.host_share, &r.launch_us, &r.inside,
                    &r.mean_y) == 9) {
      r.name = name;
      results[r.name] = r;
    }
  }
  if (pclose(pipe) != 0) std::printf("warning: the Taichi peer did not finish cleanly\n");
  return results;
}

void PrintHeader() {
  std::printf("%-12s %9s %7s %9s %7s %8s %7s %10s %7s %7s\n", "scene", "particles", "fps",
              "ms/frame", "Mpss", "host ms", "host %", "launch us", "inside", "mean y");
}

void PrintRow(const Figures& r) {
  const double mpss = r.particles * static_cast<double>(r.substeps) / r.frame_ms / 1e3;
  std::printf("%-12s %9d %7.2f %9.1f %7.2f %8.2f %7.2f %10.1f %6.1f%% %7.3f\n", r.name.c_str(),
              r.particles, 1e3 / r.frame_ms, r.frame_ms, mpss, r.host_ms, 100 * r.host_share,
              r.launch_us, 100 * r.inside, r.mean_y);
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
    } else if (arg == "--no-peer") {
      options.peer = false;
    } else if (arg == "--breakdown") {
      options.breakdown = true;
    } else {
      std::printf(
          "usage: plumo_bench [--frames N] [--warmup N] [--only SUBSTRING[,SUBSTRING...]] [--no-peer] "
          "[--breakdown]\n"
          "Steps fluid, elastic and sand blocks of 8k, 32k and 90k particles (box bodies made with "
          "CreateBody) on a 128x128 grid, then the same particles in bench/taichi_peer.py.\n"
          "  --frames N     measured frames per scene (default 5)\n"
          "  --warmup N     frames stepped before measuring (default 2)\n"
          "  --only LIST    scenes whose name contains one of the comma-separated parts\n"
          "  --no-peer      skip the Taichi peer\n"
          "  --breakdown    device time of each per-substep kernel launched alone\n");
      std::exit(arg == "--help" ? 0 : 2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::printf("plumo_bench: dt 1/60 s, substep %g s, grid 128x128, walls on; medians of %d frames "
              "after %d warm-up frames\n",
              kSubstepDt, options.frames, options.warmup);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    std::printf("machine load average %.2f %.2f %.2f (other work on the machine slows the device)\n",
                load[0], load[1], load[2]);
  }
  std::printf("Mpss = million particle-substeps per second; host = time inside Step() (launches "
              "and host work), frame = Step() + wait for the device; launch us = host time per "
              "substep\n\n");
  ti::Runtime runtime(TI_ARCH_VULKAN);

  // Only filled when the peer runs; it needs the starting positions of every measured scene.
  std::unique_ptr<PositionFiles> positions;
  if (options.peer) {
    positions = std::make_unique<PositionFiles>();
    if (positions->dir().empty()) {
      std::printf("warning: no temporary directory; the Taichi peer uses its own lattice\n");
    }
  }

  std::printf("plumo\n");
  PrintHeader();
  std::vector<Figures> ours;
  // One particle: the frame cost that does not depend on the particle count.
  std::vector<plumo::bench::Scene> scenes = {{"single-1", plumo::MaterialType::Fluid, 1}};
  for (const plumo::bench::Scene& scene : plumo::bench::StandardScenes()) scenes.push_back(scene);
  for (const plumo::bench::Scene& scene : scenes) {
    if (!Selected(scene.name, options.only)) continue;
    ours.push_back(Measure(runtime, scene, options, positions.get()));
    if (!options.breakdown) PrintRow(ours.back());
  }
  if (!options.peer) return 0;

  std::printf("\nTaichi peer (bench/taichi_peer.py: fields, one substep kernel, default launch sizes, "
              "%s)\n", positions->dir().empty() ? "its own lattice" : "the same particles");
  PrintHeader();
  const std::map<std::string, Figures> peer = RunPeer(options, positions->dir());
  for (const Figures& r : ours) {
    const auto it = peer.find(r.name);
    if (it != peer.end()) PrintRow(it->second);
  }

  std::printf("\n%-12s %12s %12s %16s\n", "scene", "plumo ms", "peer ms", "speed plumo/peer");
  for (const Figures& r : ours) {
    const auto it = peer.find(r.name);
    if (it == peer.end()) continue;
    std::printf("%-12s %12.1f %12.1f %15.2fx\n", r.name.c_str(), r.frame_ms, it->second.frame_ms,
                it->second.frame_ms / r.frame_ms);
  }
  return 0;
}
