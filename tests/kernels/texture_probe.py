"""Test-only kernel module: fills r32f textures and reads them back into arrays, so that the
library's texture exports can be checked texel by texel on the device."""

import taichi as ti

CAPS = []

r32f_texture_2d = ti.types.rw_texture(num_dimensions=2, fmt=ti.Format.r32f, lod=0)


@ti.kernel
def fill_texture(tex: r32f_texture_2d, width: ti.i32, height: ti.i32, value: ti.f32):
    for x, y in ti.ndrange(width, height):
        tex.store(ti.Vector([x, y]), ti.Vector([value, 0.0, 0.0, 0.0]))


@ti.kernel
def read_texture(tex: r32f_texture_2d, texels: ti.types.ndarray(dtype=ti.f32, ndim=2)):
    for x, y in texels:
        texels[x, y] = tex.load(ti.Vector([x, y])).x


KERNELS = [("fill_texture", fill_texture), ("read_texture", read_texture)]
