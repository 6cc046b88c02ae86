"""Argument types shared by every kernel module: one name per device-array kind of the world."""

import taichi as ti

vec2 = ti.types.vector(2, ti.f32)
vec3 = ti.types.vector(3, ti.f32)
vec4 = ti.types.vector(4, ti.f32)
vec8 = ti.types.vector(8, ti.f32)
ivec2 = ti.types.vector(2, ti.i32)
ivec3 = ti.types.vector(3, ti.i32)
ivec4 = ti.types.vector(4, ti.i32)
ivec6 = ti.types.vector(6, ti.i32)
ivec12 = ti.types.vector(12, ti.i32)
mat2 = ti.types.matrix(2, 2, ti.f32)

f32_1d = ti.types.ndarray(dtype=ti.f32, ndim=1)
i32_1d = ti.types.ndarray(dtype=ti.i32, ndim=1)
vec2_1d = ti.types.ndarray(dtype=vec2, ndim=1)
vec4_1d = ti.types.ndarray(dtype=vec4, ndim=1)
vec8_1d = ti.types.ndarray(dtype=vec8, ndim=1)
ivec2_1d = ti.types.ndarray(dtype=ivec2, ndim=1)
ivec3_1d = ti.types.ndarray(dtype=ivec3, ndim=1)
ivec4_1d = ti.types.ndarray(dtype=ivec4, ndim=1)
mat2_1d = ti.types.ndarray(dtype=mat2, ndim=1)

f32_2d = ti.types.ndarray(dtype=ti.f32, ndim=2)
i32_2d = ti.types.ndarray(dtype=ti.i32, ndim=2)
vec2_2d = ti.types.ndarray(dtype=vec2, ndim=2)
ivec2_2d = ti.types.ndarray(dtype=ivec2, ndim=2)
ivec6_2d = ti.types.ndarray(dtype=ivec6, ndim=2)
ivec12_2d = ti.types.ndarray(dtype=ivec12, ndim=2)

# A 2D storage texture with one 32-bit float channel, written and read texel by texel.
r32f_texture_2d = ti.types.rw_texture(num_dimensions=2, fmt=ti.Format.r32f, lod=0)
