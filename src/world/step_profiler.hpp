#pragma once

// The clock that fills a world's `WorldProfile`.
#include <chrono>
#include <cstdint>

#include "plumo/world_profile.hpp"

namespace plumo {

/// The phases a frame is timed in (`WorldProfile` describes each).
enum class ProfilePhase { kUpdate, kLifetime, kSubsteps, kReadBack, kQueries };

/// The clock behind `WorldProfile`: the step enters its phases one after the other; each entry
/// ends the phase before.
class StepProfiler {
 public:
  using Clock = std::chrono::steady_clock;

  /// Starts a frame in `phase`: the record of the frame before is kept until `EndStep`.
  void BeginStep(ProfilePhase phase, uint64_t dispatches_so_far);
  /// Ends the current phase (after the caller's wait when device timing is on; `waited_at` is
  /// when that wait began) and enters `phase`.
  void Enter(ProfilePhase phase, Clock::time_point waited_at);
  /// Ends the step's last phase and publishes the frame's record; queries count from here on.
  void EndStep(Clock::time_point waited_at, uint64_t dispatches_so_far, WorldProfile counts);
  /// Adds the time of one query to the published frame.
  void AddQuery(Clock::duration duration);

  /// The last published frame, with its queries so far.
  WorldProfile Last() const;

  bool device_times = false;

 private:
  void EndPhase(Clock::time_point waited_at, Clock::time_point now);

  WorldProfile building_, published_;
  ProfilePhase phase_ = ProfilePhase::kUpdate;
  Clock::time_point step_start_, phase_start_;
  Clock::duration waits_{};  ///< the profile's own device waits in this step
  uint64_t dispatches_at_start_ = 0;
};

}  // namespace plumo
