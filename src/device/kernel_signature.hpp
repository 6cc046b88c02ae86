#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <taichi/taichi.h>

#include "kernels/module_ids.hpp"

namespace plumo {

/// What a kernel parameter takes.
enum class ParameterKind : uint8_t { I32, F32, NdArray, Texture };

/// One parameter of a kernel, as its Python definition declares it.
struct ParameterSignature {
  const char* name;
  ParameterKind kind;
  TiDataType dtype;       ///< scalar type of the value or of the array's elements
  uint32_t ndim;          ///< array or texture dimensions; 0 for a scalar
  uint32_t element_dims;  ///< 0 scalar elements, 1 vectors, 2 matrices
  uint32_t element_shape[2];
};

/// A kernel's ordered parameter list; arguments are pushed in exactly this order.
struct KernelSignature {
  kernels::ModuleId module;
  const char* name;
  const ParameterSignature* parameters;
  uint32_t parameter_count;
  uint32_t dispatches;  ///< compute dispatches one launch runs (the kernel's top-level loops)
};

/// Every kernel signature of a module (generated from its KERNELS list).
std::pair<const KernelSignature*, size_t> ModuleSignatures(kernels::ModuleId id);

/// The signature of a module's kernel; null when the module has no kernel of that name.
const KernelSignature* FindKernelSignature(kernels::ModuleId module, std::string_view name);

/// Empty when `argument` fits `parameter`; otherwise what the parameter takes and what it got.
std::string ArgumentMismatch(const ParameterSignature& parameter, const TiArgument& argument);

}  // namespace plumo
