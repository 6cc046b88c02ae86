// Which particles each trigger holds after a step: every trigger is tested against the particle
// positions the step read back, on the host, so overlapping triggers each see every particle inside
// them and a trigger's flags say exactly whether its particle list is empty.
#include <cstdint>
#include <vector>

#include "world/world_impl.hpp"
#include "spatial/points_in_regions.hpp"
#include "spatial/shape_region.hpp"
#include "device/device_array.hpp"

namespace plumo {

void WorldImpl::UpdateTriggerContacts() {
  std::vector<ShapeRegion> regions;
  std::vector<std::vector<int>*> lists;
  std::vector<Trigger*> tested;
  regions.reserve(triggers.size());
  for (auto& entry : triggers) {
    Trigger& trigger = *entry.second;
    trigger.particles_inside.clear();
    if (trigger.shape == nullptr) continue;
    const std::optional<ShapeRegion> region =
        ShapeRegion::Of(*trigger.shape, trigger.kinematics.center, trigger.kinematics.rotation);
    if (region) {
      regions.push_back(*region);
      lists.push_back(&trigger.particles_inside);
    }
    tested.push_back(&trigger);
  }
  PointsInRegions(regions, particle_position_host, lists);
  // A trigger stays "never touched" (-1) until a step ends with a particle inside it.
  for (Trigger* trigger : tested) {
    if (!trigger->particles_inside.empty()) {
      trigger->contact = 1;
    } else if (trigger->contact == 1) {
      trigger->contact = 0;
    }
  }
  ReadBackTriggersInfo(trigger_flags_current);
  // The device rows tell the same (previous step, this step) for whoever draws from them; a world
  // that never had a trigger leaves them as initialised.
  if (trigger_ids.next > 1 && HoldsMemory(trigger_list) &&
      trigger_flags_previous.size() == trigger_flags_current.size()) {
    std::vector<int32_t> rows(2 * trigger_flags_current.size());
    for (size_t k = 0; k < trigger_flags_current.size(); ++k) {
      rows[2 * k] = trigger_flags_previous[k];
      rows[2 * k + 1] = trigger_flags_current[k];
    }
    WriteArray(rows, trigger_list);
  }
}

void WorldImpl::ReadBackTriggersInfo(std::vector<int>& out) {
  if (!HoldsMemory(trigger_list)) {
    out.clear();
    return;
  }
  // The rows of removed triggers keep their last flags; a live trigger's row is its own (a new
  // trigger's reads -1 whatever the row held before).
  const size_t rows = trigger_list.scalar_count() / 2;
  if (&out != &trigger_flags_current) out = trigger_flags_current;
  out.resize(rows, -1);
  for (const auto& [id, trigger] : triggers) {
    if (id >= 0 && static_cast<size_t>(id) < rows) out[static_cast<size_t>(id)] = trigger->contact;
  }
}

}  // namespace plumo
