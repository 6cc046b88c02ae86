#pragma once

#include <string>

#include <SDL.h>
#include <plumo/plumo.hpp>

#include "canvas.hpp"
#include "scenes.hpp"

namespace samples {

struct PanelState;

/// The mass of a grid node inside material of density 1 at rest: what turns a force field's
/// momentum into a velocity change.
float NodeMass(const plumo::World& world);

/// The mouse over the world: the left button drags material with the pointer through a force
/// field that also holds it up against gravity, the right button spawns a body of the panel's
/// material, the middle button (or shift and the left one) sets off a blast.
class MouseTools {
 public:
  /// Takes one event of a pointer over the world's square of `view_size` pixels at the window's
  /// top-left corner.
  void Handle(const SDL_Event& event, plumo::World& world, SceneContent& content,
              const PanelState& panel, int view_size);
  /// Hands the world this frame's force field, if the mouse asks for one.
  void BeforeStep(plumo::World& world, float dt);
  /// Rings where the mouse acts.
  void Draw(demo::Canvas& canvas) const;

  float drag_radius = 0.07f;
  float blast_radius = 0.12f;
  float blast_speed = 4.0f;  ///< upward velocity a blast gives, in m/s

 private:
  glm::vec2 pointer_{0.0f}, last_{0.0f};
  bool dragging_ = false;
  bool blast_ = false;
  glm::vec2 blast_at_{0.0f};
  int blast_frames_ = 0;  // frames its ring stays drawn
};

/// Scripted mouse input for headless runs, given as SDL events so that it takes the same path as
/// a hand on the mouse, and a check that it did what it should:
///   drag   presses the left button in the water of the dam break and pulls upwards: the material
///          near the pointer must move up while the column around it falls;
///   spawn  right-clicks in free space: one more body, with particles under the pointer;
///   blast  middle-clicks at the foot of the column: the water there must fly up.
class MouseScript {
 public:
  MouseScript(std::string script, int view_size);
  void PushEvents(int frame, const plumo::World& world) const;
  void AfterStep(int frame, plumo::World& world);
  /// Prints what the script saw; false when `expect` and it did not work (or no script ran).
  bool Report(bool expect) const;

 private:
  void Push(Uint32 type, glm::vec2 world_point, const plumo::World& world, Uint8 button) const;
  glm::vec2 Pointer(int frame) const;

  std::string script_;
  int view_size_;
  bool measured_ = false;
  bool worked_ = false;
  std::string seen_;
  int bodies_before_ = 0;
};

}  // namespace samples
