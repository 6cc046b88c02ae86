"""Device helpers for rasterising colliders onto the fine collider grid.

A collider is drawn by visiting every fine cell, moving the cell's position into the collider's
local frame and running the shape's inside test there; covered cells change their count and, when
added, stamp the collider's attributes onto their coarse cell.
"""
import taichi as ti

from common.types import vec2


@ti.func
def fine_cell_offset(i, j, world_dx, super_sampling, world_offset_0, world_offset_1, center_0, center_1):
    """Position of fine cell (i, j) relative to the collider centre, in world axes."""
    # Product, then quotient, then sum: the same rounding as every other user of fine positions.
    x = ti.cast(i, ti.f32) * world_dx / ti.cast(super_sampling, ti.f32) + world_offset_0
    y = ti.cast(j, ti.f32) * world_dx / ti.cast(super_sampling, ti.f32) + world_offset_1
    return vec2(x - center_0, y - center_1)


@ti.func
def to_local_frame(d, rotation):
    """Applies the inverse of the collider's rotation to an offset from its centre."""
    c = ti.cos(rotation)
    s = ti.sin(rotation)
    # Dividing by c^2 + s^2 keeps the inverse exact for the rounded cosine and sine.
    k = 1.0 / (c * c + s * s)
    return vec2(k * c * d.x + k * s * d.y, -k * s * d.x + k * c * d.y)


@ti.func
def coarse_extent(grid_collider_vel: ti.template(), grid_collider_mobility: ti.template(),
                  grid_collider_bc: ti.template(), grid_collider_cps: ti.template()):
    """Cells that all four coarse attribute arrays have, so a coarse write never leaves any of them."""
    n0 = ti.min(ti.min(grid_collider_vel.shape[0], grid_collider_mobility.shape[0]),
                ti.min(grid_collider_bc.shape[0], grid_collider_cps.shape[0]))
    n1 = ti.min(ti.min(grid_collider_vel.shape[1], grid_collider_mobility.shape[1]),
                ti.min(grid_collider_bc.shape[1], grid_collider_cps.shape[1]))
    return n0, n1


@ti.func
def stamp_coarse_attributes(I, J, n0, n1, vel, mobility, bc, cps_0, cps_1,
                            grid_collider_vel: ti.template(), grid_collider_mobility: ti.template(),
                            grid_collider_bc: ti.template(), grid_collider_cps: ti.template()):
    """Writes one collider's attributes at coarse cell (I, J); the fine cells of one coarse cell race
    here on purpose, and any one of them may win."""
    if I < n0 and J < n1:
        grid_collider_vel[I, J] = vel
        grid_collider_mobility[I, J] = mobility
        grid_collider_bc[I, J] = bc
        grid_collider_cps[I, J] = vec2(cps_0, cps_1)


@ti.func
def manipulate_cell(i, j, inside, is_delete, d, mobility, bc, cps_0, cps_1, vel_0, vel_1, angular_vel,
                    super_sampling, n0, n1, grid_collider_num_fine: ti.template(),
                    grid_collider_vel: ti.template(), grid_collider_mobility: ti.template(),
                    grid_collider_bc: ti.template(), grid_collider_cps: ti.template()):
    """Adds (is_delete 0) or removes (otherwise) one collider's cover of fine cell (i, j)."""
    if inside:
        if is_delete == 0:
            # Only this thread touches fine cell (i, j): no atomic needed.
            grid_collider_num_fine[i, j] = grid_collider_num_fine[i, j] + 1
            # Rigid-body velocity v + w x d at this fine cell, d measured in world axes.
            vel = vec2(vel_0 - d.y * angular_vel, vel_1 + d.x * angular_vel)
            stamp_coarse_attributes(i // super_sampling, j // super_sampling, n0, n1, vel, mobility, bc,
                                    cps_0, cps_1, grid_collider_vel, grid_collider_mobility,
                                    grid_collider_bc, grid_collider_cps)
        else:
            grid_collider_num_fine[i, j] = grid_collider_num_fine[i, j] - 1
