#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <plumo/plumo.hpp>

#include "world_picture.hpp"

namespace samples {

/// What a scene put into its world, for drawing and for the panel: its bodies (and those its
/// emitters made), its mesh bodies' triangles.
struct SceneContent {
  std::vector<std::shared_ptr<plumo::Body>> bodies;
  std::vector<plumo::BodyEmitterHandle> emitters;
  std::vector<demo::Wireframe> wireframes;

  /// Material of every body by id, the emitters' live bodies included.
  std::unordered_map<int, plumo::MaterialType> Materials() const;
};

/// One feature of the library on its own: the world it needs, what it puts in, and what it does
/// every frame.
class Scene {
 public:
  virtual ~Scene() = default;
  virtual const char* Name() const = 0;
  /// One line for the panel.
  virtual const char* Description() const = 0;
  /// The world's settings; the samples' defaults unless the scene needs others.
  virtual plumo::WorldConfig Config() const;
  virtual void Build(plumo::World& world, SceneContent& content) = 0;
  /// Called before every step with the scene's time.
  virtual void BeforeStep(plumo::World& /*world*/, SceneContent& /*content*/, float /*time*/,
                          float /*dt*/) {}
  /// What the scene does wrong after it ran a while, empty when it behaves (the app's runs with
  /// --frames report it and fail).
  virtual std::string Misbehaviour(const plumo::World& /*world*/) const { return {}; }

  // ---- The behaviour check: does the scene do what its description says? ----
  /// Frames the check runs the scene for; 0 for a scene without a check.
  virtual int CheckFrames() const { return 0; }
  /// Called after every frame of the check with the frame's number (from 1).
  virtual void Watch(plumo::World& /*world*/, const SceneContent& /*content*/, int /*frame*/) {}
  /// After the last frame: empty when the scene did what it says, else what it did not.
  virtual std::string Verdict(plumo::World& /*world*/, const SceneContent& /*content*/) {
    return "";
  }
};

/// Every scene, in the order the app shows them.
std::vector<std::unique_ptr<Scene>> MakeScenes();

/// Materials the samples use: their values for water, jelly, snow, sand and rubber.
plumo::Material SampleMaterial(plumo::MaterialType type);

/// A dynamic pose at `center` with `velocity`.
plumo::Kinematics At(glm::vec2 center, glm::vec2 velocity = {0.0f, 0.0f}, float rotation = 0.0f);

/// A square mesh body of `n` x `n` vertices, two triangles per cell, and its wireframe.
std::shared_ptr<plumo::Body> AddMeshSquare(plumo::World& world, SceneContent& content,
                                           glm::vec2 center, float side, int n, float rotation);

}  // namespace samples
