/*
 * Decides whether a caller's array or texture can receive an export before anything is written to
 * it. CopyToDestination hands the array's descriptor and memory size to AcceptsDestination, which
 * measures the room with DestinationCapacity; AcceptsTexture makes the matching decision for
 * images. A refusal prints one warning and returns false, and the caller must then stop.
 */
#include "spatial/export_destination.hpp"

#include <algorithm>
#include <string>

#include "device/warning.hpp"

namespace plumo {

namespace {

const char* ElementTypeName(TiDataType type) {
  switch (type) {
    case TI_DATA_TYPE_F32: return "f32";
    case TI_DATA_TYPE_I32: return "i32";
    case TI_DATA_TYPE_U32: return "u32";
    default: return "another type";
  }
}

}  // namespace

uint64_t DestinationCapacity(const TiNdArray& descriptor, uint64_t memory_size) {
  // Starting from one makes an array without dimensions a single scalar, while any zero dimension
  // brings the capacity to zero.
  uint64_t scalars = 1;
  for (uint32_t i = 0; i < descriptor.shape.dim_count; ++i) scalars *= descriptor.shape.dims[i];
  for (uint32_t i = 0; i < descriptor.elem_shape.dim_count; ++i) {
    scalars *= descriptor.elem_shape.dims[i];
  }
  // Each scalar counts as four bytes, the size of f32, i32 and u32. A 10 x 3 array declares 120
  // bytes, but over a memory of 100 bytes it can take only 100.
  return std::min<uint64_t>(scalars * 4u, memory_size);
}

bool AcceptsDestination(const char* operation, const TiNdArray& descriptor, uint64_t memory_size,
                        TiDataType type, uint64_t bytes) {
  const bool holds_memory = descriptor.memory != TI_NULL_HANDLE;
  // The null handle is tested apart from the capacity, so an array without memory is refused even
  // when zero bytes are asked for.
  const uint64_t capacity = holds_memory ? DestinationCapacity(descriptor, memory_size) : 0;
  if (holds_memory && descriptor.elem_type == type && capacity >= bytes) return true;
  PrintWarning(std::string(operation) + " needs a destination array of type " +
               ElementTypeName(type) + " that holds at least " + std::to_string(bytes) +
               " bytes; it is " + (holds_memory ? ElementTypeName(descriptor.elem_type) : "empty") +
               " with " + std::to_string(capacity) + " bytes. Nothing was copied.");
  return false;
}

bool AcceptsTexture(const char* operation, const TiTexture& texture, uint32_t width,
                    uint32_t height) {
  // The extent is a minimum, so a larger texture passes; format and dimension must match exactly.
  if (texture.image != TI_NULL_HANDLE && texture.dimension == TI_IMAGE_DIMENSION_2D &&
      texture.format == TI_FORMAT_R32F && texture.extent.width >= width &&
      texture.extent.height >= height) {
    return true;
  }
  PrintWarning(
      std::string(operation) + " needs a 2D texture of format r32f with at " + "least " +
      std::to_string(width) + " x " + std::to_string(height) + " texels; it is " +
      std::to_string(texture.extent.width) + " x " + std::to_string(texture.extent.height) +
      (texture.image == TI_NULL_HANDLE ? " without an image" : "") +
      (texture.format != TI_FORMAT_R32F ? " of another format" : "") +
      (texture.dimension != TI_IMAGE_DIMENSION_2D ? " and not 2D" : "") + ". Nothing was painted.");
  return false;
}

}  // namespace plumo
