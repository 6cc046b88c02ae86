// The host mirrors of the particles, copied into the caller's memory.
#include <algorithm>
#include <cstring>
#include <vector>

#include "world/world_impl.hpp"

static_assert(sizeof(int) == sizeof(int32_t), "the id and tag mirrors are 32-bit");

namespace plumo {

namespace {

// Bytes rather than typed stores: the C interface hands in arrays of its own record types of the
// same layout.
template <typename T>
void CopyEntries(void* destination, const std::vector<T>& source, size_t n) {
  if (destination != nullptr && n > 0) std::memcpy(destination, source.data(), n * sizeof(T));
}

}  // namespace

int32_t WorldImpl::ReadParticles(const ParticleArrays& out, int32_t capacity) const {
  // The mirrors are refreshed together; the smallest keeps every copy inside its source.
  const size_t n = std::min({particle_position_host.size(), particle_velocity_host.size(),
                             particle_body_id_host.size(), particle_tag_host_buffer.size(),
                             particle_id_host_buffer.size()});
  if (n > static_cast<size_t>(std::max(capacity, 0))) return static_cast<int32_t>(n);
  CopyEntries(out.positions, particle_position_host, n);
  CopyEntries(out.velocities, particle_velocity_host, n);
  CopyEntries(out.body_ids, particle_body_id_host, n);
  CopyEntries(out.tags, particle_tag_host_buffer, n);
  CopyEntries(out.ids, particle_id_host_buffer, n);
  return static_cast<int32_t>(n);
}

}  // namespace plumo
