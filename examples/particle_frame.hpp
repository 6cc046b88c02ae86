#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <plumo/plumo.hpp>

namespace demo {

/// The particles the last step with world query on read back, in arrays of the program's own
/// (slot order). Kept across frames, they allocate nothing once they have grown.
struct ParticleFrame {
  std::vector<glm::vec2> positions;
  std::vector<int32_t> body_ids;
  std::vector<int32_t> ids;

  /// Reads this frame's particles: asks for their number, then fills the three arrays.
  void Read(const plumo::World& world);
};

}  // namespace demo
