"""Rasterising a shape onto a fine grid, written once for every shape family and every target.

Every fine cell is visited by one thread, in a flat loop over the whole fine grid (sized from the
grid array itself, so no write can leave it wherever the shape is); the cell's position is moved
into the shape's frame and the shape's inside test decides. What a cell becomes is the caller's:
`write_cell(i, j, inside, d, normal, target)` is a function chosen at compile time with its own
bundle of arrays and values `target` (a collider's count and attributes, a trigger's id, ...);
`normal` is the shape's outward normal at the cell in world axes when the caller asks for normals,
else (0, 0). A
super_sampling below 1 has no fine-to-coarse mapping and draws nothing. The rotation is inverted per
thread rather than once in a serial task: every thread computes the same value, and no
kernel-global temporary is needed.
"""

import taichi as ti

from common.shape_normals import cover_and_normal
from common.shape_tests import inside_shape
from common.types import vec2


@ti.func
def fine_cell_offset(
    i, j, world_dx, super_sampling, world_offset_0, world_offset_1, center_0, center_1
):
    """Position of fine cell (i, j) relative to the shape's centre, in world axes."""
    # Product, then quotient, then sum: the same rounding as every other user of fine positions.
    x = ti.cast(i, ti.f32) * world_dx / ti.cast(super_sampling, ti.f32) + world_offset_0
    y = ti.cast(j, ti.f32) * world_dx / ti.cast(super_sampling, ti.f32) + world_offset_1
    return vec2(x - center_0, y - center_1)


@ti.func
def to_local_frame(d, rotation):
    """Applies the inverse of the shape's rotation to an offset from its centre."""
    c = ti.cos(rotation)
    s = ti.sin(rotation)
    # Dividing by c^2 + s^2 keeps the inverse exact for the rounded cosine and sine.
    k = 1.0 / (c * c + s * s)
    return vec2(k * c * d.x + k * s * d.y, -k * s * d.x + k * c * d.y)


@ti.func
def to_world_axes(n, rotation):
    """Applies the shape's rotation to a direction of its frame."""
    c = ti.cos(rotation)
    s = ti.sin(rotation)
    return vec2(c * n.x - s * n.y, s * n.x + c * n.y)


@ti.func
def rasterise_shape(
    shape: ti.template(),
    center_0: ti.template(),
    center_1: ti.template(),
    rotation: ti.template(),
    world_dx: ti.template(),
    super_sampling: ti.template(),
    world_offset_0: ti.template(),
    world_offset_1: ti.template(),
    fine_grid: ti.template(),
    write_cell: ti.template(),
    target: ti.template(),
    normals: ti.template(),
):
    """Calls write_cell for every cell of fine_grid with whether the posed shape covers it (and,
    with `normals`, the shape's outward normal there). The
    values are passed through as they are (templates): a copy into a local variable would be a
    statement outside the loop, which costs the kernel one extra single-invocation dispatch."""
    nf0 = fine_grid.shape[0]
    nf1 = fine_grid.shape[1]
    for index in range(nf0 * nf1):
        if super_sampling > 0:
            i = index // nf1
            j = index % nf1
            d = fine_cell_offset(
                i, j, world_dx, super_sampling, world_offset_0, world_offset_1, center_0, center_1
            )
            local = to_local_frame(d, rotation)
            if ti.static(normals):
                inside, n = cover_and_normal(shape, local)
                write_cell(i, j, inside, d, to_world_axes(n, rotation), target)
            else:
                write_cell(i, j, inside_shape(shape, local), d, vec2(0.0, 0.0), target)
