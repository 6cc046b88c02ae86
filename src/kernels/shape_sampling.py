"""Shape-sampling module: selects the points of the sample table that fall inside a body's shape.

The table lies in the unit square; a point is tested centred on the origin (table units) and, when
selected, stored scaled by world_scale into the next free row of samples_selected. sample_count[0]
is the slot counter itself; it is clamped at the end so that it never names a row that was not
written.

A shape larger than the table is sampled from copies of it laid side by side: tiles_0 and tiles_1
copies on each side of the centre copy along x and y. Along an axis with several copies, each copy
leaves out the points closer to its edges than half the table's spacing, so that points of two
neighbouring copies are never closer than that spacing; a single copy keeps every point.
"""

import taichi as ti

from common.shape_kernels import define_shape_kernels
from common.shape_tests import box, capsule, circle, ellipse, inside_shape, mesh  # noqa: F401
from common.types import i32_1d, vec2, vec2_1d

CAPS = []

# Half the closest distance of two table points.
SEAM_MARGIN = 0.5 * 0.003534


@ti.func
def store_selected(
    p, samples_selected: ti.template(), sample_count: ti.template(), world_scale: ti.f32
):
    j = ti.atomic_add(sample_count[0], 1)
    # Rows exist only up to the staging capacity; a slot past it is counted here and clamped below.
    if j < samples_selected.shape[0]:
        samples_selected[j] = p * world_scale


@ti.func
def clear_of_seams(q, tiles_0: ti.i32, tiles_1: ti.i32) -> ti.i32:
    keep = 1
    for axis, tiles in ti.static(((0, tiles_0), (1, tiles_1))):
        if tiles > 0 and (q[axis] < SEAM_MARGIN or q[axis] >= 1.0 - SEAM_MARGIN):
            keep = 0
    return keep


@ti.func
def select_samples(
    shape: ti.template(),
    samples: ti.template(),
    samples_selected: ti.template(),
    sample_count: ti.template(),
    world_scale: ti.f32,
    tiles_0: ti.i32,
    tiles_1: ti.i32,
):
    """The body of every generate_* kernel: the table points inside the shape, in any order."""
    sample_count[0] = 0
    n = samples.shape[0]
    columns = 2 * tiles_0 + 1
    copies = columns * (2 * tiles_1 + 1)
    for k in range(n * copies):
        i = k % n
        copy = k // n
        shift = vec2(
            ti.cast(copy % columns - tiles_0, ti.f32), ti.cast(copy // columns - tiles_1, ti.f32)
        )
        q = samples[i]
        p = q - vec2(0.5, 0.5) + shift
        if clear_of_seams(q, tiles_0, tiles_1) and inside_shape(shape, p):
            store_selected(p, samples_selected, sample_count, world_scale)
    sample_count[0] = ti.min(sample_count[0], samples_selected.shape[0])


# One sampling kernel per shape family. Mesh vertices are in world units, scaled like the table.
GENERATE = """
@ti.kernel
def generate_{shape}({shape_parameters}, samples: vec2_1d, samples_selected: vec2_1d,
                     sample_count: i32_1d, world_scale: ti.f32, tiles_0: ti.i32, tiles_1: ti.i32):
    select_samples(ti.static({shape_record}), samples, samples_selected, sample_count, world_scale,
                   tiles_0, tiles_1)
"""

KERNELS = define_shape_kernels(GENERATE, globals(), mesh_scale="world_scale")
