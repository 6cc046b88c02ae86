/*
 * Shares loaded kernel modules among all users of one Taichi runtime for as long as a cache object
 * for it exists. The cache enters its module table in a process-wide registry guarded by a mutex;
 * LoadEmbeddedModule looks there and lends out the stored module, or, without a cache, loads one
 * that the receiver owns. A cache therefore has to exist before the loads it should serve and to
 * outlive the modules it lends.
 */
#include "plumo/kernel_module_cache.hpp"

#include <map>
#include <mutex>
#include <unordered_map>

#include "kernels/module_images.hpp"
#include "world/warning.hpp"

namespace plumo {

struct KernelModuleCache::Modules {
  std::map<kernels::ModuleId, KernelModule> loaded;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<TiRuntime, KernelModuleCache::Modules*> caches;
};

Registry& CacheRegistry() {
  static Registry* registry = new Registry();  // outlives every static cache at exit
  return *registry;
}

KernelModule LoadOwnedModule(const ti::Runtime& runtime, kernels::ModuleId id) {
  const kernels::ModuleImage image = kernels::GetModuleImage(id, kernels::DeviceKindOf(runtime));
  return KernelModule(runtime, image.data, image.size, id);
}

}  // namespace

KernelModuleCache::KernelModuleCache(const ti::Runtime& runtime)
    : runtime_(runtime.runtime()), modules_(std::make_unique<Modules>()) {
  Registry& registry = CacheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // emplace leaves an existing entry alone, so the first cache for a runtime stays in service.
  if (!registry.caches.emplace(runtime_, modules_.get()).second) {
    PrintWarning("Warning: a kernel module cache already exists for this runtime; the new one is "
                 "not used.");
    // A null runtime makes the destructor return early; otherwise it would erase the entry that
    // belongs to the first cache.
    runtime_ = TI_NULL_HANDLE;
  }
}

KernelModuleCache::~KernelModuleCache() {
  if (runtime_ == TI_NULL_HANDLE) return;
  ti_wait(runtime_);  // queued launches may still use the modules
  Registry& registry = CacheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Once the entry is gone no later load can find the table, which is freed only after this body
  // ends.
  registry.caches.erase(runtime_);
}

namespace kernels {

// The lock is held across the load itself, so two threads asking for the same module of a cached
// runtime cannot both load it.
KernelModule LoadEmbeddedModule(const ti::Runtime& runtime, ModuleId id) {
  Registry& registry = CacheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto cache = registry.caches.find(runtime.runtime());
  if (cache == registry.caches.end()) return LoadOwnedModule(runtime, id);
  auto& loaded = cache->second->loaded;
  auto module = loaded.find(id);
  if (module == loaded.end()) module = loaded.emplace(id, LoadOwnedModule(runtime, id)).first;
  return module->second.Borrow();
}

}  // namespace kernels

}  // namespace plumo
