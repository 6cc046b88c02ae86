#pragma once

#include <cstddef>

#include <taichi/cpp/taichi.hpp>

#include "kernels/module_ids.hpp"
#include "device/kernel.hpp"

namespace plumo::kernels {

/// The kind of device the kernels run on; it decides how wide each parallel loop is launched.
enum class DeviceKind {
  Gpu,  ///< any device that is not a CPU
  Cpu,  ///< a CPU-type device (for example a software Vulkan driver)
};

/// The kind of the runtime's device.
DeviceKind DeviceKindOf(const ti::Runtime& runtime);

/// A compiled module image embedded in the library.
struct ModuleImage {
  const unsigned char* data;
  size_t size;
};

/// The embedded image of a module, built for that kind of device.
ModuleImage GetModuleImage(ModuleId id, DeviceKind device);

/// A module of the library's own images, in the variant for the runtime's device. While anyone
/// (a world, a helper, the runtime's `KernelModuleCache`) holds that module for the runtime, it
/// is shared; otherwise it is loaded anew.
KernelModule LoadEmbeddedModule(const ti::Runtime& runtime, ModuleId id);

}  // namespace plumo::kernels
