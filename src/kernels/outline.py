"""Outline module: marching squares over one grid of the world, as line segments.

A node is inside when its value is strictly above the isovalue. Every cell whose four corners are
not all on one side gives one segment (two for the saddle cases) between the crossing points of
its edges, in coordinates relative to node (0, 0) with the spacing passed in.
"""

import taichi as ti

from common.types import f32_2d, i32_1d, i32_2d, vec2, vec4, vec4_1d

# The segment counter is an integer atomic; no float atomic is used.
CAPS = []

# Edges of the cell with lower-left node (i, j), named by their side.
EDGE_LEFT = 0  # (i, j) to (i, j + 1)
EDGE_BOTTOM = 1  # (i, j) to (i + 1, j)
EDGE_RIGHT = 2  # (i + 1, j) to (i + 1, j + 1)
EDGE_TOP = 3  # (i, j + 1) to (i + 1, j + 1)
NO_EDGE = -1


@ti.func
def crossing(pa, va, pb, vb, isovalue):
    """Point between two nodes where the values cross the isovalue, linearly interpolated.

    The ends are ordered by value first, so both variants of an edge give the very same point.
    Only edges with one end inside and one outside are asked for: the values then differ, and
    the difference is taken in the values' own type (exact for integer grids).
    """
    if va < vb:
        pa, va, pb, vb = pb, vb, pa, va
    t = (ti.cast(va, ti.f32) - isovalue) / ti.cast(va - vb, ti.f32)
    return pa * (1.0 - t) + pb * t


@ti.func
def edge_point(edge, i, j, h, c0, c1, c2, c3, isovalue):
    p0 = vec2(ti.cast(i, ti.f32) * h, ti.cast(j, ti.f32) * h)
    p1 = vec2(ti.cast(i + 1, ti.f32) * h, ti.cast(j, ti.f32) * h)
    p2 = vec2(ti.cast(i + 1, ti.f32) * h, ti.cast(j + 1, ti.f32) * h)
    p3 = vec2(ti.cast(i, ti.f32) * h, ti.cast(j + 1, ti.f32) * h)
    point = vec2(0.0, 0.0)
    if edge == EDGE_LEFT:
        point = crossing(p0, c0, p3, c3, isovalue)
    elif edge == EDGE_BOTTOM:
        point = crossing(p0, c0, p1, c1, isovalue)
    elif edge == EDGE_RIGHT:
        point = crossing(p1, c1, p2, c2, isovalue)
    else:
        point = crossing(p3, c3, p2, c2, isovalue)
    return point


@ti.func
def cell_segments(case):
    """Start and end edges of the cell's first and second segment (NO_EDGE when absent)."""
    s0, e0, s1, e1 = NO_EDGE, NO_EDGE, NO_EDGE, NO_EDGE
    if case == 1 or case == 14:
        s0, e0 = EDGE_LEFT, EDGE_BOTTOM
    elif case == 2 or case == 13:
        s0, e0 = EDGE_RIGHT, EDGE_BOTTOM
    elif case == 3 or case == 12:
        s0, e0 = EDGE_LEFT, EDGE_RIGHT
    elif case == 4 or case == 11:
        s0, e0 = EDGE_TOP, EDGE_RIGHT
    elif case == 5 or case == 10:
        # Saddles are not disambiguated: both give the same pair.
        s0, e0, s1, e1 = EDGE_TOP, EDGE_RIGHT, EDGE_LEFT, EDGE_BOTTOM
    elif case == 6 or case == 9:
        s0, e0 = EDGE_BOTTOM, EDGE_TOP
    elif case == 7 or case == 8:
        s0, e0 = EDGE_TOP, EDGE_LEFT
    return s0, e0, s1, e1


@ti.func
def emit_segment(start, end, outline_lines: ti.template(), line_count: ti.template()):
    # The counter keeps counting past the capacity, so the host can tell how many were lost;
    # only rows that exist are written.
    k = ti.atomic_add(line_count[0], 1)
    if k < outline_lines.shape[0]:
        outline_lines[k] = vec4(start.x, start.y, end.x, end.y)


@ti.func
def trace(
    isovalue, h, n0, n1, g: ti.template(), outline_lines: ti.template(), line_count: ti.template()
):
    line_count[0] = 0
    for k in outline_lines:
        outline_lines[k] = vec4(0.0, 0.0, 0.0, 0.0)
    # The pushed size may not exceed the array: a cell is traced only when all four of its corners
    # exist in both.
    m0 = ti.min(n0, g.shape[0])
    m1 = ti.min(n1, g.shape[1])
    for i, j in g:
        if i < m0 - 1 and j < m1 - 1:
            c0 = g[i, j]
            c1 = g[i + 1, j]
            c2 = g[i + 1, j + 1]
            c3 = g[i, j + 1]
            case = 0
            if ti.cast(c0, ti.f32) > isovalue:
                case += 1
            if ti.cast(c1, ti.f32) > isovalue:
                case += 2
            if ti.cast(c2, ti.f32) > isovalue:
                case += 4
            if ti.cast(c3, ti.f32) > isovalue:
                case += 8
            s0, e0, s1, e1 = cell_segments(case)
            if s0 != NO_EDGE:
                emit_segment(
                    edge_point(s0, i, j, h, c0, c1, c2, c3, isovalue),
                    edge_point(e0, i, j, h, c0, c1, c2, c3, isovalue),
                    outline_lines,
                    line_count,
                )
            if s1 != NO_EDGE:
                emit_segment(
                    edge_point(s1, i, j, h, c0, c1, c2, c3, isovalue),
                    edge_point(e1, i, j, h, c0, c1, c2, c3, isovalue),
                    outline_lines,
                    line_count,
                )


@ti.kernel
def get_outline(
    isovalue: ti.f32,
    world_dx: ti.f32,
    world_n_grid_0: ti.i32,
    world_n_grid_1: ti.i32,
    grid_m: f32_2d,
    outline_lines: vec4_1d,
    line_count: i32_1d,
):
    trace(isovalue, world_dx, world_n_grid_0, world_n_grid_1, grid_m, outline_lines, line_count)


@ti.kernel
def get_outline_int(
    isovalue: ti.f32,
    world_dx: ti.f32,
    world_n_grid_0: ti.i32,
    world_n_grid_1: ti.i32,
    grid_m: i32_2d,
    outline_lines: vec4_1d,
    line_count: i32_1d,
):
    trace(isovalue, world_dx, world_n_grid_0, world_n_grid_1, grid_m, outline_lines, line_count)


KERNELS = [
    ("get_outline", get_outline),
    ("get_outline_int", get_outline_int),
]
