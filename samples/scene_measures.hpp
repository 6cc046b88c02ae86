#pragma once

// What the scenes' behaviour checks measure in a world: the particles of each body, their box,
// the area of a mesh body, and a short way to say what failed.
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <plumo/plumo.hpp>

#include "particle_frame.hpp"
#include "world_picture.hpp"

namespace samples {

/// The box around some points (empty: low above high).
struct Bounds {
  glm::vec2 low{1e30f};
  glm::vec2 high{-1e30f};
  glm::vec2 Size() const { return high - low; }
};

/// The particles of the last step with world query on, by body.
class BodyParticles {
 public:
  explicit BodyParticles(const plumo::World& world);
  /// The positions of the body's particles, in the order of their ids.
  const std::vector<glm::vec2>& Of(int body_id) const;
  /// Every particle of the bodies of one material.
  std::vector<glm::vec2> OfMaterial(const std::unordered_map<int, plumo::MaterialType>& materials,
                                    plumo::MaterialType type) const;
  /// The area the mesh's triangles cover now (vertex v is the body's v-th particle by id).
  float MeshArea(const demo::Wireframe& mesh) const;
  /// False when some particle is not at a finite position.
  bool AllFinite() const;

 private:
  demo::ParticleFrame frame_;
  std::unordered_map<int, std::vector<glm::vec2>> by_body_;
};

Bounds BoundsOf(const std::vector<glm::vec2>& points);
glm::vec2 MeanOf(const std::vector<glm::vec2>& points);

/// Collects the promises a scene broke, one sentence each.
class Verdicts {
 public:
  /// Records `failure` unless `holds`; the numbers say what the scene did.
  void Expect(bool holds, const std::string& failure);
  std::string Text() const { return text_; }

 private:
  std::string text_;
};

/// A number for a verdict, to three significant digits.
std::string Num(double value);

}  // namespace samples
