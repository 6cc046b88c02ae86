#pragma once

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

}  // namespace plumo
