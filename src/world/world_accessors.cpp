#include <cstdio>

#include "device/device_array.hpp"
#include "world/world_impl.hpp"

namespace plumo {

int32_t WorldImpl::GetCurrentParticleCount() {
  InitializeBodies();
  return world_cur_n_particles;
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
