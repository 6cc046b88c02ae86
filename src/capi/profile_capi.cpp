// The C form of the per-frame profile.
#include "capi/world_handle.hpp"

namespace {

// The references let each call below fill one phase's pair of fields directly in the caller's
// record.
void Split(const plumo::PhaseTime& time, float& host_ms, float& device_ms) {
  host_ms = time.host_ms;
  device_ms = time.device_ms;
}

}  // namespace

void pm_get_world_profile(PmWorld world, PmWorldProfile* profile) {
  if (profile == nullptr) return;
  *profile = PmWorldProfile{};
  // The record is already zeroed at this point, so a missing world reads as all zeros and not as
  // the values of an earlier call.
  if (world == nullptr || !world->world) return;
  // Fetched once, so the times and counts copied below come from the same profile.
  const plumo::WorldProfile p = world->world->GetProfile();
  Split(p.update, profile->update_host_ms, profile->update_device_ms);
  Split(p.lifetime, profile->lifetime_host_ms, profile->lifetime_device_ms);
  Split(p.substeps, profile->substeps_host_ms, profile->substeps_device_ms);
  Split(p.read_back, profile->read_back_host_ms, profile->read_back_device_ms);
  Split(p.queries, profile->queries_host_ms, profile->queries_device_ms);
  Split(p.frame, profile->frame_host_ms, profile->frame_device_ms);
  profile->device_timed = p.device_timed ? 1 : 0;
  profile->substep_count = p.substep_count;
  profile->dispatch_count = p.dispatch_count;
  profile->particle_count = p.particle_count;
  profile->body_count = p.body_count;
  profile->collider_count = p.collider_count;
  profile->trigger_count = p.trigger_count;
}

void pm_set_profile_device_times(PmWorld world, int32_t enabled) {
  // Any nonzero value switches device timing on.
  if (world != nullptr && world->world) world->world->SetProfileDeviceTimes(enabled != 0);
}
