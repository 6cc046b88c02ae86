#pragma once

#include <algorithm>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "plumo/device_array.hpp"

namespace plumo::testing {

/// Every scalar of a device array, through a host-mapped array of the same shape.
template <typename T>
std::vector<T> ReadBack(const ti::Runtime& runtime, const ti::NdArray<T>& array) {
  const TiNdArray& d = array.ndarray();
  std::vector<uint32_t> shape(d.shape.dims, d.shape.dims + d.shape.dim_count);
  std::vector<uint32_t> elem(d.elem_shape.dims, d.elem_shape.dims + d.elem_shape.dim_count);
  ti::NdArray<T> staging = AllocateArray<T>(runtime, shape, elem, true);
  CopyArray(array, staging);
  runtime.wait();
  std::vector<T> host(array.scalar_count());
  ReadArray(staging, host);
  return host;
}

/// Overwrites every scalar of a device array with `value`.
template <typename T>
void Fill(const ti::Runtime& runtime, const ti::NdArray<T>& array, T value) {
  const TiNdArray& d = array.ndarray();
  std::vector<uint32_t> shape(d.shape.dims, d.shape.dims + d.shape.dim_count);
  std::vector<uint32_t> elem(d.elem_shape.dims, d.elem_shape.dims + d.elem_shape.dim_count);
  ti::NdArray<T> staging = AllocateArray<T>(runtime, shape, elem, true);
  WriteArray(std::vector<T>(array.scalar_count(), value), staging);
  CopyArray(staging, array);
  runtime.wait();
}

/// Overwrites a device array with `host`, one value per scalar in row-major order; scalars past
/// the end of a shorter vector become zero. A longer vector writes nothing.
template <typename T>
void Write(const ti::Runtime& runtime, const ti::NdArray<T>& array, const std::vector<T>& host) {
  if (host.size() > array.scalar_count()) return;
  const TiNdArray& d = array.ndarray();
  std::vector<uint32_t> shape(d.shape.dims, d.shape.dims + d.shape.dim_count);
  std::vector<uint32_t> elem(d.elem_shape.dims, d.elem_shape.dims + d.elem_shape.dim_count);
  ti::NdArray<T> staging = AllocateArray<T>(runtime, shape, elem, true);
  std::vector<T> full(array.scalar_count(), T{});
  std::copy(host.begin(), host.end(), full.begin());
  WriteArray(full, staging);
  CopyArray(staging, array);
  runtime.wait();
}

}  // namespace plumo::testing
