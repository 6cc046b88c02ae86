#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace plumo::testing {

/// Runs `call` and returns what it printed on standard output.
inline std::string Printed(const std::function<void()>& call) {
  ::testing::internal::CaptureStdout();
  call();
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace plumo::testing
