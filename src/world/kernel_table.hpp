#pragma once

#include <vector>

#include "kernels/module_ids.hpp"
#include "plumo/world_kernels.hpp"
#include "world/world_state.hpp"
#include "device/kernel_signature.hpp"

namespace plumo {

/// One of the world's modules and the member that holds it.
struct WorldModule {
  kernels::ModuleId id;
  KernelModule WorldState::*slot;
};

/// Where the world finds one of its kernels, and the kernel's parameters.
struct KernelEntry {
  kernels::ModuleId module;
  const char* name;
  Kernel WorldKernels::*member;
  const KernelSignature* signature;
};

// Both tables are generated from the modules' kernel lists (tools/write_kernel_tables.py).

/// The modules the world loads, in loading order.
const std::vector<WorldModule>& WorldModules();

/// Every kernel of the world's modules, module by module.
const std::vector<KernelEntry>& WorldKernelTable();

}  // namespace plumo
