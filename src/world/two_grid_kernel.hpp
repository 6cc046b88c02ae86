#pragma once

#include <optional>

#include "kernels/constants.hpp"
#include "plumo/material.hpp"
#include "plumo/world_kernels.hpp"

namespace plumo {

/// The two-grid substep kernels built for one material type alone: the one for few particles and
/// the copy launched wider for many.
struct TwoGridVariant {
  Kernel WorldKernels::*narrow;
  Kernel WorldKernels::*wide;
};

/// One per material type, indexed by its value; generated from the kernels' material table
/// (tools/write_constants.py), which also names the variants the solver module builds.
extern const TwoGridVariant kTwoGridVariants[constants::kMaterialTypeCount];

/// The two-grid substep kernel built for `type` alone, or the general one when there is no type or
/// it is a value no material type has; `wide` takes the copy launched wider for many particles.
const Kernel& TwoGridKernel(const WorldKernels& k, std::optional<MaterialType> type, bool wide);

}  // namespace plumo
