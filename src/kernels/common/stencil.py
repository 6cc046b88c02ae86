"""Quadratic B-spline stencil of a particle on the coarse grid: 3x3 nodes from a base node.

Transfers in both directions (scatter and gather) use exactly these helpers, so that a particle
reads back from the very nodes, with the very weights, it wrote to.
"""

import taichi as ti

from common.types import ivec2, vec2


@ti.func
def grid_coords(x, offset, inv_dx):
    """Grid coordinates of world position x: node (i, j) sits at integer coordinates (i, j)."""
    return (x - offset) * inv_dx


@ti.func
def truncated_index(v, n):
    """Truncates v toward zero into an index; valid is 1 only when the index lies in [0, n).

    Why the float test first: converting NaN, infinity or a huge value to int is undefined, so a
    value outside (-1, n) is refused before the conversion and index 0 is returned with valid 0.
    """
    index = 0
    valid = 0
    if v > -1.0 and v < ti.cast(n, ti.f32):
        index = ti.cast(v, ti.i32)
        if 0 <= index and index < n:
            valid = 1
    return index, valid


@ti.func
def stencil_base(X, n0, n1):
    """Base node of the 3x3 stencil around grid coordinates X, truncated toward zero per axis.

    valid is 1 only when all nine nodes (base .. base + 2 per axis) lie inside an n0 x n1 grid;
    why: callers skip a particle whose stencil would leave the grid rather than clamp it, which
    would pile its mass onto the edge nodes.
    """
    b0, valid0 = truncated_index(X[0] - 0.5, n0 - 2)
    b1, valid1 = truncated_index(X[1] - 0.5, n1 - 2)
    return ivec2(b0, b1), valid0 * valid1


@ti.func
def within_reach(x, offset, inv_dx, n0, n1):
    """1 when world position x has its whole stencil on an n0 x n1 grid: only then does the solver
    move a particle there. One that has left the grid's reach is held where it is, its velocity
    kept, until the grid covers it again."""
    base, valid = stencil_base(grid_coords(x, offset, inv_dx), n0, n1)
    return valid


@ti.func
def stencil_fx(X, base):
    """Position of the particle relative to the base node, in cells."""
    return X - ti.cast(base, ti.f32)


@ti.func
def stencil_weights(fx):
    """Rows a = 0, 1, 2 of the quadratic B-spline weights; column k is the axis."""
    return ti.Matrix.rows(
        [
            0.5 * (1.5 - fx) ** 2,
            0.75 - (fx - 1.0) ** 2,
            0.5 * (fx - 0.5) ** 2,
        ]
    )


@ti.func
def stencil_weight(w, a, b):
    """Weight of stencil node (base_0 + a, base_1 + b)."""
    return w[a, 0] * w[b, 1]


@ti.func
def stencil_offset_cells(fx, a, b):
    """Offset from the particle to stencil node (base_0 + a, base_1 + b), in cells."""
    return vec2(a - fx[0], b - fx[1])
