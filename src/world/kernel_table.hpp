#pragma once

#include <vector>

#include "kernels/module_images.hpp"
#include "plumo/world_kernels.hpp"

namespace plumo {

/// Where the world finds one of its kernels.
struct KernelEntry {
  kernels::ModuleId module;
  const char* name;
  Kernel WorldKernels::*member;
};

/// The six modules the world loads, in loading order.
const std::vector<kernels::ModuleId>& WorldModules();

/// Every kernel the world looks up, module by module.
const std::vector<KernelEntry>& WorldKernelTable();

}  // namespace plumo
