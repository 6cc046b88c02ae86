"""Prefix-sum module: the hierarchical block scan over i32 arrays."""

import taichi as ti

from common.caps import SUBGROUP_ARITHMETIC
from common.constants import PREFIX_SUM_BLOCK
from common.types import i32_1d

# The block scan is the only user of subgroup arithmetic in the library. (This compiler version
# emits the subgroup instructions without declaring the GroupNonUniform capabilities, whatever the
# list says; the software Vulkan driver accepts them.)
CAPS = SUBGROUP_ARITHMETIC

# Elements per block; one workgroup scans one block. The host level tables use the same size.
BLOCK = PREFIX_SUM_BLOCK


@ti.kernel
def blit_from_ndarray_to_ndarray(dst: i32_1d, src: i32_1d, offset: ti.i32, size: ti.i32):
    for i in range(size):
        dst[i + offset] = src[i]


@ti.kernel
def scan_add_inclusive(
    arr_in: i32_1d,
    in_beg: ti.i32,
    in_end: ti.i32,
    single_block: ti.i32,
    enable_auto_detect_warp_size: ti.i32,
):
    # Scans every aligned block of 64 in [in_beg, in_end) in place; unless single_block, block b's
    # total goes to arr_in[in_end + b]. The range must be whole blocks starting at a multiple of 64:
    # the loop is a grid-stride loop whose stride is a multiple of the workgroup size, so every
    # workgroup then meets whole blocks only and all its threads run the same number of iterations,
    # which keeps the barriers below in uniform control flow.
    ti.loop_config(block_dim=BLOCK)
    for i in range(in_beg, in_end):
        shared = ti.simt.block.SharedArray((BLOCK + 1,), ti.i32)
        # The subgroup width, found in every thread rather than in a serial task before the loop
        # (same value, one dispatch fewer). It is counted as the subgroup's sum of ones, which is
        # exact because every thread of the workgroup is active here. ti.simt.subgroup.group_size()
        # is not usable: this compiler's ahead-of-time code leaves its SubgroupSize built-in out of
        # the entry point's interface, and the software Vulkan driver refuses that pipeline.
        warp_size = 32
        if enable_auto_detect_warp_size == 1:
            warp_size = ti.simt.subgroup.reduce_add(1)
        tid = i % BLOCK
        block = (i - in_beg) // BLOCK
        lane = tid % warp_size
        warp = tid // warp_size
        val = ti.simt.subgroup.inclusive_add(arr_in[i])
        # Also keeps this iteration's writes to `shared` after every read of the previous one.
        ti.simt.block.sync()
        if lane == warp_size - 1:
            shared[warp] = val
        ti.simt.block.sync()
        if warp == 0 and lane == 0:
            for k in range(1, BLOCK // warp_size):
                shared[k] = shared[k] + shared[k - 1]
        ti.simt.block.sync()
        if warp > 0:
            val += shared[warp - 1]
        arr_in[i] = val
        if single_block == 0 and tid == BLOCK - 1:
            arr_in[in_end + block] = val


@ti.kernel
def uniform_add(arr_in: i32_1d, in_beg: ti.i32, in_end: ti.i32):
    # Adds the scanned total of all earlier blocks (level above, at in_end) to each block after
    # the first.
    ti.loop_config(block_dim=BLOCK)
    for i in range(in_beg + BLOCK, in_end):
        block = (i - in_beg) // BLOCK
        arr_in[i] += arr_in[in_end + block - 1]


KERNELS = [
    ("blit_from_ndarray_to_ndarray", blit_from_ndarray_to_ndarray),
    ("uniform_add", uniform_add),
    ("scan_add_inclusive", scan_add_inclusive),
]
