#include "world/kernel_table.hpp"

namespace plumo {

using kernels::ModuleId;

const std::vector<ModuleId>& WorldModules() {
  static const std::vector<ModuleId> modules = {ModuleId::Particle, ModuleId::Solver,
                                                ModuleId::Collider, ModuleId::Trigger,
                                                ModuleId::Constraint, ModuleId::Outline};
  return modules;
}

#define PLUMO_KERNEL(module, name) {ModuleId::module, #name, &WorldKernels::name}

const std::vector<KernelEntry>& WorldKernelTable() {
  static const std::vector<KernelEntry> table = {
      PLUMO_KERNEL(Particle, apply_offset),
      PLUMO_KERNEL(Particle, apply_offset_vec4),
      PLUMO_KERNEL(Solver, initialize),
      PLUMO_KERNEL(Solver, clean_buffers),
  };
  return table;
}

#undef PLUMO_KERNEL

}  // namespace plumo
