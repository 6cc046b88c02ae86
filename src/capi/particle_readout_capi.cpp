// The C form of reading the particles' host mirrors into the caller's arrays.
#include <cstddef>
#include <type_traits>

#include <glm/glm.hpp>

#include "capi/world_handle.hpp"
#include "plumo/plumo.h"

// World::ReadParticles copies bytes, so the C records only need the layout of their C++ peers.
static_assert(sizeof(PmVec2) == sizeof(glm::vec2) && std::is_trivially_copyable_v<glm::vec2>,
              "PmVec2 and glm::vec2 layout");

int32_t pm_read_particles(PmWorld world, const PmParticleArrays* arrays, int32_t capacity) {
  if (world == nullptr || !world->world) return 0;
  plumo::ParticleArrays out;
  if (arrays != nullptr) {
    out.positions = reinterpret_cast<glm::vec2*>(arrays->positions);
    out.velocities = reinterpret_cast<glm::vec2*>(arrays->velocities);
    out.body_ids = arrays->body_ids;
    out.tags = arrays->tags;
    out.ids = arrays->ids;
  }
  return world->world->ReadParticles(out, capacity);
}
