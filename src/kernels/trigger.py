"""Trigger module: draws trigger ids onto the fine trigger grid and clears them."""
import taichi as ti

from common.collider_raster import fine_cell_offset, to_local_frame
from common.shape_tests import inside_box, inside_capsule, inside_circle, inside_ellipse, inside_mesh
from common.types import i32_1d, i32_2d, vec2_1d

CAPS = []


@ti.func
def local_cell(i, j, world_dx, super_sampling, world_offset_0, world_offset_1, center_0, center_1, rotation):
    d = fine_cell_offset(i, j, world_dx, super_sampling, world_offset_0, world_offset_1, center_0, center_1)
    return to_local_frame(d, rotation)


@ti.kernel
def add_box_trigger(super_sampling: ti.i32, he_0: ti.f32, he_1: ti.f32, new_trigger_id: ti.i32,
                    new_trigger_center_0: ti.f32, new_trigger_center_1: ti.f32, new_trigger_rotation: ti.f32,
                    new_trigger_vel_0: ti.f32, new_trigger_vel_1: ti.f32, world_dx: ti.f32, grid_trigger: i32_2d,
                    world_offset_0: ti.f32, world_offset_1: ti.f32):
    for i, j in grid_trigger:
        if super_sampling > 0:
            l = local_cell(i, j, world_dx, super_sampling, world_offset_0, world_offset_1, new_trigger_center_0,
                           new_trigger_center_1, new_trigger_rotation)
            if inside_box(l, he_0, he_1):
                grid_trigger[i, j] = new_trigger_id


@ti.kernel
def add_circle_trigger(super_sampling: ti.i32, radius: ti.f32, new_trigger_id: ti.i32,
                       new_trigger_center_0: ti.f32, new_trigger_center_1: ti.f32, new_trigger_rotation: ti.f32,
                       new_trigger_vel_0: ti.f32, new_trigger_vel_1: ti.f32, world_dx: ti.f32, grid_trigger: i32_2d,
                       world_offset_0: ti.f32, world_offset_1: ti.f32):
    for i, j in grid_trigger:
        if super_sampling > 0:
            l = local_cell(i, j, world_dx, super_sampling, world_offset_0, world_offset_1, new_trigger_center_0,
                           new_trigger_center_1, new_trigger_rotation)
            if inside_circle(l, radius):
                grid_trigger[i, j] = new_trigger_id


@ti.kernel
def add_ellipse_trigger(super_sampling: ti.i32, radius_a: ti.f32, radius_b: ti.f32, new_trigger_id: ti.i32,
                        new_trigger_center_0: ti.f32, new_trigger_center_1: ti.f32, new_trigger_rotation: ti.f32,
                        new_trigger_vel_0: ti.f32, new_trigger_vel_1: ti.f32, world_dx: ti.f32,
                        grid_trigger: i32_2d, world_offset_0: ti.f32, world_offset_1: ti.f32):
    for i, j in grid_trigger:
        if super_sampling > 0:
            l = local_cell(i, j, world_dx, super_sampling, world_offset_0, world_offset_1, new_trigger_center_0,
                           new_trigger_center_1, new_trigger_rotation)
            if inside_ellipse(l, radius_a, radius_b):
                grid_trigger[i, j] = new_trigger_id


@ti.kernel
def add_capsule_trigger(super_sampling: ti.i32, hrl: ti.f32, cr: ti.f32, new_trigger_id: ti.i32,
                        new_trigger_center_0: ti.f32, new_trigger_center_1: ti.f32, new_trigger_rotation: ti.f32,
                        new_trigger_vel_0: ti.f32, new_trigger_vel_1: ti.f32, world_dx: ti.f32,
                        grid_trigger: i32_2d, world_offset_0: ti.f32, world_offset_1: ti.f32):
    for i, j in grid_trigger:
        if super_sampling > 0:
            l = local_cell(i, j, world_dx, super_sampling, world_offset_0, world_offset_1, new_trigger_center_0,
                           new_trigger_center_1, new_trigger_rotation)
            if inside_capsule(l, hrl, cr):
                grid_trigger[i, j] = new_trigger_id


@ti.kernel
def add_mesh_trigger(super_sampling: ti.i32, vbo: vec2_1d, ibo: i32_1d, new_trigger_id: ti.i32,
                     new_trigger_center_0: ti.f32, new_trigger_center_1: ti.f32, new_trigger_rotation: ti.f32,
                     new_trigger_vel_0: ti.f32, new_trigger_vel_1: ti.f32, world_dx: ti.f32, grid_trigger: i32_2d,
                     world_offset_0: ti.f32, world_offset_1: ti.f32):
    for i, j in grid_trigger:
        if super_sampling > 0:
            l = local_cell(i, j, world_dx, super_sampling, world_offset_0, world_offset_1, new_trigger_center_0,
                           new_trigger_center_1, new_trigger_rotation)
            if inside_mesh(l, vbo, ibo, 1.0):
                grid_trigger[i, j] = new_trigger_id


@ti.kernel
def remove_trigger(removed_trigger_id: ti.i32, grid_trigger: i32_2d):
    for i, j in grid_trigger:
        if grid_trigger[i, j] == removed_trigger_id:
            grid_trigger[i, j] = -1


KERNELS = [
    ("add_box_trigger", add_box_trigger),
    ("add_circle_trigger", add_circle_trigger),
    ("add_ellipse_trigger", add_ellipse_trigger),
    ("add_capsule_trigger", add_capsule_trigger),
    ("add_mesh_trigger", add_mesh_trigger),
    ("remove_trigger", remove_trigger),
]
