"""Families of five kernels, one per shape, written once.

Rasterising a collider or a trigger and sampling a body are each one kernel per shape family (box,
circle, ellipse, capsule, mesh) that differ only in the shape's own parameters. Such a family is
written as the text of one kernel, with `{shape}` in its name, `{shape_parameters}` where the shape's
parameters go and `{shape_record}` where the shape is handed on (as `ti.static({shape_record})`, a
record of `common.shape_tests`); `define_shape_kernels` defines it once per family. Each kernel keeps
its own name and its whole parameter list, which the module build reads as from any other kernel.
(Taichi reads a kernel from its source text, so each text is registered with the line cache under
the kernel's name.)
"""

import linecache

SHAPES = ("box", "circle", "ellipse", "capsule", "mesh")

SHAPE_PARAMETERS = {
    "box": "he_0: ti.f32, he_1: ti.f32",
    "circle": "radius: ti.f32",
    "ellipse": "radius_a: ti.f32, radius_b: ti.f32",
    "capsule": "hrl: ti.f32, cr: ti.f32",
    "mesh": "vbo: vec2_1d, ibo: i32_1d",
}

SHAPE_RECORDS = {
    "box": "box(he_0, he_1)",
    "circle": "circle(radius)",
    "ellipse": "ellipse(radius_a, radius_b)",
    "capsule": "capsule(hrl, cr)",
    "mesh": "mesh(vbo, ibo, {mesh_scale})",
}


def define_shape_kernels(text, namespace, mesh_scale):
    """Defines the kernel `text` once per shape family in `namespace` (the module's globals, which
    must hold what the text uses) and returns the (name, kernel) pairs in family order. `mesh_scale`
    is the expression the mesh's vertices are divided by."""
    kernels = []
    for shape in SHAPES:
        record = SHAPE_RECORDS[shape].format(mesh_scale=mesh_scale)
        source = text.format(
            shape=shape, shape_parameters=SHAPE_PARAMETERS[shape], shape_record=record
        )
        before = set(namespace)
        filename = f"<{namespace['__name__']} {shape} kernel>"
        linecache.cache[filename] = (len(source), None, source.splitlines(True), filename)
        exec(compile(source, filename, "exec"), namespace)
        (name,) = set(namespace) - before
        kernels.append((name, namespace[name]))
    return kernels
