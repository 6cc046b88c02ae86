#pragma once

#include <memory>
#include <vector>

#include <imgui.h>
#include <plumo/plumo.hpp>

#include "mouse_tools.hpp"
#include "scenes.hpp"

namespace samples {

/// What the panel and the keys ask of the app.
struct PanelState {
  bool paused = false;
  bool step_once = false;
  bool restart = false;
  int next_scene = -2;  ///< the scene to switch to; -2 for none
  bool show_particles = false;
  bool device_times = false;
  /// What the right button spawns.
  int spawn_type = static_cast<int>(plumo::MaterialType::Elastic);
  bool spawn_mesh = false;
  float spawn_radius = 0.04f;
  plumo::Material spawn_material = SampleMaterial(plumo::MaterialType::Elastic);
  /// The app's frame rate, window and all, smoothed over about half a second.
  float frames_per_second = 0.0f;

  /// Takes the wall time of one more frame into the frame rate.
  void Measure(float seconds);
};

/// Creates the body the panel describes at `at` (a mesh square when asked, else a disc) and adds
/// it to the scene's content.
void SpawnBody(plumo::World& world, SceneContent& content, const PanelState& panel, glm::vec2 at);

/// The panel in the rectangle at `origin` of `size`: scenes, run controls, the world's settings,
/// the spawned material, and the last frame's profile.
void DrawPanel(PanelState& panel, const std::vector<std::unique_ptr<Scene>>& scenes,
               int scene_index, plumo::World& world, SceneContent& content, MouseTools& mouse,
               ImVec2 origin, ImVec2 size);

}  // namespace samples
