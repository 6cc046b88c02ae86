// The world as the source of the kernel arguments a call site leaves out, and the context it
// hands its subsystems.
#include "world/device_array_table.hpp"
#include "world/step_constants.hpp"
#include "world/world_impl.hpp"
#include "world/world_state.hpp"

namespace plumo {

bool WorldState::FindArray(std::string_view name, TiNdArray& array, RowKind& rows) const {
  const DeviceArrayEntry* entry = FindDeviceArray(name);
  if (entry == nullptr) return false;
  array = ArrayDescriptor(*entry, *this);
  rows = entry->rows == ArrayRows::Particles  ? RowKind::Particles
         : entry->rows == ArrayRows::Elements ? RowKind::Elements
                                              : RowKind::Other;
  return true;
}

bool WorldState::FindScalar(std::string_view name, TiArgument& value) const {
  return FindStepConstant(*this, name, value);
}

StepContext WorldImpl::Context() {
  return {runtime,
          kernels,
          *this,
          config,
          world_cur_n_particles,
          substeps.taken.value_or(config.substep_dt)};
}

}  // namespace plumo
