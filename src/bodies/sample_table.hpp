#pragma once

#include "kernels/constants.hpp"

namespace plumo {

/// Number of points in the sample table.
constexpr int kSampleTableSize = constants::kSampleTableSize;

/// The sample points that shape bodies select their particles from: a Poisson-disk set in the open
/// unit square, x and y per point, starting at (0.5, 0.5) and ordered as grown outward from it.
/// Generated at build time by tools/generate_sample_table.py.
extern const float kSampleTable[kSampleTableSize * 2];

}  // namespace plumo
