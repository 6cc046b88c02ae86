#pragma once

// Checks of the caller's arrays and textures that the exports write into, and the checked copy.
#include <cstdint>

#include <taichi/cpp/taichi.hpp>

namespace plumo {

/// The device element type of a host scalar type the exports write.
template <typename T>
constexpr TiDataType ElementTypeOf();
template <>
constexpr TiDataType ElementTypeOf<float>() {
  return TI_DATA_TYPE_F32;
}
template <>
constexpr TiDataType ElementTypeOf<int32_t>() {
  return TI_DATA_TYPE_I32;
}
template <>
constexpr TiDataType ElementTypeOf<uint32_t>() {
  return TI_DATA_TYPE_U32;
}

/// Bytes an array can take: the smaller of its declared size and its memory's size.
uint64_t DestinationCapacity(const TiNdArray& descriptor, uint64_t memory_size);

/// True when the destination holds memory, has element type `type` and can take `bytes` bytes;
/// otherwise prints a warning naming `operation` and returns false.
bool AcceptsDestination(const char* operation, const TiNdArray& descriptor, uint64_t memory_size,
                        TiDataType type, uint64_t bytes);

/// True when the texture is a 2D r32f texture of at least width x height texels; otherwise prints
/// a warning naming `operation` and returns false.
bool AcceptsTexture(const char* operation, const TiTexture& texture, uint32_t width,
                    uint32_t height);

/// Waits for the device, then copies the first `bytes` bytes of `source` to the start of
/// `destination`, device to device, after checking the destination as above. Copies of zero bytes
/// do nothing. Arrays of another runtime are refused by the runtime wrapper (error -4).
template <typename S, typename T>
bool CopyToDestination(const char* operation, const ti::Runtime& runtime,
                       const ti::NdArray<S>& source, uint64_t bytes,
                       const ti::NdArray<T>& destination) {
  if (!AcceptsDestination(operation, destination.ndarray(), destination.memory().size(),
                          ElementTypeOf<T>(), bytes)) {
    return false;
  }
  if (bytes == 0 || bytes > source.memory().size()) return false;
  runtime.wait();
  source.memory().slice(0, bytes).copy_to(destination.memory().slice(0, bytes));
  return true;
}

/// Waits for the device once more: the copy above, and anything queued after it, is only queued
/// until then. The debug exports call it so that the caller's array holds the data on return.
inline void FinishCopy(const ti::Runtime& runtime) { runtime.wait(); }

}  // namespace plumo
