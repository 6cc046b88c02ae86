/*
 * Tells a software Vulkan device from a real one by asking the driver for its device type;
 * whatever cannot be determined counts as Gpu.
 */
#include "device/module_images.hpp"

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>
#include <taichi/taichi_vulkan.h>

namespace plumo::kernels {

DeviceKind DeviceKindOf(const ti::Runtime& runtime) {
  if (runtime.runtime() == nullptr || runtime.arch() != TI_ARCH_VULKAN) return DeviceKind::Gpu;
  TiVulkanRuntimeInteropInfo interop{};
  ti_export_vulkan_runtime(runtime, &interop);
  if (interop.get_instance_proc_addr == nullptr || interop.physical_device == VK_NULL_HANDLE) {
    return DeviceKind::Gpu;
  }
  // VK_NO_PROTOTYPES leaves no function to link against, so the entry point is looked up through
  // the runtime's own instance.
  auto get_properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
      interop.get_instance_proc_addr(interop.instance, "vkGetPhysicalDeviceProperties"));
  if (get_properties == nullptr) return DeviceKind::Gpu;
  VkPhysicalDeviceProperties properties{};
  get_properties(interop.physical_device, &properties);
  // Integrated, virtual and other types also count as Gpu.
  return properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? DeviceKind::Cpu : DeviceKind::Gpu;
}

}  // namespace plumo::kernels
