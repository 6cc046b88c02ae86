"""Shape-sampling module: selects the points of the sample table that fall inside a body's shape.

The table lies in the unit square; a point is tested centred on the origin (table units) and, when
selected, stored scaled by world_scale into the next free row of samples_selected. sample_count[0]
is the slot counter itself; it is clamped at the end so that it never names a row that was not written.
"""
import taichi as ti

from common.shape_tests import inside_box, inside_capsule, inside_circle, inside_ellipse, inside_mesh
from common.types import i32_1d, vec2, vec2_1d

CAPS = []


@ti.func
def table_point(samples: ti.template(), i: ti.i32):
    return samples[i] - vec2(0.5, 0.5)


@ti.func
def store_selected(p, samples_selected: ti.template(), sample_count: ti.template(), world_scale: ti.f32):
    j = ti.atomic_add(sample_count[0], 1)
    # Rows exist only up to the staging capacity; a slot past it is counted here and clamped below.
    if j < samples_selected.shape[0]:
        samples_selected[j] = p * world_scale


@ti.kernel
def generate_box(he_0: ti.f32, he_1: ti.f32, samples: vec2_1d, samples_selected: vec2_1d,
                 sample_count: i32_1d, world_scale: ti.f32):
    sample_count[0] = 0
    for i in samples:
        p = table_point(samples, i)
        if inside_box(p, he_0, he_1):
            store_selected(p, samples_selected, sample_count, world_scale)
    sample_count[0] = ti.min(sample_count[0], samples_selected.shape[0])


@ti.kernel
def generate_circle(radius: ti.f32, samples: vec2_1d, samples_selected: vec2_1d,
                    sample_count: i32_1d, world_scale: ti.f32):
    sample_count[0] = 0
    for i in samples:
        p = table_point(samples, i)
        if inside_circle(p, radius):
            store_selected(p, samples_selected, sample_count, world_scale)
    sample_count[0] = ti.min(sample_count[0], samples_selected.shape[0])


@ti.kernel
def generate_ellipse(radius_a: ti.f32, radius_b: ti.f32, samples: vec2_1d, samples_selected: vec2_1d,
                     sample_count: i32_1d, world_scale: ti.f32):
    sample_count[0] = 0
    for i in samples:
        p = table_point(samples, i)
        if inside_ellipse(p, radius_a, radius_b):
            store_selected(p, samples_selected, sample_count, world_scale)
    sample_count[0] = ti.min(sample_count[0], samples_selected.shape[0])


@ti.kernel
def generate_capsule(hrl: ti.f32, cr: ti.f32, samples: vec2_1d, samples_selected: vec2_1d,
                     sample_count: i32_1d, world_scale: ti.f32):
    sample_count[0] = 0
    for i in samples:
        p = table_point(samples, i)
        if inside_capsule(p, hrl, cr):
            store_selected(p, samples_selected, sample_count, world_scale)
    sample_count[0] = ti.min(sample_count[0], samples_selected.shape[0])


@ti.kernel
def generate_mesh(vbo: vec2_1d, ibo: i32_1d, samples: vec2_1d, samples_selected: vec2_1d,
                  sample_count: i32_1d, world_scale: ti.f32):
    sample_count[0] = 0
    for i in samples:
        p = table_point(samples, i)
        if inside_mesh(p, vbo, ibo, world_scale):
            store_selected(p, samples_selected, sample_count, world_scale)
    sample_count[0] = ti.min(sample_count[0], samples_selected.shape[0])


KERNELS = [
    ("generate_box", generate_box),
    ("generate_circle", generate_circle),
    ("generate_ellipse", generate_ellipse),
    ("generate_capsule", generate_capsule),
    ("generate_mesh", generate_mesh),
]
