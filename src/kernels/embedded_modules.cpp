/*
 * Maps each kernel module id to a fixed text for messages; a value outside the enumeration gives
 * "unknown", so the result can be printed without a null test.
 */
#include "kernels/module_images.hpp"

namespace plumo::kernels {


const char* ModuleName(ModuleId id) {
  switch (id) {
    case ModuleId::ShapeSampling: return "shape-sampling";
    case ModuleId::PrefixSum: return "prefix-sum";
    case ModuleId::Particle: return "particle";
    case ModuleId::Solver: return "solver";
    case ModuleId::Collider: return "collider";
    case ModuleId::Trigger: return "trigger";
    case ModuleId::Constraint: return "constraint";
    case ModuleId::Outline: return "outline";
  }
  return "unknown";
}

}  // namespace plumo::kernels
