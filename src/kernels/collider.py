"""Collider module: rasterises colliders onto the fine collider grid and derives the distance field
and the coarse normals from the fine counts."""

import taichi as ti

from common.collider_raster import coarse_extent, manipulate_collider, stamp_coarse_attributes
from common.shape_kernels import define_shape_kernels
from common.shape_tests import (
    box,
    capsule,
    circle,
    ellipse,
    mesh,
)  # noqa: F401 (the kernel texts use them)
from common.types import (
    f32_2d,
    i32_1d,
    i32_2d,
    ivec2,
    r32f_texture_2d,
    vec2,
    vec2_1d,
    vec2_2d,
    vec4,
    vec4_1d,
)

# Every fine cell is changed by one thread, so counts need no atomics, and no float atomic is used.
CAPS = []

# Half width of the window in which the distance field looks for the nearest free cell.
SDF_WINDOW_RADIUS = 4
NO_DISTANCE = 1e30


@ti.func
def has_cell(grid: ti.template(), i, j):
    """Whether 2D array `grid` has cell (i, j) (i, j >= 0)."""
    return i < grid.shape[0] and j < grid.shape[1]


@ti.kernel
def initialize_collider_from_image(
    bc: ti.i32,
    cps_0: ti.f32,
    cps_1: ti.f32,
    world_dx: ti.f32,
    gray_img: i32_2d,
    super_sampling: ti.i32,
    grid_collider_num_fine: i32_2d,
    grid_collider_sdf_grad: vec2_2d,
    grid_collider_vel: vec2_2d,
    grid_collider_mobility: i32_2d,
    grid_collider_bc: i32_2d,
    grid_collider_cps: vec2_2d,
    grid_collider_normal_fine: vec2_2d,
):
    rows = gray_img.shape[0]
    cols = gray_img.shape[1]
    n0, n1 = coarse_extent(
        grid_collider_vel, grid_collider_mobility, grid_collider_bc, grid_collider_cps
    )
    n0 = ti.min(n0, grid_collider_sdf_grad.shape[0])
    n1 = ti.min(n1, grid_collider_sdf_grad.shape[1])
    for i, j in grid_collider_num_fine:
        if super_sampling > 0:
            x = ti.cast(i, ti.f32) * world_dx / ti.cast(super_sampling, ti.f32)
            y = ti.cast(j, ti.f32) * world_dx / ti.cast(super_sampling, ti.f32)
            u = x * ti.cast(rows, ti.f32)
            v = y * ti.cast(cols, ti.f32)
            # The image spans [0, 1) of the grid; cells beyond it are free (skipped, not clamped, so the
            # image's last row and column are not smeared over the rest of the world). Comparing before
            # the conversion also keeps huge products from overflowing the integer.
            if 0.0 <= u < ti.cast(rows, ti.f32) and 0.0 <= v < ti.cast(cols, ti.f32):
                p = ti.min(ti.cast(u, ti.i32), rows - 1)
                q = ti.min(ti.cast(v, ti.i32), cols - 1)
                if gray_img[p, q] > 0:
                    grid_collider_num_fine[i, j] = grid_collider_num_fine[i, j] + 1
                    # An image has no shape: its cells take the distance field's direction.
                    if has_cell(grid_collider_normal_fine, i, j):
                        grid_collider_normal_fine[i, j] = vec2(0.0, 0.0)
                    I = i // super_sampling
                    J = j // super_sampling
                    if I < n0 and J < n1:
                        grid_collider_sdf_grad[I, J] = vec2(0.0, 0.0)
                    stamp_coarse_attributes(
                        I,
                        J,
                        n0,
                        n1,
                        vec2(0.0, 0.0),
                        0,
                        bc,
                        cps_0,
                        cps_1,
                        grid_collider_vel,
                        grid_collider_mobility,
                        grid_collider_bc,
                        grid_collider_cps,
                    )


# The manipulate kernels, one per shape family; the drawing is manipulate_collider's. Mesh vertices
# are already in the collider's local frame, hence the scale of 1 (an exact division).
# new_collider_id is accepted for the common layout of the shape kernels; no cell records it.
MANIPULATE_COLLIDER = """
@ti.kernel
def manipulate_{shape}_collider(
    is_delete: ti.i32, mobility: ti.i32, bc: ti.i32, cps_0: ti.f32, cps_1: ti.f32, {shape_parameters},
    new_collider_id: ti.i32, new_collider_center_0: ti.f32, new_collider_center_1: ti.f32,
    new_collider_rotation: ti.f32, new_collider_vel_0: ti.f32, new_collider_vel_1: ti.f32,
    new_collider_angular_vel: ti.f32, world_dx: ti.f32, super_sampling: ti.i32,
    grid_collider_num_fine: i32_2d, grid_collider_sdf_grad: vec2_2d, grid_collider_vel: vec2_2d,
    grid_collider_mobility: i32_2d, grid_collider_bc: i32_2d, grid_collider_cps: vec2_2d,
    world_offset_0: ti.f32, world_offset_1: ti.f32, grid_collider_normal_fine: vec2_2d,
):
    manipulate_collider(ti.static({shape_record}), is_delete, mobility, bc, cps_0, cps_1,
                        new_collider_center_0, new_collider_center_1, new_collider_rotation,
                        new_collider_vel_0, new_collider_vel_1, new_collider_angular_vel, world_dx,
                        super_sampling, grid_collider_num_fine, grid_collider_normal_fine,
                        grid_collider_vel, grid_collider_mobility,
                        grid_collider_bc, grid_collider_cps, world_offset_0, world_offset_1)
"""
MANIPULATE_KERNELS = define_shape_kernels(MANIPULATE_COLLIDER, globals(), mesh_scale="1.0")


@ti.kernel
def calc_fine_collider_sdf(
    world_dx_fine: ti.f32,
    grid_collider_num_fine: i32_2d,
    grid_collider_sdf_fine: f32_2d,
    grid_collider_sdf_grad_fine: vec2_2d,
    grid_collider_normal_fine: vec2_2d,
):
    """Distance to the nearest free cell within the window, for the contact band, and the outward
    direction there: the normal the collider's shape gave the cell, else (image cells) the
    direction to the nearest free cells."""
    nf0 = grid_collider_num_fine.shape[0]
    nf1 = grid_collider_num_fine.shape[1]
    h = world_dx_fine
    # Output cells that the count array lacks are left alone, as are count cells the outputs lack.
    for i, j in grid_collider_sdf_fine:
        if (
            i < nf0
            and j < nf1
            and i < grid_collider_sdf_grad_fine.shape[0]
            and j < grid_collider_sdf_grad_fine.shape[1]
        ):
            n = grid_collider_num_fine[i, j]
            sign = 1.0
            if n != 0:
                sign = -1.0
            best = NO_DISTANCE
            g = vec2(0.0, 0.0)
            count = 0
            # A negative count is inside for the sign but is not searched: it keeps the sentinel.
            if n > 0:
                for di in range(-SDF_WINDOW_RADIUS, SDF_WINDOW_RADIUS + 1):
                    for dj in range(-SDF_WINDOW_RADIUS, SDF_WINDOW_RADIUS + 1):
                        a = i + di
                        b = j + dj
                        # The window stops at the grid's border; the grid's outside is not free space.
                        if 0 <= a < nf0 and 0 <= b < nf1:
                            if not grid_collider_num_fine[a, b] > 0:
                                fdi = ti.cast(di, ti.f32)
                                fdj = ti.cast(dj, ti.f32)
                                dist = ti.sqrt(fdi * h * fdi * h + fdj * h * fdj * h)
                                r = vec2(ti.cast(i - a, ti.f32), ti.cast(j - b, ti.f32))
                                u = sign * r / (r.norm() + 1e-6)
                                if best > dist:
                                    best = dist
                                    g = u
                                    count = 1
                                elif ti.abs(best - dist) < 1e-6:
                                    # Free cells at the same distance share the direction.
                                    g = g + u
                                    count = count + 1
            if count > 1:
                g = g / (g.norm() + 1e-6)
            if best != NO_DISTANCE and has_cell(grid_collider_normal_fine, i, j):
                shape_normal = grid_collider_normal_fine[i, j]
                if shape_normal.norm_sqr() > 0.0:
                    g = shape_normal
            if best != NO_DISTANCE:
                grid_collider_sdf_fine[i, j] = best * sign
            else:
                grid_collider_sdf_fine[i, j] = NO_DISTANCE
            grid_collider_sdf_grad_fine[i, j] = g


@ti.func
def covered(grid_collider_num_fine: ti.template(), i, j):
    """Whether fine cell (i, j) exists and a collider covers it."""
    result = False
    if 0 <= i < grid_collider_num_fine.shape[0] and 0 <= j < grid_collider_num_fine.shape[1]:
        result = grid_collider_num_fine[i, j] > 0
    return result


@ti.func
def thin_cover_between(grid_collider_num_fine: ti.template(), i, j, step, super_sampling):
    """Distance in fine cells from fine cell (i, j) (a free node's cell) to the nearest covered
    cell on the way to the next node in direction `step`, when that node is free too: a collider
    thinner than a cell lies between them. 0 when there is none."""
    found = 0
    next_node = ivec2(i + step[0] * super_sampling, j + step[1] * super_sampling)
    if not covered(grid_collider_num_fine, next_node[0], next_node[1]):
        # A walk that stops at the first covered cell, not a loop bounded by super_sampling alone:
        # the software Vulkan driver folds a scalar argument that alone bounds a loop into the
        # shader and then compiles it anew at every launch, keeping each compilation.
        k = 1
        while found == 0 and k < super_sampling:
            if covered(grid_collider_num_fine, i + step[0] * k, j + step[1] * k):
                found = k
            k += 1
    return found


@ti.func
def nearest_thin_cover(grid_collider_num_fine: ti.template(), i, j, super_sampling):
    """The covered fine cell of a collider thinner than a cell that lies between free node cell
    (i, j) and one of its four neighbours, the nearest one first; found is False if none does."""
    best = super_sampling
    cell = ivec2(i, j)
    for step in ti.static(((-1, 0), (0, -1), (1, 0), (0, 1))):
        k = thin_cover_between(grid_collider_num_fine, i, j, step, super_sampling)
        if 0 < k < best:
            best = k
            cell = ivec2(i + k * step[0], j + k * step[1])
    return cell, best < super_sampling


@ti.kernel
def calc_collider_normal(
    super_sampling: ti.i32,
    grid_collider_num: i32_2d,
    grid_collider_sdf_grad: vec2_2d,
    grid_collider_num_fine: i32_2d,
    grid_collider_sdf_fine: f32_2d,
    grid_collider_sdf_grad_fine: vec2_2d,
    grid_collider_vel: vec2_2d,
    grid_collider_mobility: i32_2d,
    grid_collider_bc: i32_2d,
    grid_collider_cps: vec2_2d,
):
    """Coarse counts and normals, sampled at each node's fine cell. A collider thinner than a cell
    can lie between two rows of nodes and cover neither: then each of the two nodes takes it on,
    with the normal of its nearest covered cell turned to face the node and that cell's contact
    attributes, so the grid's boundary condition meets it from either side."""
    for I, J in grid_collider_num:
        # Inside the loop: a statement outside it would be a dispatch of its own.
        nf0 = ti.min(grid_collider_num_fine.shape[0], grid_collider_sdf_grad_fine.shape[0])
        nf1 = ti.min(grid_collider_num_fine.shape[1], grid_collider_sdf_grad_fine.shape[1])
        n0, n1 = coarse_extent(
            grid_collider_vel, grid_collider_mobility, grid_collider_bc, grid_collider_cps
        )
        i = I * super_sampling
        j = J * super_sampling
        # A node whose fine cell is missing (mismatched sizes or super_sampling) is left unchanged.
        if (
            0 <= i < nf0
            and 0 <= j < nf1
            and I < grid_collider_sdf_grad.shape[0]
            and J < grid_collider_sdf_grad.shape[1]
        ):
            num = grid_collider_num_fine[i, j]
            normal = grid_collider_sdf_grad_fine[i, j]
            if num == 0:
                cell, found = nearest_thin_cover(grid_collider_num_fine, i, j, super_sampling)
                if found and cell[0] < nf0 and cell[1] < nf1:
                    num = grid_collider_num_fine[cell]
                    to_node = vec2(ti.cast(i - cell[0], ti.f32), ti.cast(j - cell[1], ti.f32))
                    normal = grid_collider_sdf_grad_fine[cell]
                    if normal.dot(to_node) < 0.0:
                        normal = -normal
                    if normal.norm_sqr() == 0.0:
                        normal = to_node.normalized()
                    # The attributes were stamped on the coarse cell of the covered fine cell.
                    source = cell // super_sampling
                    if (source[0] != I or source[1] != J) and source[0] < n0 and source[1] < n1:
                        if I < n0 and J < n1:
                            grid_collider_vel[I, J] = grid_collider_vel[source]
                            grid_collider_mobility[I, J] = grid_collider_mobility[source]
                            grid_collider_bc[I, J] = grid_collider_bc[source]
                            grid_collider_cps[I, J] = grid_collider_cps[source]
            grid_collider_num[I, J] = num
            grid_collider_sdf_grad[I, J] = normal


@ti.kernel
def export_collider_sdf_line_fine(
    world_n_grid_fine_0: ti.i32,
    world_n_grid_fine_1: ti.i32,
    world_offset_0: ti.f32,
    world_offset_1: ti.f32,
    world_dx_fine: ti.f32,
    line_length: ti.f32,
    grid_collider_sdf_grad: vec2_2d,
    grid_collider_sdf_grad_fine: vec2_2d,
    grid_collider_sdf_grad_line_fine: vec4_1d,
):
    # One record per fine cell, from the cell's position along its outward direction; cells
    # without a direction give a zero-length line. Records the line array lacks are not written.
    n_lines = grid_collider_sdf_grad_line_fine.shape[0]
    for i, j in grid_collider_sdf_grad_fine:
        k = i * world_n_grid_fine_1 + j
        if j < world_n_grid_fine_1 and 0 <= k < n_lines:
            p = vec2(
                world_dx_fine * ti.cast(i, ti.f32) + world_offset_0,
                world_dx_fine * ti.cast(j, ti.f32) + world_offset_1,
            )
            g = grid_collider_sdf_grad_fine[i, j]
            grid_collider_sdf_grad_line_fine[k] = vec4(
                p.x, p.y, p.x + g.x * line_length, p.y + g.y * line_length
            )


@ti.kernel
def initialize_texture_from_ndarray(
    tex_size_0: ti.i32,
    tex_size_1: ti.i32,
    tex: r32f_texture_2d,
    img: i32_2d,
    y_flipped: ti.i32,
    scale: ti.f32,
):
    w = ti.max(0, tex_size_0)
    h = ti.max(0, tex_size_1)
    sign = 1
    if y_flipped != 0:
        sign = -1
    for k in range(w * h):
        x = k // h
        y = k - x * h
        row = y_flipped * (tex_size_1 - 1) + sign * y
        # A texel whose grid cell does not exist (a size larger than the grid, or a flip value
        # other than 0 and 1) is left as it is rather than read from outside the grid.
        if x < img.shape[0] and 0 <= row < img.shape[1]:
            tex.store(ivec2(x, y), vec4(ti.cast(img[x, row], ti.f32) * scale, 0.0, 0.0, 0.0))


KERNELS = [
    ("initialize_collider_from_image", initialize_collider_from_image),
    *MANIPULATE_KERNELS,
    ("calc_fine_collider_sdf", calc_fine_collider_sdf),
    ("calc_collider_normal", calc_collider_normal),
    ("export_collider_sdf_line_fine", export_collider_sdf_line_fine),
    ("initialize_texture_from_ndarray", initialize_texture_from_ndarray),
]
