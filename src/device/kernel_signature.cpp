/*
 * Compares arguments with the parameters a kernel declares and words the differences.
 * ArgumentMismatch asks Fits for the verdict and builds the descriptions only on failure, so a
 * matching push formats no text. Both sides of an array mismatch go through ArrayDescription,
 * which makes them directly comparable in the message.
 */
#include "device/kernel_signature.hpp"

namespace plumo {

namespace {

const char* TypeName(TiDataType dtype) {
  switch (dtype) {
    case TI_DATA_TYPE_I32: return "i32";
    case TI_DATA_TYPE_F32: return "f32";
    default: return "other";
  }
}

// Two dimensions of 2 and 3 give "[2, 3]"; a count of zero, as for scalar elements, gives "[]".
std::string Shape(uint32_t count, const uint32_t* dims) {
  std::string text = "[";
  for (uint32_t i = 0; i < count; ++i) text += (i ? ", " : "") + std::to_string(dims[i]);
  return text + "]";
}

std::string ArrayDescription(TiDataType dtype, uint32_t ndim, uint32_t element_dims,
                             const uint32_t* element_shape) {
  return std::string("an ") + TypeName(dtype) + " array of " + std::to_string(ndim) +
         " dimensions with elements " + Shape(element_dims, element_shape);
}

std::string Expected(const ParameterSignature& p) {
  switch (p.kind) {
    case ParameterKind::I32: return "an i32";
    case ParameterKind::F32: return "an f32";
    case ParameterKind::NdArray:
      return ArrayDescription(p.dtype, p.ndim, p.element_dims, p.element_shape);
    case ParameterKind::Texture: return "a texture";
  }
  return "?";
}

std::string Got(const TiArgument& a) {
  switch (a.type) {
    case TI_ARGUMENT_TYPE_I32: return "an i32";
    case TI_ARGUMENT_TYPE_F32: return "an f32";
    case TI_ARGUMENT_TYPE_NDARRAY: {
      const TiNdArray& d = a.value.ndarray;
      return ArrayDescription(d.elem_type, d.shape.dim_count, d.elem_shape.dim_count,
                              d.elem_shape.dims);
    }
    case TI_ARGUMENT_TYPE_TEXTURE: return "a texture";
    default: return "an argument of another type";
  }
}

// Compares the number of dimensions but not their extents, so views cut to fewer rows still fit.
// Element shapes must agree exactly, and their counts are compared first so that the loop reads
// only entries both sides have.
bool ArrayFits(const ParameterSignature& p, const TiNdArray& d) {
  if (d.elem_type != p.dtype || d.shape.dim_count != p.ndim ||
      d.elem_shape.dim_count != p.element_dims) {
    return false;
  }
  for (uint32_t i = 0; i < p.element_dims; ++i) {
    if (d.elem_shape.dims[i] != p.element_shape[i]) return false;
  }
  return true;
}

// Kinds must match exactly with no conversion: an i32 given for an f32 parameter is refused.
bool Fits(const ParameterSignature& p, const TiArgument& a) {
  switch (p.kind) {
    case ParameterKind::I32: return a.type == TI_ARGUMENT_TYPE_I32;
    case ParameterKind::F32: return a.type == TI_ARGUMENT_TYPE_F32;
    case ParameterKind::NdArray:
      return a.type == TI_ARGUMENT_TYPE_NDARRAY && ArrayFits(p, a.value.ndarray);
    case ParameterKind::Texture: return a.type == TI_ARGUMENT_TYPE_TEXTURE;
  }
  return false;
}

}  // namespace

// Returns a pointer into the module's table, which Kernel keeps, so the table must outlive the
// kernels. Null means the name is not listed.
const KernelSignature* FindKernelSignature(kernels::ModuleId module, std::string_view name) {
  const auto [kernels, count] = ModuleSignatures(module);
  for (size_t i = 0; i < count; ++i) {
    if (name == kernels[i].name) return &kernels[i];
  }
  return nullptr;
}

// The text continues a sentence begun by Kernel::Push, as in "argument 2 (name) takes an f32, got
// an i32".
std::string ArgumentMismatch(const ParameterSignature& parameter, const TiArgument& argument) {
  if (Fits(parameter, argument)) return {};
  return "takes " + Expected(parameter) + ", got " + Got(argument);
}

}  // namespace plumo
