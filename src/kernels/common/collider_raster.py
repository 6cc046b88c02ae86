"""Device helpers for rasterising colliders onto the fine collider grid.

A collider is drawn by `rasterise_shape` (common/shape_raster.py); covered cells change their count
and, when added, record the shape's own outward normal and stamp the collider's attributes onto
their coarse cell.
"""

import collections

import taichi as ti

from common.shape_raster import rasterise_shape
from common.types import vec2

# What a collider writes into a cell: add (is_delete 0) or remove its cover, with its attributes.
ColliderCells = collections.namedtuple(
    "ColliderCells",
    "is_delete mobility bc cps_0 cps_1 vel_0 vel_1 angular_vel super_sampling n0 n1 grid_collider_num_fine "
    "grid_collider_normal_fine grid_collider_vel grid_collider_mobility grid_collider_bc grid_collider_cps",
)


@ti.func
def coarse_extent(
    grid_collider_vel: ti.template(),
    grid_collider_mobility: ti.template(),
    grid_collider_bc: ti.template(),
    grid_collider_cps: ti.template(),
):
    """Cells that all four coarse attribute arrays have, so a coarse write never leaves any of them."""
    n0 = ti.min(
        ti.min(grid_collider_vel.shape[0], grid_collider_mobility.shape[0]),
        ti.min(grid_collider_bc.shape[0], grid_collider_cps.shape[0]),
    )
    n1 = ti.min(
        ti.min(grid_collider_vel.shape[1], grid_collider_mobility.shape[1]),
        ti.min(grid_collider_bc.shape[1], grid_collider_cps.shape[1]),
    )
    return n0, n1


@ti.func
def stamp_coarse_attributes(
    I,
    J,
    n0,
    n1,
    vel,
    mobility,
    bc,
    cps_0,
    cps_1,
    grid_collider_vel: ti.template(),
    grid_collider_mobility: ti.template(),
    grid_collider_bc: ti.template(),
    grid_collider_cps: ti.template(),
):
    """Writes one collider's attributes at coarse cell (I, J); the fine cells of one coarse cell race
    here on purpose, and any one of them may win."""
    if I < n0 and J < n1:
        grid_collider_vel[I, J] = vel
        grid_collider_mobility[I, J] = mobility
        grid_collider_bc[I, J] = bc
        grid_collider_cps[I, J] = vec2(cps_0, cps_1)


@ti.func
def manipulate_cell(i, j, inside, d, normal, c: ti.template()):
    """Adds (is_delete 0) or removes (otherwise) one collider's cover of fine cell (i, j).

    The last collider added over a cell gives it its normal; removing a collider clears the
    normals of its cells, so where another collider still covers them the distance field's own
    direction serves (a stale normal could point anywhere)."""
    # Why the test: a normal array smaller than the count array is never written past.
    has_normal = (
        i < c.grid_collider_normal_fine.shape[0] and j < c.grid_collider_normal_fine.shape[1]
    )
    if inside:
        if c.is_delete == 0:
            # Only this thread touches fine cell (i, j): no atomic needed.
            c.grid_collider_num_fine[i, j] = c.grid_collider_num_fine[i, j] + 1
            if has_normal:
                c.grid_collider_normal_fine[i, j] = normal
            # Rigid-body velocity v + w x d at this fine cell, d measured in world axes.
            vel = vec2(c.vel_0 - d.y * c.angular_vel, c.vel_1 + d.x * c.angular_vel)
            stamp_coarse_attributes(
                i // c.super_sampling,
                j // c.super_sampling,
                c.n0,
                c.n1,
                vel,
                c.mobility,
                c.bc,
                c.cps_0,
                c.cps_1,
                c.grid_collider_vel,
                c.grid_collider_mobility,
                c.grid_collider_bc,
                c.grid_collider_cps,
            )
        else:
            c.grid_collider_num_fine[i, j] = c.grid_collider_num_fine[i, j] - 1
            if has_normal:
                c.grid_collider_normal_fine[i, j] = vec2(0.0, 0.0)


@ti.func
def manipulate_collider(
    shape: ti.template(),
    is_delete: ti.template(),
    mobility: ti.template(),
    bc: ti.template(),
    cps_0: ti.template(),
    cps_1: ti.template(),
    center_0: ti.template(),
    center_1: ti.template(),
    rotation: ti.template(),
    vel_0: ti.template(),
    vel_1: ti.template(),
    angular_vel: ti.template(),
    world_dx: ti.template(),
    super_sampling: ti.template(),
    grid_collider_num_fine: ti.template(),
    grid_collider_normal_fine: ti.template(),
    grid_collider_vel: ti.template(),
    grid_collider_mobility: ti.template(),
    grid_collider_bc: ti.template(),
    grid_collider_cps: ti.template(),
    world_offset_0: ti.template(),
    world_offset_1: ti.template(),
):
    """The body of every manipulate_*_collider kernel: one collider drawn on (or erased from) the grid.
    Every value is passed through as it is (templates): a copy into a local variable would be a
    statement outside the loop, which costs the kernel one extra single-invocation dispatch."""
    n0, n1 = coarse_extent(
        grid_collider_vel, grid_collider_mobility, grid_collider_bc, grid_collider_cps
    )
    cells = ti.static(
        ColliderCells(
            is_delete,
            mobility,
            bc,
            cps_0,
            cps_1,
            vel_0,
            vel_1,
            angular_vel,
            super_sampling,
            n0,
            n1,
            grid_collider_num_fine,
            grid_collider_normal_fine,
            grid_collider_vel,
            grid_collider_mobility,
            grid_collider_bc,
            grid_collider_cps,
        )
    )
    rasterise_shape(
        shape,
        center_0,
        center_1,
        rotation,
        world_dx,
        super_sampling,
        world_offset_0,
        world_offset_1,
        grid_collider_num_fine,
        manipulate_cell,
        cells,
        True,
    )
