"""Shape-sampling module: selects the points of the sample table that fall inside a body's shape.

The table lies in the unit square; a point is tested centred on the origin (table units) and, when
selected, stored scaled by world_scale into the next free row of samples_selected. sample_count[0]
is the slot counter itself; it is clamped at the end so that it never names a row that was not written.
"""

import taichi as ti

from common.shape_kernels import define_shape_kernels
from common.shape_tests import box, capsule, circle, ellipse, inside_shape, mesh  # noqa: F401
from common.types import i32_1d, vec2, vec2_1d

CAPS = []


@ti.func
def table_point(samples: ti.template(), i: ti.i32):
    return samples[i] - vec2(0.5, 0.5)


@ti.func
def store_selected(
    p, samples_selected: ti.template(), sample_count: ti.template(), world_scale: ti.f32
):
    j = ti.atomic_add(sample_count[0], 1)
    # Rows exist only up to the staging capacity; a slot past it is counted here and clamped below.
    if j < samples_selected.shape[0]:
        samples_selected[j] = p * world_scale


@ti.func
def select_samples(
    shape: ti.template(),
    samples: ti.template(),
    samples_selected: ti.template(),
    sample_count: ti.template(),
    world_scale: ti.f32,
):
    """The body of every generate_* kernel: the table points inside the shape, in any order."""
    sample_count[0] = 0
    for i in samples:
        p = table_point(samples, i)
        if inside_shape(shape, p):
            store_selected(p, samples_selected, sample_count, world_scale)
    sample_count[0] = ti.min(sample_count[0], samples_selected.shape[0])


# One sampling kernel per shape family. Mesh vertices are in world units, scaled like the table.
GENERATE = """
@ti.kernel
def generate_{shape}({shape_parameters}, samples: vec2_1d, samples_selected: vec2_1d,
                     sample_count: i32_1d, world_scale: ti.f32):
    select_samples(ti.static({shape_record}), samples, samples_selected, sample_count, world_scale)
"""

KERNELS = define_shape_kernels(GENERATE, globals(), mesh_scale="world_scale")
