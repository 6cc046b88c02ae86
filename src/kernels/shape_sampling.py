"""Shape-sampling module: selects the points of the sample table that fall inside a body's shape.

The table lies in the unit square; a point is tested centred on the origin (table units) and, when
selected, stored scaled by world_scale into samples_selected in table order. sample_count[0] ends
clamped, so that it never names a row that was not written.

A shape larger than the table is sampled from copies of it laid side by side: tiles_0 and tiles_1
copies on each side of the centre copy along x and y, one launch per copy (`copy` counts them
row by row from the lower left; the first launch starts the count, the others append to it).
Along an axis with several copies, each copy leaves out the points closer to its edges than half
the table's spacing, so that points of two neighbouring copies are never closer than that spacing;
a single copy keeps every point.
"""

import taichi as ti

from common.constants import SAMPLE_BLOCK
from common.shape_kernels import define_shape_kernels
from common.shape_tests import box, capsule, circle, ellipse, inside_shape, mesh  # noqa: F401
from common.types import i32_1d, vec2, vec2_1d

CAPS = []

# Half the closest distance of two table points.
SEAM_MARGIN = 0.5 * 0.003534

# SAMPLE_BLOCK table points per block: a block's points keep their order.


@ti.func
def clear_of_seams(q, tiles_0: ti.i32, tiles_1: ti.i32) -> ti.i32:
    keep = 1
    for axis, tiles in ti.static(((0, tiles_0), (1, tiles_1))):
        if tiles > 0 and (q[axis] < SEAM_MARGIN or q[axis] >= 1.0 - SEAM_MARGIN):
            keep = 0
    return keep


@ti.func
def copy_point(samples: ti.template(), i: ti.i32, shift: vec2):
    return samples[i] - vec2(0.5, 0.5) + shift


@ti.func
def select_samples(
    shape: ti.template(),
    samples: ti.template(),
    samples_selected: ti.template(),
    sample_count: ti.template(),
    sample_scratch: ti.template(),
    world_scale: ti.f32,
    tiles_0: ti.i32,
    tiles_1: ti.i32,
    copy: ti.i32,
):
    """The body of every generate_* kernel: the points of one copy of the table inside the shape,
    appended in table order.

    Why in order: the rows a body's particles get must not depend on how the device schedules its
    threads, or the same calls would give different worlds. One thread per point tests it (a test
    may walk thousands of triangles, so a thread tests one point only) and marks it in
    `sample_scratch`; one thread per block of SAMPLE_BLOCK points counts its marks, stored after
    the marks; one thread turns the counts into offsets (a few hundred blocks); and each block then
    stores its points from its offset on.
    """
    n = ti.min(samples.shape[0], sample_scratch.shape[0])
    blocks = (n + SAMPLE_BLOCK - 1) // SAMPLE_BLOCK
    blocks = ti.min(blocks, sample_scratch.shape[0] - n)
    columns = 2 * tiles_0 + 1
    shift = vec2(
        ti.cast(copy % columns - tiles_0, ti.f32), ti.cast(copy // columns - tiles_1, ti.f32)
    )
    if copy == 0:
        sample_count[0] = 0
    for i in samples:
        if i < n:
            keep = clear_of_seams(samples[i], tiles_0, tiles_1) and inside_shape(
                shape, copy_point(samples, i, shift)
            )
            sample_scratch[i] = 1 if keep else 0
    for k in range(blocks):
        c = 0
        for j in range(SAMPLE_BLOCK):
            i = k * SAMPLE_BLOCK + j
            if i < n:
                c += sample_scratch[i]
        sample_scratch[n + k] = c
    ti.loop_config(serialize=True)
    for k in range(blocks):
        c = sample_scratch[n + k]
        sample_scratch[n + k] = sample_count[0]
        sample_count[0] = sample_count[0] + c
    for k in range(blocks):
        r = sample_scratch[n + k]
        for j in range(SAMPLE_BLOCK):
            i = k * SAMPLE_BLOCK + j
            if i < n and sample_scratch[i] != 0:
                # Rows exist only up to the staging capacity; the count is clamped below.
                if r < samples_selected.shape[0]:
                    samples_selected[r] = copy_point(samples, i, shift) * world_scale
                r += 1
    sample_count[0] = ti.min(sample_count[0], samples_selected.shape[0])


# One sampling kernel per shape family. Mesh vertices are in world units, scaled like the table.
GENERATE = """
@ti.kernel
def generate_{shape}({shape_parameters}, samples: vec2_1d, samples_selected: vec2_1d,
                     sample_count: i32_1d, sample_scratch: i32_1d, world_scale: ti.f32,
                     tiles_0: ti.i32, tiles_1: ti.i32, copy: ti.i32):
    select_samples(ti.static({shape_record}), samples, samples_selected, sample_count,
                   sample_scratch, world_scale, tiles_0, tiles_1, copy)
"""

KERNELS = define_shape_kernels(GENERATE, globals(), mesh_scale="world_scale")
