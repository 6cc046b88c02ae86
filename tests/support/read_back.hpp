#pragma once

#include <algorithm>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "device/device_array.hpp"

namespace plumo::testing {

/// Every scalar of a device array, through a host-mapped array of the same shape.
template <typename T>
std::vector<T> ReadBack(const ti::Runtime& runtime, const ti::NdArray<T>& array) {
  ti::NdArray<T> staging = AllocateStagingLike(runtime, array);
  CopyArray(array, staging);
  runtime.wait();
  std::vector<T> host(array.scalar_count());
  ReadArray(staging, host);
  return host;
}

/// Overwrites every scalar of a device array with `value`.
/// Overwrites a device array with `host`, one value per scalar in row-major order; scalars past
/// the end of a shorter vector become zero. A longer vector writes nothing.
template <typename T>
void Write(const ti::Runtime& runtime, const ti::NdArray<T>& array, const std::vector<T>& host) {
  if (host.size() > array.scalar_count()) return;
  ti::NdArray<T> staging = AllocateStagingLike(runtime, array);
  std::vector<T> full(array.scalar_count(), T{});
  std::copy(host.begin(), host.end(), full.begin());
  WriteArray(full, staging);
  CopyArray(staging, array);
  runtime.wait();
}

/// Overwrites every scalar of a device array with `value`.
template <typename T>
void Fill(const ti::Runtime& runtime, const ti::NdArray<T>& array, T value) {
  Write(runtime, array, std::vector<T>(array.scalar_count(), value));
}

}  // namespace plumo::testing
