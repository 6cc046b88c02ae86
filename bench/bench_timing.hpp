#pragma once

// Timing helpers shared by the benchmark programs.
#include <algorithm>
#include <chrono>
#include <vector>

namespace plumo::bench {

using Clock = std::chrono::steady_clock;

/// The frame the benchmarks step: 1/60 s in substeps of 1e-4 s.
constexpr float kFrameDt = 1.0f / 60.0f;
constexpr float kSubstepDt = 1e-4f;

/// The median; 0 for no values.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

/// Milliseconds from a to b.
inline double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace plumo::bench
