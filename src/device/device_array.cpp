/*
 * Fetches one counter from the device once its queued work has finished.
 */
#include "device/device_array.hpp"

namespace plumo {

int32_t ReadCount(const ti::Runtime& runtime, const ti::NdArray<int32_t>& array) {
  runtime.wait();
  int32_t count = 0;
  array.read(&count, 1);
  return count;
}

}  // namespace plumo
