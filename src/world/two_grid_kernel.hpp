#pragma once

#include <optional>

#include "kernels/constants.hpp"
#include "plumo/material.hpp"
#include "plumo/world_kernels.hpp"

namespace plumo {

/// The two-grid substep kernels of one material build: the one for few particles and the copy
/// launched wider for many, each without and with deterministic stepping's fixed-point sums.
struct TwoGridVariant {
  Kernel WorldKernels::*kernels[2][2];  ///< [deterministic][wide]
};

/// One per material type, indexed by its value, then the general kernels; generated from the
/// kernels' material table (tools/write_constants.py), which also names the variants the solver
/// module builds.
extern const TwoGridVariant kTwoGridVariants[constants::kMaterialTypeCount + 1];

/// The two-grid substep kernel built for `type` alone, or the general one when there is no type or
/// it is a value no material type has; `wide` takes the copy launched wider for many particles,
/// `deterministic` the one that sums in fixed point (the others hold no fixed-point code).
const Kernel& TwoGridKernel(const WorldKernels& k, std::optional<MaterialType> type, bool wide,
                            bool deterministic);

}  // namespace plumo
