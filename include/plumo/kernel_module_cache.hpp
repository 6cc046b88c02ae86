#pragma once

#include <memory>

#include <taichi/cpp/taichi.hpp>

#include "plumo/export.h"

namespace plumo {

/// Keeps one loaded copy of every kernel module for a runtime, shared by all worlds created on that
/// runtime while the cache exists.
///
/// The Taichi runtime keeps every kernel it has compiled until the runtime itself is destroyed, so
/// each world that loads its own modules adds its compiled kernels to the runtime's memory for
/// good (on a software Vulkan device, megabytes per world). A game that creates worlds again and
/// again on one runtime (level loads, restarts) should create one cache right after the runtime and
/// destroy it after its last world and before the runtime. Without a cache, each world owns its
/// modules.
class PLUMO_API KernelModuleCache {
 public:
  explicit KernelModuleCache(const ti::Runtime& runtime);
  ~KernelModuleCache();
  KernelModuleCache(const KernelModuleCache&) = delete;
  KernelModuleCache& operator=(const KernelModuleCache&) = delete;

  struct Modules;

 private:
  TiRuntime runtime_;
  std::unique_ptr<Modules> modules_;
};

}  // namespace plumo
