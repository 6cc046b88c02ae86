#pragma once

#include <memory>

#include <taichi/cpp/taichi.hpp>

#include "plumo/export.h"

namespace plumo {

/// Keeps one loaded copy of every kernel module for a runtime, for all worlds created on that
/// runtime while the cache exists.
///
/// Worlds alive at the same time on one runtime share their modules anyway. But the Taichi runtime
/// keeps every kernel it has compiled until the runtime itself is destroyed, even after its module
/// is destroyed: a world that loads the modules again, because no other world held them when it
/// was created, adds their compiled kernels (about 18 MiB on a software Vulkan device) to the
/// runtime's memory for good. A game that creates worlds one after another on one runtime (level
/// loads, restarts) should create one cache right after the runtime and destroy it before the
/// runtime. Worlds may outlive the cache: they keep the modules they use.
class PLUMO_API KernelModuleCache {
 public:
  explicit KernelModuleCache(const ti::Runtime& runtime);
  ~KernelModuleCache();
  KernelModuleCache(const KernelModuleCache&) = delete;
  KernelModuleCache& operator=(const KernelModuleCache&) = delete;

  /// False for a cache of no runtime, or of a runtime that already had one (the first keeps the
  /// modules; this one holds nothing).
  bool IsActive() const { return runtime_ != TI_NULL_HANDLE; }

  struct Modules;

 private:
  TiRuntime runtime_;
  std::unique_ptr<Modules> modules_;
};

}  // namespace plumo
