"""Outward surface normals of the shapes, from each shape's own distance function.

A collider's normals come from its shape, not from its rasterised cells: the cells of a rotated
face form a staircase whose directions are mostly along the grid's axes, and a body on it meets
steps instead of a slope. Each function takes a point inside the shape, in the shape's frame, and
returns the unit direction in which the distance to the surface grows fastest outwards: the
direction from the point to the nearest point of the surface. Where two parts of the surface are
equally near (a box's diagonal), the direction is the normalised sum of theirs.
"""

import taichi as ti

from common.shape_tests import BOX, CAPSULE, CIRCLE, ELLIPSE, inside_shape, inside_triangle
from common.types import vec2


@ti.func
def sign_of(x):
    """+1 or -1; the centre line of a shape counts as its upper or right side."""
    s = 1.0
    if x < 0.0:
        s = -1.0
    return s


@ti.func
def box_normal(p, he_0, he_1):
    to_side = he_0 - ti.abs(p[0])
    to_top = he_1 - ti.abs(p[1])
    n = vec2(0.0, sign_of(p[1]))
    # Why a tolerance: the diagonal's cells lie at equal distances up to rounding.
    if ti.abs(to_side - to_top) <= 1e-6 * ti.max(he_0, he_1):
        n = vec2(sign_of(p[0]), sign_of(p[1])).normalized()
    elif to_side < to_top:
        n = vec2(sign_of(p[0]), 0.0)
    return n


@ti.func
def away_from(p, q):
    """Unit direction from q to p; straight up where they meet (a disc's centre)."""
    r = p - q
    n = vec2(0.0, 1.0)
    length = r.norm()
    if length > 0.0:
        n = r / length
    return n


@ti.func
def ellipse_normal(p, radius_a, radius_b):
    # The gradient of (x/a)^2 + (y/b)^2: the normal of the ellipse through p, which is the
    # surface's own normal at the surface and close to it within the contact band.
    gradient = vec2(p[0] / (radius_a * radius_a), p[1] / (radius_b * radius_b))
    return away_from(gradient, vec2(0.0, 0.0))


@ti.func
def capsule_normal(p, hrl, cr):
    # Away from the nearest point of the capsule's core segment.
    return away_from(p, vec2(ti.min(ti.max(p[0], -hrl), hrl), 0.0))


@ti.func
def segment_parameter(p, a, b):
    """Where on segment ab (0 at a, 1 at b) the point nearest to p lies."""
    e = b - a
    t = 0.0
    length2 = e.dot(e)
    if length2 > 0.0:
        t = ti.min(ti.max((p - a).dot(e) / length2, 0.0), 1.0)
    return t


@ti.func
def mesh_cover_and_normal(p, vbo: ti.template(), ibo: ti.template(), scale):
    """Whether p lies in any whole triangle of ibo (as `inside_mesh`), and the outward normal of the
    polygon's outline (its vertices in ring order, each divided by scale) at its point nearest to
    p. One loop serves both (a ring of n corners has n - 2 triangles), so the device's loop budget
    per cell stays that of the inside test."""
    n_vertices = vbo.shape[0]
    n_triangles = ibo.shape[0] // 3
    inside = 0
    best = 1e30
    nearest = p
    nearest_edge = vec2(1.0, 0.0)
    at_corner = False
    twice_area = 0.0
    for k in range(ti.max(n_triangles, n_vertices)):
        if k < n_triangles:
            ia = ibo[3 * k]
            ib = ibo[3 * k + 1]
            ic = ibo[3 * k + 2]
            # A corner index outside the vertex array would read past it; such a triangle covers
            # nothing.
            if 0 <= ia < n_vertices and 0 <= ib < n_vertices and 0 <= ic < n_vertices:
                if inside_triangle(p, vbo[ia] / scale, vbo[ib] / scale, vbo[ic] / scale):
                    inside = 1
        if k < n_vertices:
            a = vbo[k] / scale
            b = vbo[(k + 1) % n_vertices] / scale
            twice_area += a[0] * b[1] - b[0] * a[1]
            t = segment_parameter(p, a, b)
            q = a + t * (b - a)
            d2 = (p - q).norm_sqr()
            if d2 < best:
                best = d2
                nearest = q
                nearest_edge = b - a
                at_corner = t == 0.0 or t == 1.0
    # Nearest to an edge's inside: the edge's own normal, turned outwards by the ring's winding
    # (exact also for points on the edge); nearest to a corner: from p to the corner.
    n = vec2(0.0, 1.0)
    if nearest_edge.norm_sqr() > 0.0:
        n = vec2(nearest_edge[1], -nearest_edge[0]).normalized() * sign_of(twice_area)
    if at_corner and best > 0.0:
        n = away_from(nearest, p)
    return inside, n


@ti.func
def cover_and_normal(shape: ti.template(), p):
    """Whether `shape` (a record of common.shape_tests) covers p, and its outward unit normal there
    (meaningful where it covers p)."""
    inside = 0
    n = vec2(0.0, 1.0)
    if ti.static(shape.kind == BOX):
        inside = inside_shape(shape, p)
        n = box_normal(p, shape.a, shape.b)
    elif ti.static(shape.kind == CIRCLE):
        inside = inside_shape(shape, p)
        n = away_from(p, vec2(0.0, 0.0))
    elif ti.static(shape.kind == ELLIPSE):
        inside = inside_shape(shape, p)
        n = ellipse_normal(p, shape.a, shape.b)
    elif ti.static(shape.kind == CAPSULE):
        inside = inside_shape(shape, p)
        n = capsule_normal(p, shape.a, shape.b)
    else:
        inside, n = mesh_cover_and_normal(p, shape.vbo, shape.ibo, shape.a)
    return inside, n
