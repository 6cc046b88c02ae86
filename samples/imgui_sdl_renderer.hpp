#pragma once

#include <SDL.h>

namespace samples {

/// Draws Dear ImGui's frames through an SDL renderer (any of its back ends, the software one
/// included, so the app also runs on a virtual display): the font atlas as one texture, every
/// draw command as clipped indexed triangles.
class ImGuiSdlRenderer {
 public:
  explicit ImGuiSdlRenderer(SDL_Renderer* renderer);
  ~ImGuiSdlRenderer();
  ImGuiSdlRenderer(const ImGuiSdlRenderer&) = delete;
  ImGuiSdlRenderer& operator=(const ImGuiSdlRenderer&) = delete;

  /// Renders ImGui's current draw data (after `ImGui::Render`).
  void Render();

 private:
  SDL_Renderer* renderer_;
  SDL_Texture* font_ = nullptr;
};

}  // namespace samples
