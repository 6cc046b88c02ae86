/*
 * Passes ImGui's finished draw lists to SDL as textured triangles. The constructor uploads the
 * font atlas once and gives ImGui the texture's pointer as its id; draw commands bring that id
 * back and `Render` casts it to a texture again. An ImGui context must exist before construction,
 * and the SDL renderer must outlive the object, whose destructor frees the texture.
 */
#include "imgui_sdl_renderer.hpp"

#include <imgui.h>

namespace samples {

ImGuiSdlRenderer::ImGuiSdlRenderer(SDL_Renderer* renderer) : renderer_(renderer) {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  font_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width,
                            height);
  if (font_ != nullptr) {
    // The pitch is in bytes, four per RGBA pixel: an atlas 512 pixels wide has rows of 2048.
    SDL_UpdateTexture(font_, nullptr, pixels, 4 * width);
    SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
  }
  io.Fonts->SetTexID(static_cast<ImTextureID>(font_));
}

ImGuiSdlRenderer::~ImGuiSdlRenderer() {
  if (font_ != nullptr) SDL_DestroyTexture(font_);
}

void ImGuiSdlRenderer::Render() {
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;
  SDL_Rect old_clip;
  // The loop overwrites the caller's clip, so it is kept here and put back at the end; SDL reports
  // an empty rectangle when clipping is off.
  SDL_RenderGetClipRect(renderer_, &old_clip);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) {
        cmd.UserCallback(list, &cmd);
        continue;
      }
      const ImVec2 origin = data->DisplayPos;
      // `ClipRect` holds two corners, SDL wants a corner and a size: (720, 0, 1120, 720) becomes x
      // 720, width 400.
      const SDL_Rect clip{static_cast<int>(cmd.ClipRect.x - origin.x),
                          static_cast<int>(cmd.ClipRect.y - origin.y),
                          static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x),
                          static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y)};
      if (clip.w <= 0 || clip.h <= 0) continue;
      SDL_RenderSetClipRect(renderer_, &clip);
      // ImGui's packed colour is R, G, B, A in memory order, as SDL_Color is.
      const ImDrawVert* first = vertices + cmd.VtxOffset;
      // Indices count from the command's own first vertex, so the vertex count shrinks by the same
      // offset.
      SDL_RenderGeometryRaw(
          renderer_, static_cast<SDL_Texture*>(cmd.GetTexID()), &first->pos.x, sizeof(ImDrawVert),
          reinterpret_cast<const SDL_Color*>(&first->col), sizeof(ImDrawVert), &first->uv.x,
          sizeof(ImDrawVert), list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
          list->IdxBuffer.Data + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
    }
  }
  SDL_RenderSetClipRect(renderer_, old_clip.w > 0 ? &old_clip : nullptr);
}

}  // namespace samples
