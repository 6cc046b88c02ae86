#pragma once

#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "kernels/constants.hpp"
#include "plumo/export.h"
#include "device/kernel.hpp"

namespace plumo {

/// In-place inclusive prefix sum of the first n elements of an i32 device array, entirely on the
/// device: every aligned block of 64 elements is scanned by one workgroup, the block totals are
/// scanned at the next level, and the scanned totals are added back down. The world owns one,
/// made when it is initialised, with n = its body capacity; it scans the per-body particle counts
/// during compaction. Nothing here waits for the device.
class PLUMO_API ParallelPrefixSum {
 public:
  /// Elements per block, here and in the kernels.
  static constexpr int kBlockSize = constants::kPrefixSumBlock;

  /// Borrows `runtime`, loads the library's prefix-sum module for the runtime's device, looks up
  /// its three kernels, builds the level tables and allocates the scratch array once. A negative
  /// `length` counts as 0.
  ParallelPrefixSum(int length, ti::Runtime& runtime);
  /// As above with a module the caller has loaded (either variant of the library's image).
  ParallelPrefixSum(int length, ti::Runtime& runtime, KernelModule module);
  ParallelPrefixSum(const ParallelPrefixSum&) = delete;
  ParallelPrefixSum& operator=(const ParallelPrefixSum&) = delete;
  ~ParallelPrefixSum();

  /// True when the module, its three kernels and the scratch array all exist. A length whose
  /// scratch array would not be indexable by 32-bit integers (n above about 2.1e9) gets no level
  /// tables and no scratch array, and so is never usable.
  bool IsUsable() const;

  /// Queues the kernels that replace `array`[0, n) by its inclusive prefix sums; elements from n on
  /// are left as they are. Refused without any device work when the object is not usable or when
  /// `array` is not a one-dimensional array of plain i32 with at least n elements (its memory is
  /// never touched past what it holds). n = 0 does nothing; n = 1 leaves the element as it is.
  void Run(ti::NdArray<int>& array);

  /// n, the number of elements `Run` scans.
  int Length() const { return length; }
  /// Elements per level, level 0 (the input, n) first; each next level holds one total per block
  /// of the level below, down to a level of 1. n <= 1 gives the single level [n].
  const std::vector<int>& LevelSizes() const { return level_sizes; }
  /// Start of each level in the scratch array; every level spans whole blocks, so each starts at a
  /// multiple of 64.
  const std::vector<int>& LevelOffsets() const { return level_offsets; }
  /// Elements of the scratch array: the end of the last scanned level, and never fewer than n.
  int ScratchSize() const { return scratch_size; }

 private:
  void BuildLevels();
  /// Queues a copy of the first n elements of `src` into `dst`.
  void Blit(const ti::NdArray<int>& dst, const ti::NdArray<int>& src);

  int length = 0;
  ti::Runtime runtime;  ///< the world's runtime, borrowed
  std::vector<int> level_sizes;
  std::vector<int> level_offsets;
  int scratch_size = 0;
  ti::NdArray<int> scratch;
  KernelModule module;
  Kernel blit_from_ndarray_to_ndarray, uniform_add, scan_add_inclusive;
};

}  // namespace plumo
