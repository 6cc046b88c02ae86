/*
 * Copies the world's particles into host vectors, calling ReadParticles once for the count and
 * again for the data.
 */
#include "particle_frame.hpp"

namespace demo {

void ParticleFrame::Read(const plumo::World& world) {
  const int32_t n = world.ReadParticles({}, 0);
  positions.resize(n);
  body_ids.resize(n);
  ids.resize(n);
  plumo::ParticleArrays arrays;
  arrays.positions = positions.data();
  arrays.body_ids = body_ids.data();
  arrays.ids = ids.data();
  world.ReadParticles(arrays, n);
}

}  // namespace demo
