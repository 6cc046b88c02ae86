/*
 * Picks the substep kernel for a material and launch width, falling back to the general pair.
 */
#include "world/two_grid_kernel.hpp"

#include <cstdint>

namespace plumo {

const Kernel& TwoGridKernel(const WorldKernels& k, std::optional<MaterialType> type, bool wide) {
  const int32_t value = type ? static_cast<int32_t>(*type) : -1;
  // An empty type became -1, so this test also keeps the table index in range.
  if (value < 0 || value >= constants::kMaterialTypeCount) {
    return wide ? k.substep_on_two_grids_wide : k.substep_on_two_grids;
  }
  const TwoGridVariant& variant = kTwoGridVariants[value];
  return k.*(wide ? variant.wide : variant.narrow);
}

}  // namespace plumo
