#include "plumo/kernel_module_cache.hpp"

#include <map>
#include <mutex>
#include <unordered_map>

#include "device/module_images.hpp"
#include "device/warning.hpp"

namespace plumo {

struct KernelModuleCache::Modules {
  std::map<kernels::ModuleId, KernelModule> loaded;
};

namespace {

/// What the library knows of one runtime's modules: every module some world, helper or cache
/// still holds, and the runtime's cache if it has one.
struct RuntimeModules {
  std::map<kernels::ModuleId, KernelModule::Weak> in_use;
  KernelModuleCache::Modules* cache = nullptr;
};

// Keyed by runtime handle. A module is handed out only while someone holds it, and every holder
// lives inside its runtime's life (a world, its helpers, or a cache the caller destroys before the
// runtime), so a runtime destroyed later and a new one at the same address never meet a module of
// the old one.
struct Registry {
  std::mutex mutex;
  std::unordered_map<TiRuntime, RuntimeModules> runtimes;
};

Registry& ModuleRegistry() {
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
  if (runtime_ == TI_NULL_HANDLE) return;
  Registry& registry = ModuleRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  RuntimeModules& known = registry.runtimes[runtime_];
  if (known.cache != nullptr) {
    PrintWarning(
        "a kernel module cache already exists for this runtime; the new one is "
        "not used.");
    runtime_ = TI_NULL_HANDLE;
    return;
  }
  known.cache = modules_.get();
  // Modules the runtime's worlds hold now are kept as well.
  for (auto& [id, weak] : known.in_use) {
    KernelModule module = weak.Lock();
    if (module.IsLoaded()) modules_->loaded.emplace(id, std::move(module));
  }
}

KernelModuleCache::~KernelModuleCache() {
  if (runtime_ == TI_NULL_HANDLE) return;
  ti_wait(runtime_);  // queued launches may still use the modules
  Registry& registry = ModuleRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.runtimes[runtime_].cache = nullptr;
  // Worlds still alive keep their modules; the rest go with `modules_`.
}

namespace kernels {

KernelModule LoadEmbeddedModule(const ti::Runtime& runtime, ModuleId id) {
  Registry& registry = ModuleRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    KernelModule module = registry.runtimes[runtime.runtime()].in_use[id].Lock();
    if (module.IsLoaded()) return module;
  }
  // Loaded outside the lock: compiling a module takes long, and worlds on other runtimes (other
  // threads) need not wait. One runtime is used from one thread, so nobody loads this one
  // meanwhile.
  KernelModule module = LoadOwnedModule(runtime, id);
  if (!module.IsLoaded()) return module;
  std::lock_guard<std::mutex> lock(registry.mutex);
  RuntimeModules& known = registry.runtimes[runtime.runtime()];
  known.in_use[id] = KernelModule::Weak(module);
  if (known.cache != nullptr) known.cache->loaded.emplace(id, module.Share());
  return module;
}

}  // namespace kernels

}  // namespace plumo
