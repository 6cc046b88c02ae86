/*
 * Computes a running sum in place on the device by copying the caller's array into a scratch
 * array, scanning it there level by level and copying the result back. The constructor fixes the
 * level tables, the scratch array and the kernels for one length, and each run reads them
 * unchanged. A failed setup step leaves the object unusable, which a run checks before it launches
 * anything.
 */
#include "kernels/parallel_prefix_sum.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "device/module_images.hpp"
#include "device/device_array.hpp"
#include "device/kernel_call.hpp"
#include "kernels/argument_names.hpp"

namespace plumo {

ParallelPrefixSum::ParallelPrefixSum(int length, ti::Runtime& runtime)
    : ParallelPrefixSum(length, runtime,
                        kernels::LoadEmbeddedModule(runtime, kernels::ModuleId::PrefixSum)) {}

ParallelPrefixSum::ParallelPrefixSum(int n, ti::Runtime& world_runtime, KernelModule loaded)
    : length(std::max(n, 0)), runtime(world_runtime.borrow()), module(std::move(loaded)) {
  BuildLevels();
  if (scratch_size > 0) {
    scratch = AllocateArray<int>(runtime, {static_cast<uint32_t>(scratch_size)});
  }
  if (!module.IsLoaded()) return;
  // The module is the library's prefix-sum image, whichever variant the caller loaded.
  constexpr kernels::ModuleId id = kernels::ModuleId::PrefixSum;
  blit_from_ndarray_to_ndarray = module.FindKernel("blit_from_ndarray_to_ndarray", id);
  uniform_add = module.FindKernel("uniform_add", id);
  scan_add_inclusive = module.FindKernel("scan_add_inclusive", id);
}

ParallelPrefixSum::~ParallelPrefixSum() = default;

// For a length of 100 and blocks of 64, the sizes become 100, 2, 1 and the offsets 0, 128, 192, so
// the scratch array holds 192 elements.
void ParallelPrefixSum::BuildLevels() {
  level_sizes = {length};
  level_offsets = {0};
  int64_t total = 0;
  while (level_sizes.back() > 1) {
    // The sum is taken in 64 bits because a length near the `int` maximum would overflow when
    // rounded up.
    const int size = static_cast<int>((int64_t{level_sizes.back()} + kBlockSize - 1) / kBlockSize);
    total += int64_t{size} * kBlockSize;
    if (total > std::numeric_limits<int32_t>::max()) {
      level_sizes.clear();  // the kernels index with i32: leave the object unusable
      level_offsets.clear();
      scratch_size = 0;
      return;
    }
    level_sizes.push_back(size);
    level_offsets.push_back(static_cast<int>(total));
  }
  // n <= 1 has no scanned level, yet Run still copies its n elements through the scratch array.
  scratch_size = std::max(static_cast<int>(total), length);
}

// Empty level tables mark a length that was too large; a length of 0 keeps one level and needs no
// scratch memory.
bool ParallelPrefixSum::IsUsable() const {
  return module.IsLoaded() && blit_from_ndarray_to_ndarray.IsValid() && uniform_add.IsValid() &&
         scan_add_inclusive.IsValid() && !level_sizes.empty() &&
         (scratch_size == 0 || HoldsMemory(scratch));
}

void ParallelPrefixSum::Blit(const ti::NdArray<int>& dst, const ti::NdArray<int>& src) {
  KernelCall(blit_from_ndarray_to_ndarray)
      .Set(arg::dst, dst)
      .Set(arg::src, src)
      .Set(arg::offset, 0)
      .Set(arg::size, length)
      .Launch();
}

void ParallelPrefixSum::Run(ti::NdArray<int>& array) {
  if (length == 0 || !IsUsable()) return;
  const TiNdArray& d = array.ndarray();
  if (d.memory == TI_NULL_HANDLE || d.elem_type != TI_DATA_TYPE_I32 || d.shape.dim_count != 1 ||
      d.elem_shape.dim_count != 0 || d.shape.dims[0] < static_cast<uint32_t>(length)) {
    return;
  }
  Blit(scratch, array);
  const int auto_warp_size = runtime.arch() == TI_ARCH_VULKAN ? 1 : 0;
  const int levels = static_cast<int>(level_sizes.size());
  // The last level only receives a total and is not scanned itself. The level before it fits in
  // one block, hence `single_block`.
  for (int k = 0; k + 1 < levels; ++k) {
    KernelCall(scan_add_inclusive)
        .Set(arg::arr_in, scratch)
        .Set(arg::in_beg, level_offsets[k])
        .Set(arg::in_end, level_offsets[k + 1])
        .Set(arg::single_block, k == levels - 2 ? 1 : 0)
        .Set(arg::enable_auto_detect_warp_size, auto_warp_size)
        .Launch();
  }
  // The single-block level is already complete after its scan, so the way down starts one below
  // it. With sizes 100, 2, 1 only level 0 is corrected; up to 64 elements need no correction.
  for (int k = levels - 3; k >= 0; --k) {
    KernelCall(uniform_add)
        .Set(arg::arr_in, scratch)
        .Set(arg::in_beg, level_offsets[k])
        .Set(arg::in_end, level_offsets[k + 1])
        .Launch();
  }
  Blit(array, scratch);
}

}  // namespace plumo
