// A Vulkan layer that makes a descriptor pool refuse sets beyond the maxSets it was created with
// (VK_ERROR_OUT_OF_POOL_MEMORY), as GPU drivers do; Mesa's software driver never refuses and
// keeps every set until its pool is destroyed.
//
// Why it exists: the Taichi runtime never frees a descriptor set; it allocates one per task of
// every launch from a pool of 64 and relies on the pool running full to start a new one, the old
// pool (and its sets) going away once its last set is released. On the software driver the first
// pool never runs full, so every launch's sets stay for the runtime's life. Under this layer the
// device behaves as a GPU driver would, which lets the soak test tell a leak of the library from
// that driver behaviour. Enabled with VK_LAYER_PATH=<dir of the manifest> and
// VK_INSTANCE_LAYERS=VK_LAYER_PLUMO_descriptor_pool_limit; nothing else changes.
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Sits between the Vulkan loader and the next layer or driver, and counts the sets handed out by
// each descriptor pool. Creating an instance or device takes this layer's link off the loader's
// chain and records, under the dispatch key, how to reach the next element. Name lookups then
// return this layer's own functions for the pool calls and pass other names down. The pool
// functions call the next element first and update the count afterwards; only allocation looks at
// the count beforehand, so it can refuse without reaching the driver. The maps are shared by all
// threads and guarded by one mutex.
struct PoolUse {
  uint32_t max_sets = 0;
  uint32_t allocated = 0;
};

// Entry points of the next element in the chain for one device. CreateDevice fills them once; an
// override must call through these, since calling the public Vulkan function would lead back into
// this layer.
struct DeviceFunctions {
  PFN_vkGetDeviceProcAddr get_proc = nullptr;
  PFN_vkDestroyDevice destroy_device = nullptr;
  PFN_vkCreateDescriptorPool create_pool = nullptr;
  PFN_vkDestroyDescriptorPool destroy_pool = nullptr;
  PFN_vkResetDescriptorPool reset_pool = nullptr;
  PFN_vkAllocateDescriptorSets allocate_sets = nullptr;
  PFN_vkFreeDescriptorSets free_sets = nullptr;
};

// Dispatchable handles start with the loader's dispatch table pointer: the key of their parent.
void* Key(const void* dispatchable) { return *static_cast<void* const*>(dispatchable); }

// Guards the three maps below. It is not recursive, so a function that needs DeviceOf calls it
// before taking the lock itself, and no call down the chain is made while it is held.
std::mutex g_mutex;
std::unordered_map<void*, PFN_vkGetInstanceProcAddr> g_instances;
std::unordered_map<void*, DeviceFunctions> g_devices;
// Keyed by the handle itself: a descriptor pool is a non-dispatchable handle, so there is no
// dispatch table pointer in it for Key to read.
std::unordered_map<VkDescriptorPool, PoolUse> g_pools;

// Returns a copy, so the caller can use the pointers after the lock is released. An unknown device
// gets a fresh entry of null pointers, the case GetDeviceProcAddr tests for.
DeviceFunctions DeviceOf(VkDevice device) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_devices[Key(device)];
}

// Finds the loader's link structure in a pNext chain, or returns null if there is none. The
// constness is cast away because the callers must advance the link inside the loader's own
// structure.
template <typename Info, VkStructureType kType>
Info* LinkInfo(const void* next) {
  auto* info = static_cast<Info*>(const_cast<void*>(next));
  // The type alone is not enough: the loader uses the same sType for structures with another
  // function value, such as its data callback. The function field is read only once sType matches,
  // because other structures in the chain share no more than the leading sType and pNext.
  while (info && !(info->sType == kType && info->function == VK_LAYER_LINK_INFO)) {
    info = static_cast<Info*>(const_cast<void*>(info->pNext));
  }
  return info;
}

// Creates the instance through the next element and remembers that element's lookup function,
// which GetInstanceProcAddr later uses for names this layer does not handle.
VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator,
                                              VkInstance* instance) {
  auto* link = LinkInfo<VkLayerInstanceCreateInfo, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO>(
      info->pNext);
  if (!link) return VK_ERROR_INITIALIZATION_FAILED;
  PFN_vkGetInstanceProcAddr next_gipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  // Must happen before the call down. The next layer reads the same structure, and without this
  // step it would find this layer's link, whose next pointer is that layer itself.
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  auto create =
      reinterpret_cast<PFN_vkCreateInstance>(next_gipa(VK_NULL_HANDLE, "vkCreateInstance"));
  VkResult result = create(info, allocator, instance);
  if (result == VK_SUCCESS) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The key can be read only now, since the handle exists only after a successful create.
    g_instances[Key(*instance)] = next_gipa;
  }
  return result;
}

// Does for a device what CreateInstance does for an instance, and also resolves the functions the
// overrides forward to. A failed create returns early and leaves no entry in g_devices.
VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physical,
                                            const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks* allocator,
                                            VkDevice* device) {
  auto* link =
      LinkInfo<VkLayerDeviceCreateInfo, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO>(info->pNext);
  if (!link) return VK_ERROR_INITIALIZATION_FAILED;
  PFN_vkGetInstanceProcAddr next_gipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  PFN_vkGetDeviceProcAddr next_gdpa = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
  // Advanced after both next pointers have been copied out and before the create call, for the
  // same reason as in CreateInstance.
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  auto create = reinterpret_cast<PFN_vkCreateDevice>(next_gipa(VK_NULL_HANDLE, "vkCreateDevice"));
  VkResult result = create(physical, info, allocator, device);
  if (result != VK_SUCCESS) return result;
  DeviceFunctions f;
  f.get_proc = next_gdpa;
  // Asks the next element rather than the loader, so the pointers found start below this layer. It
  // needs the finished device, hence its place after the create call.
  auto get = [&](const char* name) { return next_gdpa(*device, name); };
  f.destroy_device = reinterpret_cast<PFN_vkDestroyDevice>(get("vkDestroyDevice"));
  f.create_pool = reinterpret_cast<PFN_vkCreateDescriptorPool>(get("vkCreateDescriptorPool"));
  f.destroy_pool = reinterpret_cast<PFN_vkDestroyDescriptorPool>(get("vkDestroyDescriptorPool"));
  f.reset_pool = reinterpret_cast<PFN_vkResetDescriptorPool>(get("vkResetDescriptorPool"));
  f.allocate_sets = reinterpret_cast<PFN_vkAllocateDescriptorSets>(get("vkAllocateDescriptorSets"));
  f.free_sets = reinterpret_cast<PFN_vkFreeDescriptorSets>(get("vkFreeDescriptorSets"));
  // Locked only once the table is complete, so other threads never see a half filled entry.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_devices[Key(*device)] = f;
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
  DeviceFunctions f = DeviceOf(device);
  f.destroy_device(device, allocator);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_devices.erase(Key(device));
}

// Starts the count for a new pool at zero, with the maxSets it was asked for as the limit. A pool
// the driver did not create is not recorded.
VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorPool(VkDevice device,
                                                    const VkDescriptorPoolCreateInfo* info,
                                                    const VkAllocationCallbacks* allocator,
                                                    VkDescriptorPool* pool) {
  VkResult result = DeviceOf(device).create_pool(device, info, allocator, pool);
  if (result == VK_SUCCESS) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pools[*pool] = PoolUse{info->maxSets, 0};
  }
  return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyDescriptorPool(VkDevice device, VkDescriptorPool pool,
                                                 const VkAllocationCallbacks* allocator) {
  DeviceOf(device).destroy_pool(device, pool, allocator);
  std::lock_guard<std::mutex> lock(g_mutex);
  // Drops the count so that a later pool given the same handle value does not inherit it. Erasing
  // a handle without an entry, such as a null one, does nothing.
  g_pools.erase(pool);
}

VKAPI_ATTR VkResult VKAPI_CALL ResetDescriptorPool(VkDevice device, VkDescriptorPool pool,
                                                   VkDescriptorPoolResetFlags flags) {
  VkResult result = DeviceOf(device).reset_pool(device, pool, flags);
  std::lock_guard<std::mutex> lock(g_mutex);
  // A reset returns all sets to the pool at once, so the count goes back to zero while max_sets
  // stays.
  g_pools[pool].allocated = 0;
  return result;
}

// Checks the limit, forwards the request, then counts the sets if the driver granted them. The
// lock is released in between; Vulkan already requires callers to synchronise their use of a
// single pool.
VKAPI_ATTR VkResult VKAPI_CALL AllocateDescriptorSets(VkDevice device,
                                                      const VkDescriptorSetAllocateInfo* info,
                                                      VkDescriptorSet* sets) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto pool = g_pools.find(info->descriptorPool);
    // A request is granted or refused as a whole. With max_sets 64 and 63 allocated, asking for 1
    // gives 64 and goes through, while asking for 2 gives 65 and is refused with the count still
    // at 63. A pool without an entry goes straight to the driver.
    if (pool != g_pools.end() &&
        pool->second.allocated + info->descriptorSetCount > pool->second.max_sets) {
      return VK_ERROR_OUT_OF_POOL_MEMORY;
    }
  }
  VkResult result = DeviceOf(device).allocate_sets(device, info, sets);
  // The driver may still fail for reasons of its own, and then no sets were handed out to count.
  if (result == VK_SUCCESS) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pools[info->descriptorPool].allocated += info->descriptorSetCount;
  }
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL FreeDescriptorSets(VkDevice device, VkDescriptorPool pool,
                                                  uint32_t count, const VkDescriptorSet* sets) {
  VkResult result = DeviceOf(device).free_sets(device, pool, count, sets);
  std::lock_guard<std::mutex> lock(g_mutex);
  PoolUse& use = g_pools[pool];
  // The count is unsigned, so the subtraction is clamped at zero rather than wrapping to a huge
  // value that would block further allocations. With 5 allocated, freeing 2 leaves 3.
  use.allocated = use.allocated > count ? use.allocated - count : 0;
  return result;
}

// Maps a Vulkan name to this layer's override, or null when the call should go down the chain.
// Both lookup functions use it, so they agree on what is intercepted.
PFN_vkVoidFunction DeviceFunction(const char* name) {
  struct Entry {
    const char* name;
    PFN_vkVoidFunction function;
  };
  static const Entry kEntries[] = {
      {"vkDestroyDevice", reinterpret_cast<PFN_vkVoidFunction>(DestroyDevice)},
      {"vkCreateDescriptorPool", reinterpret_cast<PFN_vkVoidFunction>(CreateDescriptorPool)},
      {"vkDestroyDescriptorPool", reinterpret_cast<PFN_vkVoidFunction>(DestroyDescriptorPool)},
      {"vkResetDescriptorPool", reinterpret_cast<PFN_vkVoidFunction>(ResetDescriptorPool)},
      {"vkAllocateDescriptorSets", reinterpret_cast<PFN_vkVoidFunction>(AllocateDescriptorSets)},
      {"vkFreeDescriptorSets", reinterpret_cast<PFN_vkVoidFunction>(FreeDescriptorSets)},
  };
  for (const Entry& entry : kEntries) {
    if (std::strcmp(entry.name, name) == 0) return entry.function;
  }
  return nullptr;
}

// Declared ahead because GetInstanceProcAddr hands out its address before the definition appears.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name);

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance,
                                                             const char* name) {
  if (std::strcmp(name, "vkGetInstanceProcAddr") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(GetInstanceProcAddr);
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(GetDeviceProcAddr);
  if (std::strcmp(name, "vkCreateInstance") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(CreateInstance);
  if (std::strcmp(name, "vkCreateDevice") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(CreateDevice);
  // Device functions can also be fetched through the instance, so the overrides are returned here
  // too; otherwise a program that loads them this way would bypass the counting.
  if (PFN_vkVoidFunction own = DeviceFunction(name)) return own;
  // The names above are answered without an instance. Anything else needs one, because its
  // dispatch key selects the next element.
  if (instance == VK_NULL_HANDLE) return nullptr;
  PFN_vkGetInstanceProcAddr next;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An unrecorded instance yields a null pointer here, which turns into a null result below.
    next = g_instances[Key(instance)];
  }
  return next ? next(instance, name) : nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name) {
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(GetDeviceProcAddr);
  if (PFN_vkVoidFunction own = DeviceFunction(name)) return own;
  PFN_vkGetDeviceProcAddr next = DeviceOf(device).get_proc;
  return next ? next(device, name) : nullptr;
}

}  // namespace

// The loader looks these two up in the layer library by name.
extern "C" {

// The functions above have internal linkage from the unnamed namespace; these wrappers give them
// exported, unmangled names.
VK_LAYER_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance,
                                                                               const char* name) {
  return GetInstanceProcAddr(instance, name);
}

VK_LAYER_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetDeviceProcAddr(VkDevice device,
                                                                             const char* name) {
  return GetDeviceProcAddr(device, name);
}

}  // extern "C"
