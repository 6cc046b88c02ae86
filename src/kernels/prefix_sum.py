"""Prefix-sum module: the hierarchical block scan over i32 arrays."""
import taichi as ti

from common.caps import SUBGROUP_ARITHMETIC
from common.types import i32_1d

# The block scan is the only user of subgroup arithmetic in the library.
CAPS = SUBGROUP_ARITHMETIC


@ti.kernel
def blit_from_ndarray_to_ndarray(dst: i32_1d, src: i32_1d, offset: ti.i32, size: ti.i32):
    for i in range(size):
        dst[i + offset] = src[i]


KERNELS = [
    ("blit_from_ndarray_to_ndarray", blit_from_ndarray_to_ndarray),
]
