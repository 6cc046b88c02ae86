#pragma once

#include "world/step_profiler.hpp"

namespace plumo {

/// Adds the time of the query it lives in to the frame's profile.
class QueryTimer {
 public:
  explicit QueryTimer(StepProfiler& profiler)
      : profiler_(profiler), start_(StepProfiler::Clock::now()) {}
  ~QueryTimer();
  QueryTimer(const QueryTimer&) = delete;
  QueryTimer& operator=(const QueryTimer&) = delete;

 private:
  StepProfiler& profiler_;
  StepProfiler::Clock::time_point start_;
};

}  // namespace plumo
