// The plumo demo: four materials poured over static obstacles and a moving paddle, stepped without
// a window and written as PNG frames, one overview picture and an animation (demo.gif).
//
//   plumo_demo [--frames N] [--out DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <plumo/plumo.hpp>

#include "canvas.hpp"
#include "debug_panel.hpp"
#include "demo_scene.hpp"
#include "gif_writer.hpp"
#include "world_picture.hpp"

namespace {

constexpr float kFrameTime = 1.0f / 60.0f;
constexpr int kFrameSize = 512;
// Three by two tiles of 384 pixels with the 768-pixel debug panel beside them make an overview of
// 1920 x 768.
constexpr int kOverviewColumns = 3, kOverviewRows = 2, kOverviewTile = 384;
// The debug panel sits right of the frame tiles, as tall as both rows.
constexpr int kDebugPanelSize = kOverviewRows * kOverviewTile;
// The animation: every second frame, shrunk, at the frame rate that plays it in real time.
constexpr int kGifSize = 200, kGifFrameStride = 2, kGifDelayCentiseconds = 3;

struct Options {
  int frames = 120;
  std::string out_dir = "out/demo";
};

// An option given last without its value falls through to the usage message, as an unknown one
// does.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      options.frames = std::atoi(argv[++i]);
    } else if (arg == "--out" && i + 1 < argc) {
      options.out_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--frames N] [--out DIR]\n", argv[0]);
      return false;
    }
  }
  // atoi gives 0 for text that is not a number, so "--frames abc" ends here as well.
  if (options.frames < 1) {
    std::fprintf(stderr, "--frames needs a positive number\n");
    return false;
  }
  return true;
}

// Zero padding keeps the files in frame order when sorted by name: frame 7 becomes frame_0007.png.
std::string FramePath(const std::string& dir, int frame) {
  char name[32];
  std::snprintf(name, sizeof(name), "frame_%04d.png", frame);
  return (std::filesystem::path(dir) / name).string();
}

/// Frames shown in the overview: evenly spread from the first to the last.
std::vector<int> OverviewFrames(int frames) {
  const int tiles = kOverviewColumns * kOverviewRows;
  std::vector<int> picks;
  // Integer division rounds down: 120 frames give 0, 23, 47, 71, 95 and 119. With fewer frames
  // than tiles, picks repeat: 3 frames give 0, 0, 0, 1, 1, 2.
  for (int t = 0; t < tiles; ++t) picks.push_back(frames <= 1 ? 0 : t * (frames - 1) / (tiles - 1));
  return picks;
}

/// A ring where the blast pushes, for a fifth of a second from its frame on.
void DrawBlast(demo::Canvas& canvas, const demo::Blast& blast, float time) {
  // The first test mirrors the one in DemoScene::BeforeStep, so the ring appears in the same frame
  // as the push.
  if (time + kFrameTime <= blast.time || time > blast.time + 0.2f) return;
  const plumo::Kinematics at(blast.center, 0.0f, glm::vec2(0.0f), 0.0f, plumo::Mobility::Static);
  canvas.Ring(demo::ShapeOutline(plumo::CircleShape(blast.radius), at), 2.0f, {255, 120, 40});
}

}  // namespace

// Exits with 2 for bad arguments and 1 when the world or an output fails.
int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  std::error_code error;
  // With an error_code the call reports failure instead of throwing; a directory that already
  // exists is no error.
  std::filesystem::create_directories(options.out_dir, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s: %s\n", options.out_dir.c_str(),
                 error.message().c_str());
    return 1;
  }

  // Declared before the world and the debug panel, which use it, so that it is destroyed after
  // them.
  ti::Runtime runtime(TI_ARCH_VULKAN);
  const plumo::WorldConfig config = demo::DemoScene::Config();
  plumo::World world(runtime, true, config);
  if (!world.IsUsable()) {
    std::fprintf(stderr, "the world could not be initialised on this device\n");
    return 1;
  }
  demo::DemoScene scene(world);
  demo::WorldPicture picture(world, scene.BodyMaterials());
  picture.SetWireframes(scene.Wireframes());

  // Frame and panel map the same world rectangle, so one position lands at the same relative place
  // in both; the overview and the GIF canvas are only pasted into.
  const glm::vec2 low = config.offset, high = config.offset + config.extent;
  demo::Canvas frame(kFrameSize, kFrameSize, low, high);
  demo::DebugPanel debug_panel(world, runtime);
  demo::Canvas panel(kDebugPanelSize, kDebugPanelSize, low, high);
  demo::Canvas overview(kOverviewColumns * kOverviewTile + kDebugPanelSize,
                        kOverviewRows * kOverviewTile, low, high);
  const std::vector<int> overview_frames = OverviewFrames(options.frames);
  const std::string gif_path = (std::filesystem::path(options.out_dir) / "demo.gif").string();
  demo::GifWriter gif(gif_path, kGifSize, kGifSize, kGifDelayCentiseconds);
  demo::Canvas gif_frame(kGifSize, kGifSize, low, high);
  size_t next_tile = 0;

  using Clock = std::chrono::steady_clock;
  double step_seconds = 0.0;
  const auto start = Clock::now();
  for (int f = 0; f < options.frames; ++f) {
    // Has to precede Step: the paddle velocity and the blast set here are meant for the frame
    // about to be simulated.
    scene.BeforeStep(f * kFrameTime, kFrameTime);
    // Only Step is inside this timing, so drawing and file writing do not count towards the
    // ms/frame figure.
    const auto before = Clock::now();
    world.Step(kFrameTime);
    step_seconds += std::chrono::duration<double>(Clock::now() - before).count();

    // Refreshed every frame because the fountain keeps adding bodies and dropping old ones.
    picture.SetBodyMaterials(scene.BodyMaterials());
    picture.Draw(frame);
    DrawBlast(frame, scene.GetBlast(), f * kFrameTime);
    const std::string path = FramePath(options.out_dir, f);
    if (!frame.SavePng(path)) {
      std::fprintf(stderr, "\ncannot write %s\n", path.c_str());
      return 1;
    }
    if (f % kGifFrameStride == 0) {
      gif_frame.Paste(frame, 0, 0, kGifSize, kGifSize);
      // The result is not checked here: a failed write stays recorded in the writer and surfaces
      // at gif.Close().
      gif.AddFrame(gif_frame);
    }
    // The picks never decrease, so one cursor is enough; a loop rather than an if, because one
    // frame can fill several tiles in a short run.
    while (next_tile < overview_frames.size() && overview_frames[next_tile] == f) {
      const int col = static_cast<int>(next_tile) % kOverviewColumns;
      const int row = static_cast<int>(next_tile) / kOverviewColumns;
      // Tile 4 is column 1, row 1 and lands at (384, 384); drawing it 2 pixels smaller leaves a
      // gap between neighbours.
      overview.Paste(frame, col * kOverviewTile, row * kOverviewTile, kOverviewTile - 2,
                     kOverviewTile - 2);
      ++next_tile;
    }
    // The carriage return rewrites the same console line, and the trailing spaces cover remains of
    // a longer one. Without a newline the text needs the explicit flush.
    std::printf("\rframe %d/%d  %zu particles  %.0f ms/frame  %s   ", f + 1, options.frames,
                world.GetParticlePositionHostBuffer().size(), 1000.0 * step_seconds / (f + 1),
                scene.DescribeSensor().c_str());
    std::fflush(stdout);
  }
  // Drawn once, after the loop, since the panel reads the world's present state and only the final
  // one is wanted.
  debug_panel.Draw(panel);  // the last frame as the debug exports see it
  overview.Paste(panel, kOverviewColumns * kOverviewTile, 0, kDebugPanelSize, kDebugPanelSize);
  const std::string overview_path =
      (std::filesystem::path(options.out_dir) / "overview.png").string();
  if (!overview.SavePng(overview_path)) {
    std::fprintf(stderr, "\ncannot write %s\n", overview_path.c_str());
    return 1;
  }
  // Closed by hand because the destructor would discard the result; on the earlier error returns
  // the destructor still ends the file.
  if (!gif.Close()) {
    std::fprintf(stderr, "\ncannot write %s\n", gif_path.c_str());
    return 1;
  }
  // Particles exactly on the border count as inside.
  size_t escaped = 0;
  for (const glm::vec2& p : world.GetParticlePositionHostBuffer())
    if (p.x < low.x || p.y < low.y || p.x > high.x || p.y > high.y) ++escaped;
  // Unlike step_seconds, this spans the whole loop and the final pictures.
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "\n%d frames, %zu particles, %.1f ms per frame simulated (%.1f s in all, with PNGs)\n",
      options.frames, world.GetParticlePositionHostBuffer().size(),
      1000.0 * step_seconds / options.frames, total);
  if (escaped > 0) std::printf("%zu particles ended outside the domain\n", escaped);
  std::printf("frames: %s/frame_XXXX.png  overview: %s  animation: %s\n", options.out_dir.c_str(),
              overview_path.c_str(), gif_path.c_str());
  return 0;
}
