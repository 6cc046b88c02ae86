#pragma once

#include <chrono>
#include <cstdint>

#include "plumo/export.h"

namespace plumo {

/// Time one phase of a frame took, in milliseconds.
struct PhaseTime {
  /// Host time from the phase's start to its end: recording and launching work, and the reads
  /// the phase itself waits for (counts, trigger states, host mirrors).
  float host_ms = 0.0f;
  /// With device timing on (`World::SetProfileDeviceTimes`): the phase's time until the device
  /// finished the work the phase queued. The profile then waits for the device at the end of every
  /// phase, so a phase's device work starts no earlier than the phase and this is the host time
  /// plus that wait. 0 with device timing off.
  float device_ms = 0.0f;
};

/// What the last frame cost and what it held, from `World::GetProfile()`. A frame is one `Step`
/// and the queries answered after it; its phases follow each other without gaps, so their times
/// add up to the frame's. Counting costs a few clock reads per phase: it is always on.
struct WorldProfile {
  /// Removals, emitters, sampling and upload of new bodies, colliders and triggers.
  PhaseTime update;
  /// Body bounds and the out-of-domain test, the removal mask, the lifetime pass, compaction and
  /// material-type changes.
  PhaseTime lifetime;
  /// Argument lists, per-body requests and the substeps themselves.
  PhaseTime substeps;
  /// With world query on: the trigger states and the host mirrors of the particles.
  PhaseTime read_back;
  /// The queries answered since the step (the particle tree's rebuild included).
  PhaseTime queries;
  /// The whole frame: the step and the queries since.
  PhaseTime frame;
  /// True when the device times were measured.
  bool device_timed = false;
  int32_t substep_count = 0;
  /// Compute dispatches the world's kernels queued in the step.
  int32_t dispatch_count = 0;
  /// The world after the step: live particles, added bodies, colliders (walls included; those
  /// made without semantics are not kept as objects) and triggers.
  int32_t particle_count = 0;
  int32_t body_count = 0;
  int32_t collider_count = 0;
  int32_t trigger_count = 0;
};

/// The phases a frame is timed in (`WorldProfile` describes each).
enum class ProfilePhase { kUpdate, kLifetime, kSubsteps, kReadBack, kQueries };

/// The clock behind `WorldProfile`: the step enters its phases one after the other; each entry
/// ends the phase before.
class PLUMO_API StepProfiler {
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
