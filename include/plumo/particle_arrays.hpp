#pragma once

#include <cstdint>

#include <glm/glm.hpp>

namespace plumo {

/// The caller's arrays `World::ReadParticles` fills, one entry per particle slot; a null member is
/// left out. Each non-null member holds at least as many entries as the capacity given with it.
struct ParticleArrays {
  glm::vec2* positions = nullptr;   ///< world units
  glm::vec2* velocities = nullptr;  ///< world units per second
  int32_t* body_ids = nullptr;      ///< the id of the body owning the particle
  int32_t* tags = nullptr;
  int32_t* ids = nullptr;  ///< particle ids, which travel with their particles through compaction
};

}  // namespace plumo
