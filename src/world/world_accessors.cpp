#include <cstdio>

#include "device/device_array.hpp"
#include "device/warning.hpp"
#include "world/world_impl.hpp"

namespace plumo {

int32_t WorldImpl::GetCurrentParticleCount() {
  int32_t count = 0;
  {
    // The messages of the add pass reach the hook once the count is read: the hook may even
    // destroy this world.
    MessageHold hold;
    InitializeBodies();
    count = world_cur_n_particles;
  }
  return count;
}

int32_t WorldImpl::GetGpuParticleCount() { return ReadCount(runtime, particle_count); }

int32_t WorldImpl::GetGpuElementCount() { return ReadCount(runtime, element_count); }

void WorldImpl::Debug() {
  runtime.wait();
  CopyArray(particle_x, particle_x_host);
  runtime.wait();
  float x = 0.0f;
  particle_x_host.read(&x, 1);
  std::printf("%g\n", x);
  std::fflush(stdout);
}

}  // namespace plumo
