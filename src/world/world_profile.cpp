// The per-frame profile: phase clocks, the device waits that time the device when asked, and the
// counts of what the frame held.
#include "world/step_profiler.hpp"

#include "world/world_impl.hpp"
#include "world/kernel_table.hpp"
#include "world/query_timer.hpp"

namespace plumo {

namespace {

using Clock = StepProfiler::Clock;

float Milliseconds(Clock::duration d) {
  // The float milliseconds keep the fraction of a tick count that an integer duration cast would
  // cut off.
  return std::chrono::duration<float, std::milli>(d).count();
}

PhaseTime& PhaseOf(WorldProfile& profile, ProfilePhase phase) {
  switch (phase) {
    case ProfilePhase::kUpdate: return profile.update;
    case ProfilePhase::kLifetime: return profile.lifetime;
    case ProfilePhase::kSubsteps: return profile.substeps;
    case ProfilePhase::kReadBack: return profile.read_back;
    case ProfilePhase::kQueries: return profile.queries;
  }
  // Reached only by a value outside the listed phases; its time is booked under update.
  return profile.update;
}

}  // namespace

void StepProfiler::BeginStep(ProfilePhase phase, uint64_t dispatches_so_far) {
  // Only the frame being built is reset: Last() keeps returning the previous finished frame until
  // EndStep publishes this one.
  building_ = WorldProfile{};
  building_.device_timed = device_times;
  phase_ = phase;
  step_start_ = phase_start_ = Clock::now();
  dispatches_at_start_ = dispatches_so_far;
  waits_ = Clock::duration::zero();
}

// Closes the running phase. Host time stops at waited_at, before the device wait, while device
// time runs on to now. A phase begun at 0 ms, with waited_at at 3 and now at 5, gains 3 ms host
// and, when device times are on, 5 ms device; waits_ grows by 2. The sums add up, so a phase may
// be entered more than once in a step.
void StepProfiler::EndPhase(Clock::time_point waited_at, Clock::time_point now) {
  PhaseTime& time = PhaseOf(building_, phase_);
  time.host_ms += Milliseconds(waited_at - phase_start_);
  waits_ += now - waited_at;
  if (device_times) time.device_ms += Milliseconds(now - phase_start_);
  // The next phase starts at the same instant, leaving no gap between phases.
  phase_start_ = now;
}

void StepProfiler::Enter(ProfilePhase phase, Clock::time_point waited_at) {
  EndPhase(waited_at, Clock::now());
  phase_ = phase;
}

// Only the count fields of counts are read; its times are ignored.
void StepProfiler::EndStep(Clock::time_point waited_at, uint64_t dispatches_so_far,
                           WorldProfile counts) {
  const Clock::time_point now = Clock::now();
  EndPhase(waited_at, now);
  // The frame has a clock of its own from the step's start; the profile's waits are left out of
  // its host time, as they are out of the phases'.
  if (device_times) building_.frame.device_ms = Milliseconds(now - step_start_);
  // A 10 ms step with 3 ms of waits reports 7 ms.
  building_.frame.host_ms = Milliseconds(now - step_start_ - waits_);
  building_.substep_count = counts.substep_count;
  // The launch counters are never reset here, so the frame's share is the difference of two
  // running totals.
  building_.dispatch_count = static_cast<int32_t>(dispatches_so_far - dispatches_at_start_);
  building_.particle_count = counts.particle_count;
  building_.body_count = counts.body_count;
  building_.collider_count = counts.collider_count;
  building_.trigger_count = counts.trigger_count;
  published_ = building_;
}

// Query time goes to the published frame, not the one being built, so it raises what Last()
// returns until the next EndStep replaces it.
void StepProfiler::AddQuery(Clock::duration duration) {
  const float ms = Milliseconds(duration);
  published_.queries.host_ms += ms;
  published_.frame.host_ms += ms;
  // Tests the flag stored with the frame, since device_times may have been switched after that
  // frame began.
  if (published_.device_timed) {
    published_.queries.device_ms += ms;  // queries run on the host alone
    published_.frame.device_ms += ms;
  }
}

WorldProfile StepProfiler::Last() const { return published_; }

uint64_t WorldImpl::DispatchesSoFar() const {
  uint64_t total = 0;
  for (const KernelEntry& entry : WorldKernelTable())
    total += (kernels.*entry.member).Launches() * entry.signature->dispatches;
  // The two-grid substeps launch copies of their kernels, one per grid.
  for (const auto* lists : {&grid_turns.substep, &grid_turns.particle_pass})
    for (const Kernel& turn : *lists)
      if (turn.Signature() != nullptr) total += turn.Launches() * turn.Signature()->dispatches;
  return total;
}

void WorldImpl::ProfileEnter(ProfilePhase phase) {
  // Read before the wait, so that the wait is not charged to the phase's host time.
  const Clock::time_point waited_at = Clock::now();
  if (profiler.device_times) runtime.wait();
  profiler.Enter(phase, waited_at);
}

void WorldImpl::ProfileEndStep(int substeps) {
  const Clock::time_point waited_at = Clock::now();
  if (profiler.device_times) runtime.wait();
  WorldProfile counts;
  counts.substep_count = substeps;
  counts.particle_count = world_cur_n_particles;
  counts.body_count = static_cast<int32_t>(bodies.size());
  counts.collider_count = static_cast<int32_t>(colliders.size());
  counts.trigger_count = static_cast<int32_t>(triggers.size());
  profiler.EndStep(waited_at, DispatchesSoFar(), counts);
}

WorldProfile WorldImpl::GetProfile() const { return profiler.Last(); }

void WorldImpl::SetProfileDeviceTimes(bool on) { profiler.device_times = on; }

QueryTimer::~QueryTimer() { profiler_.AddQuery(Clock::now() - start_); }

}  // namespace plumo
