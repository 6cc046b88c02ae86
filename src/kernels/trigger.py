"""Trigger module: draws trigger ids onto the fine trigger grid and clears them."""

import collections

import taichi as ti

from common.shape_kernels import define_shape_kernels
from common.shape_raster import rasterise_shape
from common.shape_tests import (
    box,
    capsule,
    circle,
    ellipse,
    mesh,
)  # noqa: F401 (the kernel text uses them)
from common.types import i32_1d, i32_2d, vec2_1d  # noqa: F401

CAPS = []

# What a trigger writes into the cells it covers: its id (the last trigger drawn wins).
TriggerCells = collections.namedtuple("TriggerCells", "grid_trigger new_trigger_id")


@ti.func
def mark_cell(i, j, inside, d, normal, cells: ti.template()):
    if inside:
        cells.grid_trigger[i, j] = cells.new_trigger_id


# The add kernels, one per shape family. Mesh vertices are in the trigger's local frame (scale 1).
# The velocities are accepted for the common layout of the shape kernels; a trigger does not move
# cells by them.
ADD_TRIGGER = """
@ti.kernel
def add_{shape}_trigger(super_sampling: ti.i32, {shape_parameters}, new_trigger_id: ti.i32,
                        new_trigger_center_0: ti.f32, new_trigger_center_1: ti.f32,
                        new_trigger_rotation: ti.f32, new_trigger_vel_0: ti.f32, new_trigger_vel_1: ti.f32,
                        world_dx: ti.f32, grid_trigger: i32_2d, world_offset_0: ti.f32,
                        world_offset_1: ti.f32):
    rasterise_shape(ti.static({shape_record}), new_trigger_center_0, new_trigger_center_1,
                    new_trigger_rotation, world_dx, super_sampling, world_offset_0, world_offset_1,
                    grid_trigger, mark_cell, ti.static(TriggerCells(grid_trigger, new_trigger_id)),
                    False)
"""
ADD_KERNELS = define_shape_kernels(ADD_TRIGGER, globals(), mesh_scale="1.0")


@ti.kernel
def remove_trigger(removed_trigger_id: ti.i32, grid_trigger: i32_2d):
    for i, j in grid_trigger:
        if grid_trigger[i, j] == removed_trigger_id:
            grid_trigger[i, j] = -1


KERNELS = [*ADD_KERNELS, ("remove_trigger", remove_trigger)]
