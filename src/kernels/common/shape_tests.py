"""Inside tests of the shapes, shared by particle sampling, collider and trigger rasterisation.

Every user applies the same edge rules, so a point on a shape's border is treated alike by all of
them: box and the straight part of a capsule exclude their border, circle, ellipse, capsule caps and
triangles include it.
"""

import collections

import taichi as ti


@ti.func
def inside_box(p, he_0: ti.f32, he_1: ti.f32) -> ti.i32:
    return (ti.abs(p[0]) < he_0) and (ti.abs(p[1]) < he_1)


@ti.func
def inside_circle(p, radius: ti.f32) -> ti.i32:
    # The root (not a squared comparison) makes a radius equal to a point's distance select it.
    return ti.sqrt(p[0] * p[0] + p[1] * p[1]) <= radius


@ti.func
def inside_ellipse(p, radius_a: ti.f32, radius_b: ti.f32) -> ti.i32:
    u = p[0] / radius_a
    w = p[1] / radius_b
    return u * u + w * w <= 1.0


@ti.func
def inside_capsule(p, hrl: ti.f32, cr: ti.f32) -> ti.i32:
    in_rect = (ti.abs(p[0]) < hrl) and (ti.abs(p[1]) < cr)
    left = p[0] + hrl
    right = p[0] - hrl
    in_left_cap = ti.sqrt(left * left + p[1] * p[1]) <= cr
    in_right_cap = ti.sqrt(right * right + p[1] * p[1]) <= cr
    return in_rect or in_left_cap or in_right_cap


@ti.func
def edge_cross(p, a, b) -> ti.f32:
    return (p[0] - a[0]) * (b[1] - a[1]) - (p[1] - a[1]) * (b[0] - a[0])


@ti.func
def inside_triangle(p, a, b, c) -> ti.i32:
    # On or left of every edge: accepts counter-clockwise triangles (y up) and their edges only.
    return (
        (edge_cross(p, a, b) <= 0.0)
        and (edge_cross(p, b, c) <= 0.0)
        and (edge_cross(p, c, a) <= 0.0)
    )


@ti.func
def inside_mesh(p, vbo: ti.template(), ibo: ti.template(), scale: ti.f32) -> ti.i32:
    """Whether p lies in any whole triangle of ibo; vertices are divided by scale first."""
    n_vertices = vbo.shape[0]
    inside = 0
    for t in range(ibo.shape[0] // 3):
        ia = ibo[3 * t]
        ib = ibo[3 * t + 1]
        ic = ibo[3 * t + 2]
        # A corner index outside the vertex array would read past it; such a triangle covers nothing.
        if 0 <= ia < n_vertices and 0 <= ib < n_vertices and 0 <= ic < n_vertices:
            if inside_triangle(p, vbo[ia] / scale, vbo[ib] / scale, vbo[ic] / scale):
                inside = 1
    return inside


# A shape handed to `inside_shape`: its family, resolved when the kernel is compiled, and its own
# arguments (the kernel's parameters). Made at compile time inside a kernel with, for example,
# `ti.static(box(he_0, he_1))`.
BOX, CIRCLE, ELLIPSE, CAPSULE, MESH = range(5)
ShapeArguments = collections.namedtuple("ShapeArguments", "kind a b vbo ibo")


def box(he_0, he_1):
    return ShapeArguments(BOX, he_0, he_1, None, None)


def circle(radius):
    return ShapeArguments(CIRCLE, radius, None, None, None)


def ellipse(radius_a, radius_b):
    return ShapeArguments(ELLIPSE, radius_a, radius_b, None, None)


def capsule(hrl, cr):
    return ShapeArguments(CAPSULE, hrl, cr, None, None)


def mesh(vbo, ibo, scale):
    """Triangles `ibo` over the vertices `vbo`, whose coordinates are divided by `scale` first."""
    return ShapeArguments(MESH, scale, None, vbo, ibo)


@ti.func
def inside_shape(shape: ti.template(), p) -> ti.i32:
    """The inside test of the shape's family, chosen at compile time."""
    inside = 0
    if ti.static(shape.kind == BOX):
        inside = inside_box(p, shape.a, shape.b)
    elif ti.static(shape.kind == CIRCLE):
        inside = inside_circle(p, shape.a)
    elif ti.static(shape.kind == ELLIPSE):
        inside = inside_ellipse(p, shape.a, shape.b)
    elif ti.static(shape.kind == CAPSULE):
        inside = inside_capsule(p, shape.a, shape.b)
    else:
        inside = inside_mesh(p, shape.vbo, shape.ibo, shape.a)
    return inside
