// plumo's samples: a window with one scene per feature of the library, the mouse to drag, spawn
// and blast, a panel with the world's settings and the per-frame profile.
//
//   plumo_samples [--scene N] [--frames N --screenshot FILE.png] [--script drag|spawn|blast]
//                 [--expect-mouse] [--list] [--check]
//
// Keys: space pauses, S steps once while paused, R restarts the scene, N and B go to the next and
// the previous scene, P shows the particles. Mouse over the world: the left button drags material
// (a force field that carries it with the pointer), the right button spawns a body, the middle
// button (or shift and the left button) sets off a blast. With --frames the app runs that many
// frames, saves the window as a PNG and quits: that is how CI sees it, under a virtual display.
// --check runs the scene without a window for as many frames as its behaviour check needs and
// says whether it did what its description promises (exit status 4 when not).
#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <plumo/plumo.hpp>

#include "canvas.hpp"
#include "imgui_sdl_renderer.hpp"
#include "mouse_tools.hpp"
#include "sample_panel.hpp"
#include "scenes.hpp"
#include "world_picture.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr int kViewSize = 720;  // the world's square, left of the panel
constexpr int kPanelWidth = 400;
constexpr float kFrameTime = 1.0f / 60.0f;

struct Options {
  int scene = 0;
  int frames = 0;  // 0: run until the window closes
  std::string screenshot;
  std::string script;
  bool expect_mouse = false;
  bool list = false;
  bool check = false;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--scene" && has_value) {
      o.scene = std::atoi(argv[++i]);
    } else if (arg == "--frames" && has_value) {
      o.frames = std::atoi(argv[++i]);
    } else if (arg == "--screenshot" && has_value) {
      o.screenshot = argv[++i];
    } else if (arg == "--script" && has_value) {
      o.script = argv[++i];
    } else if (arg == "--expect-mouse") {
      o.expect_mouse = true;
    } else if (arg == "--list") {
      o.list = true;
    } else if (arg == "--check") {
      o.check = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--scene N] [--frames N --screenshot FILE.png] "
                   "[--script drag|spawn|blast] [--expect-mouse] [--list] [--check]\n",
                   argv[0]);
      return false;
    }
  }
  return true;
}

/// A running scene: its world and what it put in.
struct Running {
  std::unique_ptr<plumo::World> world;
  samples::SceneContent content;
  std::unique_ptr<demo::WorldPicture> picture;
  float time = 0.0f;
};

void Start(Running& run, ti::Runtime& runtime, samples::Scene& scene) {
  run.picture.reset();
  run.world.reset();  // the old world goes before the new one takes the device
  run.content = samples::SceneContent{};
  run.time = 0.0f;
  run.world = std::make_unique<plumo::World>(runtime, true, scene.Config());
  scene.Build(*run.world, run.content);
  run.picture = std::make_unique<demo::WorldPicture>(*run.world, run.content.Materials());
  run.picture->SetWireframes(run.content.wireframes);
}

void StepScene(Running& run, samples::Scene& scene) {
  scene.BeforeStep(*run.world, run.content, run.time, kFrameTime);
  run.world->Step(kFrameTime);
  run.time += kFrameTime;
}

// The scene's behaviour check, without a window: its frames, then its verdict.
int CheckScene(samples::Scene& scene) {
  if (scene.CheckFrames() <= 0) {
    std::printf("%s: no behaviour check\n", scene.Name());
    return 0;
  }
  ti::Runtime runtime(TI_ARCH_VULKAN);
  Running run;
  run.world = std::make_unique<plumo::World>(runtime, true, scene.Config());
  scene.Build(*run.world, run.content);
  for (int frame = 1; frame <= scene.CheckFrames(); ++frame) {
    StepScene(run, scene);
    scene.Watch(*run.world, run.content, frame);
  }
  const std::string verdict = scene.Verdict(*run.world, run.content);
  if (verdict.empty()) {
    std::printf("%s: does what it says (%d frames)\n", scene.Name(), scene.CheckFrames());
    return 0;
  }
  std::printf("%s: \"%s\"\n  does not hold after %d frames:\n%s\n", scene.Name(),
              scene.Description(), scene.CheckFrames(), verdict.c_str());
  return 4;
}

bool SaveScreenshot(SDL_Renderer* renderer, const std::string& path) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, pixels.data(), w * 3) != 0)
    return false;
  return stbi_write_png(path.c_str(), w, h, 3, pixels.data(), w * 3) != 0;
}

SDL_Renderer* CreateRenderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  return renderer != nullptr ? renderer : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  std::vector<std::unique_ptr<samples::Scene>> scenes = samples::MakeScenes();
  if (options.list) {
    for (size_t i = 0; i < scenes.size(); ++i) std::printf("%zu %s\n", i, scenes[i]->Name());
    return 0;
  }
  if (options.scene < 0 || options.scene >= static_cast<int>(scenes.size())) {
    std::fprintf(stderr, "no scene %d (--list shows them)\n", options.scene);
    return 2;
  }
  if (options.check) return CheckScene(*scenes[options.scene]);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("plumo samples", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       kViewSize + kPanelWidth, kViewSize, 0);
  SDL_Renderer* renderer = window != nullptr ? CreateRenderer(window) : nullptr;
  if (renderer == nullptr) {
    std::fprintf(stderr, "no window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Texture* view = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24,
                                        SDL_TEXTUREACCESS_STREAMING, kViewSize, kViewSize);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // no settings file
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  int status = 0;
  {
    samples::ImGuiSdlRenderer imgui_renderer(renderer);
    ti::Runtime runtime(TI_ARCH_VULKAN);
    // Scenes come and go on one runtime: the cache keeps one copy of the kernels for all.
    auto cache = std::make_unique<plumo::KernelModuleCache>(runtime);
    int scene_index = options.scene;
    Running run;
    Start(run, runtime, *scenes[scene_index]);
    samples::MouseTools mouse;
    samples::PanelState panel;
    samples::MouseScript script(options.script, kViewSize);
    bool quit = false;
    int frame = 0;
    uint64_t last_frame_time = SDL_GetPerformanceCounter();
    while (!quit) {
      script.PushEvents(frame, *run.world);
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) quit = true;
        const bool over_panel = ImGui::GetIO().WantCaptureMouse;
        if (event.type == SDL_KEYDOWN && !ImGui::GetIO().WantCaptureKeyboard) {
          switch (event.key.keysym.sym) {
            case SDLK_SPACE: panel.paused = !panel.paused; break;
            case SDLK_s: panel.step_once = true; break;
            case SDLK_r: panel.restart = true; break;
            case SDLK_n: panel.next_scene = scene_index + 1; break;
            case SDLK_b: panel.next_scene = scene_index - 1; break;
            case SDLK_p: panel.show_particles = !panel.show_particles; break;
            case SDLK_ESCAPE: quit = true; break;
            default: break;
          }
        }
        if (!over_panel) mouse.Handle(event, *run.world, run.content, panel, kViewSize);
      }
      if (panel.next_scene >= 0 || panel.restart) {
        const int count = static_cast<int>(scenes.size());
        if (panel.next_scene >= -1 && !panel.restart)
          scene_index = (panel.next_scene + count) % count;
        panel.next_scene = -2;
        panel.restart = false;
        Start(run, runtime, *scenes[scene_index]);
      }
      if (!panel.paused || panel.step_once) {
        mouse.BeforeStep(*run.world, kFrameTime);
        StepScene(run, *scenes[scene_index]);
        script.AfterStep(frame, *run.world);
        panel.step_once = false;
      }

      const plumo::WorldConfig config = run.world->GetWorldConfig();
      demo::Canvas canvas(kViewSize, kViewSize, config.offset, config.offset + config.extent);
      run.picture->SetBodyMaterials(run.content.Materials());
      run.picture->SetWireframes(run.content.wireframes);  // spawned meshes too
      run.picture->SetShowParticles(panel.show_particles);
      run.picture->Draw(canvas);
      mouse.Draw(canvas);
      SDL_UpdateTexture(view, nullptr, canvas.Pixels().data(), kViewSize * 3);

      ImGui_ImplSDL2_NewFrame();
      ImGui::NewFrame();
      samples::DrawPanel(panel, scenes, scene_index, *run.world, run.content, mouse,
                         {static_cast<float>(kViewSize), 0.0f},
                         {static_cast<float>(kPanelWidth), static_cast<float>(kViewSize)});
      ImGui::Render();
      SDL_SetRenderDrawColor(renderer, 20, 22, 28, 255);
      SDL_RenderClear(renderer);
      const SDL_Rect view_rect{0, 0, kViewSize, kViewSize};
      SDL_RenderCopy(renderer, view, nullptr, &view_rect);
      imgui_renderer.Render();
      ++frame;
      if (options.frames > 0 && frame >= options.frames) {
        if (!options.screenshot.empty() && !SaveScreenshot(renderer, options.screenshot)) {
          std::fprintf(stderr, "cannot save %s: %s\n", options.screenshot.c_str(), SDL_GetError());
          status = 1;
        }
        quit = true;
      }
      SDL_RenderPresent(renderer);
      const uint64_t now = SDL_GetPerformanceCounter();
      panel.Measure(static_cast<float>(now - last_frame_time) /
                    static_cast<float>(SDL_GetPerformanceFrequency()));
      last_frame_time = now;
    }
    if (!script.Report(options.expect_mouse)) status = 3;
    if (options.frames > 0 && frame >= options.frames) {
      const std::string wrong = scenes[scene_index]->Misbehaviour(*run.world);
      if (!wrong.empty()) {
        std::fprintf(stderr, "%s: %s\n", scenes[scene_index]->Name(), wrong.c_str());
        status = 4;
      }
    }
    const plumo::WorldProfile p = run.world->GetProfile();
    std::printf("%s: %d frames, %d particles, %.1f ms per frame on the host (last frame)\n",
                scenes[scene_index]->Name(), frame, p.particle_count, p.frame.host_ms);
    run.picture.reset();
    run.world.reset();
    cache.reset();
  }
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyTexture(view);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status;
}
