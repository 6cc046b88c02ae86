/*
 * Picks a world's two-grid substep kernel from the variant table by material, summing mode and
 * launch width.
 */
#include "world/two_grid_kernel.hpp"

#include <cstdint>

namespace plumo {

const Kernel& TwoGridKernel(const WorldKernels& k, std::optional<MaterialType> type, bool wide,
                            bool deterministic) {
  int32_t value = type ? static_cast<int32_t>(*type) : -1;
  // No type (-1) and unknown values both land on the table's extra last row, the general kernels.
  if (value < 0 || value >= constants::kMaterialTypeCount) value = constants::kMaterialTypeCount;
  return k.*kTwoGridVariants[value].kernels[deterministic ? 1 : 0][wide ? 1 : 0];
}

}  // namespace plumo
