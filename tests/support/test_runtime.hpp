#pragma once

#include <string>

#include <taichi/cpp/taichi.hpp>

namespace plumo::testing {

/// The test program's own runtime on the machine's Vulkan device, created on first use and kept
/// for the whole process, as a game would keep its runtime.
inline ti::Runtime& TestRuntime() {
  static ti::Runtime runtime(TI_ARCH_VULKAN);
  return runtime;
}

/// The runtime's last-error record.
struct LastError {
  TiError code;
  std::string message;
};

inline LastError ReadLastError() {
  char message[1024] = {};
  uint64_t size = sizeof(message);
  TiError code = ti_get_last_error(&size, message);
  return {code, message};
}

inline void ClearLastError() { ti_set_last_error(TI_ERROR_SUCCESS, nullptr); }

}  // namespace plumo::testing
