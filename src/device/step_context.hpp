#pragma once

#include <cstdint>

#include <taichi/cpp/taichi.hpp>

#include "device/kernel_call.hpp"
#include "plumo/world_config.hpp"
#include "plumo/world_kernels.hpp"

namespace plumo {

/// What a subsystem's phase needs from above: the runtime and kernels it launches, the source of
/// the arguments it leaves out, the configuration, the live particle rows and the substep time the
/// frame takes. Made afresh for each call, so it never goes stale.
struct StepContext {
  ti::Runtime& runtime;
  WorldKernels& kernels;
  const ArgumentSource& arguments;
  const WorldConfig& config;
  int32_t live_particles;
  float substep_dt;
};

}  // namespace plumo
