// C functions for the particles inside a trigger: counting and finding them by tag, removing them,
// and handing them to a callback that may retag or remove them. The particles are those the
// world's trigger query reports from the host copies of the last step.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capi/handle_registry.hpp"
#include "plumo/plumo.h"
#include "device/warning.hpp"

using plumo::capi::ResolveTrigger;

namespace {

bool TagMatches(int tag, int32_t wanted, int32_t mask) { return (tag & mask) == wanted; }

// The reported slots of the trigger's particles, with their tags from the last step's host copy;
// a slot the copy does not hold is left out.
struct Reported {
  std::vector<int> slots;
  std::vector<int> tags;
};

Reported ReportedParticles(const plumo::capi::Resolved<plumo::Trigger>& trigger) {
  Reported reported;
  if (!trigger) return reported;
  const std::vector<int> host_tags = trigger.world->GetParticleTagHostBuffer();
  for (int slot : trigger.world->QueryTriggerParticles(trigger->GetHandle())) {
    if (slot < 0 || static_cast<size_t>(slot) >= host_tags.size()) continue;
    reported.slots.push_back(slot);
    reported.tags.push_back(host_tags[slot]);
  }
  return reported;
}

// The reported slots whose tag matches, in report order.
std::vector<int> MatchingSlots(const Reported& reported, int32_t tag, int32_t mask) {
  std::vector<int> slots;
  for (size_t i = 0; i < reported.slots.size(); ++i) {
    if (TagMatches(reported.tags[i], tag, mask)) slots.push_back(reported.slots[i]);
  }
  return slots;
}

// One record per reported particle, in report order, from the last step's host copies.
std::vector<PmParticle> Records(plumo::World& world, const Reported& reported) {
  const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
  const std::vector<glm::vec2> v = world.GetParticleVelocityHostBuffer();
  const std::vector<int> ids = world.GetParticleIdHostBuffer();
  std::vector<PmParticle> records;
  records.reserve(reported.slots.size());
  for (size_t i = 0; i < reported.slots.size(); ++i) {
    const size_t slot = static_cast<size_t>(reported.slots[i]);
    PmParticle p{};
    p.id = slot < ids.size() ? ids[slot] : -1;
    if (slot < x.size()) p.x = x[slot].x, p.y = x[slot].y;
    if (slot < v.size()) p.vx = v[slot].x, p.vy = v[slot].y;
    p.tag = reported.tags[i];
    records.push_back(p);
  }
  return records;
}

}  // namespace

int32_t pm_query_trigger_overlapped_by_tag(PmTrigger handle, int32_t tag, int32_t mask) {
  return MatchingSlots(ReportedParticles(ResolveTrigger(handle, __func__)), tag, mask).empty() ? 0
                                                                                               : 1;
}

int32_t pm_query_particle_num_in_trigger(PmTrigger handle) {
  return static_cast<int32_t>(ReportedParticles(ResolveTrigger(handle, __func__)).slots.size());
}

int32_t pm_query_particle_num_in_trigger_by_tag(PmTrigger handle, int32_t tag, int32_t mask) {
  const Reported reported = ReportedParticles(ResolveTrigger(handle, __func__));
  return static_cast<int32_t>(MatchingSlots(reported, tag, mask).size());
}

void pm_remove_particles_in_trigger(PmTrigger handle) {
  const auto trigger = ResolveTrigger(handle, __func__);
  if (trigger) trigger.world->RemoveParticles(ReportedParticles(trigger).slots);
}

void pm_remove_particles_in_trigger_by_tag(PmTrigger handle, int32_t tag, int32_t mask) {
  const auto trigger = ResolveTrigger(handle, __func__);
  if (trigger) trigger.world->RemoveParticles(MatchingSlots(ReportedParticles(trigger), tag, mask));
}

void pm_manipulate_particles_in_trigger(PmTrigger handle, PmParticleCallback callback) {
  const auto trigger = ResolveTrigger(handle, __func__);
  if (!trigger || callback == nullptr) return;
  const Reported reported = ReportedParticles(trigger);
  std::vector<PmParticle> records = Records(*trigger.world, reported);
  const int32_t frame = trigger.world->GetFrame();
  callback(records.data(), static_cast<int64_t>(records.size()));
  // The callback may have called back into the library: the records name particle slots of this
  // world as the last step left them, so they apply only to that world and frame.
  const auto after = ResolveTrigger(handle, __func__);
  if (!after || after.world != trigger.world || after.world->GetFrame() != frame) {
    if (after) {
      plumo::PrintWarning(std::string(__func__) +
                          ": the world stepped during the callback; its changes were not applied.");
    }
    return;
  }
  std::map<int, int> tags;
  std::vector<int> removed;
  for (size_t i = 0; i < records.size(); ++i) {
    tags[reported.slots[i]] = records[i].tag;
    if (records[i].remove != 0) removed.push_back(reported.slots[i]);
  }
  after.world->ModifyParticleTags(tags);
  after.world->RemoveParticles(removed);
}
