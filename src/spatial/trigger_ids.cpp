// Trigger ids are rows of trigger_list: a removed trigger's id goes to the next trigger, which
// starts from a row that reads "never touched".
#include <cstdint>
#include <vector>

#include "world/world_impl.hpp"
#include "device/device_array.hpp"

namespace plumo {

namespace {

void ForgetFlags(std::vector<int32_t>& flags, int32_t id) {
  if (id >= 0 && static_cast<size_t>(id) < flags.size()) flags[static_cast<size_t>(id)] = -1;
}

}  // namespace

int32_t WorldImpl::TakeTriggerId() {
  const int32_t fresh = trigger_ids.next;
  const int32_t id = trigger_ids.Take(config.max_n_triggers);
  if (id < 0 || id >= fresh) return id;  // a fresh row still holds what initialisation wrote
  // The removal took the id off the grid, so no substep marks the row any more; the last flags of
  // the trigger that had it are cleared here and in the host copies of the last step.
  if (HoldsMemory(trigger_list)) {
    std::vector<int32_t> rows(trigger_list.scalar_count());
    runtime.wait();
    ReadArray(trigger_list, rows);
    const size_t row = 2 * static_cast<size_t>(id);
    if (row + 1 < rows.size()) {
      rows[row] = -1;
      rows[row + 1] = -1;
      WriteArray(rows, trigger_list);
    }
  }
  ForgetFlags(trigger_flags_previous, id);
  ForgetFlags(trigger_flags_current, id);
  return id;
}

}  // namespace plumo
