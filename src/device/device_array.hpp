#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "plumo/export.h"

namespace plumo {

/// The element type of a device array of T (i32 or f32).
template <typename T>
constexpr TiDataType ElementTypeOf() {
  static_assert(
      std::is_same_v<T, float> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>,
      "device arrays hold f32, i32 or u32 elements");
  if constexpr (std::is_same_v<T, float>) return TI_DATA_TYPE_F32;
  if constexpr (std::is_same_v<T, int32_t>) return TI_DATA_TYPE_I32;
  return TI_DATA_TYPE_U32;
}

/// Allocates a device array of `shape` rows of `elem_shape` scalars of T (i32 or f32). With
/// `host_access` the host can map it. Contents are undefined. A zero-sized array still gets a
/// minimal allocation, so that every array handed to a kernel holds memory; its shape stays empty.
template <typename T>
ti::NdArray<T> AllocateArray(const ti::Runtime& runtime, const std::vector<uint32_t>& shape,
                             const std::vector<uint32_t>& elem_shape = {},
                             bool host_access = false) {
  size_t scalars = 1;
  for (uint32_t n : shape) scalars *= n;
  for (uint32_t n : elem_shape) scalars *= n;
  if (scalars > 0) return runtime.allocate_ndarray<T>(shape, elem_shape, host_access);
  ti::Memory memory = runtime.allocate_memory(sizeof(T), host_access);
  TiNdArray descriptor{};
  descriptor.memory = memory.memory();
  descriptor.shape.dim_count = static_cast<uint32_t>(shape.size());
  for (size_t i = 0; i < shape.size(); ++i) descriptor.shape.dims[i] = shape[i];
  descriptor.elem_shape.dim_count = static_cast<uint32_t>(elem_shape.size());
  for (size_t i = 0; i < elem_shape.size(); ++i) descriptor.elem_shape.dims[i] = elem_shape[i];
  descriptor.elem_type = ElementTypeOf<T>();
  return ti::NdArray<T>(std::move(memory), descriptor);
}

/// A host-visible array of the same type, shape and element shape as `array`, for staging its
/// contents to or from the host. Contents are undefined.
template <typename T>
ti::NdArray<T> AllocateStagingLike(const ti::Runtime& runtime, const ti::NdArray<T>& array) {
  const TiNdArray& d = array.ndarray();
  return AllocateArray<T>(
      runtime, std::vector<uint32_t>(d.shape.dims, d.shape.dims + d.shape.dim_count),
      std::vector<uint32_t>(d.elem_shape.dims, d.elem_shape.dims + d.elem_shape.dim_count), true);
}

/// True when the array owns device memory.
template <typename T>
bool HoldsMemory(const ti::NdArray<T>& array) {
  return array.ndarray().memory != TI_NULL_HANDLE;
}

/// Reads the first host.size() scalars; more than the array holds records error -6 and copies
/// nothing. Callers wait for the device first.
template <typename T>
void ReadArray(const ti::NdArray<T>& array, std::vector<T>& host) {
  if (host.empty()) return;  // nothing to copy, and no buffer to copy into
  array.read(host);
}

/// Writes host into the start of the array, under the same bound.
template <typename T>
void WriteArray(const std::vector<T>& host, const ti::NdArray<T>& array) {
  if (host.empty()) return;
  array.write(host);
}

/// Queues a device copy of the whole array; arrays of different runtimes or sizes record error -4
/// and copy nothing.
template <typename T>
void CopyArray(const ti::NdArray<T>& source, const ti::NdArray<T>& destination) {
  source.copy_to(destination);
}

/// Sets every scalar of the array to 0 and waits for the device (the zeros are staged on the
/// host). An array without memory is left alone.
template <typename T>
void ZeroArray(const ti::Runtime& runtime, const ti::NdArray<T>& array) {
  if (!HoldsMemory(array) || array.scalar_count() == 0) return;
  ti::NdArray<T> zeros = AllocateStagingLike(runtime, array);
  WriteArray(std::vector<T>(zeros.scalar_count(), T{}), zeros);
  CopyArray(zeros, array);
  runtime.wait();  // the zeros go out of scope on return
}

/// Waits for the device and reads element 0 of a host-mapped i32 array (0 when it cannot be
/// mapped).
PLUMO_API int32_t ReadCount(const ti::Runtime& runtime, const ti::NdArray<int32_t>& array);

}  // namespace plumo
