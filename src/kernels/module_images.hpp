#pragma once

#include <cstddef>

namespace plumo::kernels {

/// The eight kernel modules carried inside the library.
enum class ModuleId {
  ShapeSampling,
  PrefixSum,
  Particle,
  Solver,
  Collider,
  Trigger,
  Constraint,
  Outline,
};

/// A compiled module image embedded in the library.
struct ModuleImage {
  const unsigned char* data;
  size_t size;
};

/// The embedded image of a module.
ModuleImage GetModuleImage(ModuleId id);

/// Name of a module, for messages.
const char* ModuleName(ModuleId id);

}  // namespace plumo::kernels
