// The C functions of the kernel module cache.
#include <memory>
#include <new>

#include "plumo/kernel_module_cache.hpp"
#include "plumo/plumo.h"

struct PmKernelModuleCache_T {
  explicit PmKernelModuleCache_T(const ti::Runtime& runtime) : cache(runtime) {}
  plumo::KernelModuleCache cache;
};

PmKernelModuleCache pm_create_kernel_module_cache(TiArch arch, TiRuntime runtime) {
  if (runtime == TI_NULL_HANDLE) return nullptr;
  const ti::Runtime borrowed(arch, runtime, /*should_destroy=*/false);
  std::unique_ptr<PmKernelModuleCache_T> handle;
  try {
    handle = std::make_unique<PmKernelModuleCache_T>(borrowed);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // A second cache of one runtime holds nothing: the caller is told so by NULL and the warning.
  if (!handle->cache.IsActive()) return nullptr;
  return handle.release();
}

void pm_destroy_kernel_module_cache(PmKernelModuleCache cache) { delete cache; }
