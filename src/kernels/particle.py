"""Particle module: adding, updating, removing and compacting particles and bodies.

Counts pushed by the host are never trusted further than the arrays reach: every loop is bounded by
the rows its arrays really have, and every body id read from a particle is checked before it indexes
a per-body array.
"""

import taichi as ti

from common.constants import (
    MOBILITY_DEACTIVATED_BIT,
    MOBILITY_STATIC,
    PARTICLE_REMOVAL_BIT,
    STATIC_PARTICLE_MASS,
)
from common.materials import neutral_plastic_state
from common.stencil import within_reach
from common.types import f32_1d, i32_1d, ivec3, ivec3_1d, mat2, mat2_1d, vec2, vec2_1d, vec4_1d

# No capability needed: Taichi 1.7.4 lowers the float minima and maxima of calc_aabb to
# compare-and-swap loops even when the float min/max capability is listed, which would then only
# declare a device extension the module does not use.
CAPS = []

NO_BOX_LOW = 1e30
NO_BOX_HIGH = -1e30
# update_body reduces in a single workgroup of this many threads, so that the centroid needs no
# scratch array beyond workgroup memory.
CENTROID_THREADS = 256


# No row yet: above every row an i32 can name.
NO_ROW = 2147483647


@ti.func
def live_rows(count: ti.i32, rows: ti.i32) -> ti.i32:
    return ti.max(0, ti.min(count, rows))


@ti.kernel
def apply_offset(arr: vec2_1d, offset_0: ti.f32, offset_1: ti.f32):
    for i in arr:
        arr[i] -= ti.Vector([offset_0, offset_1])


@ti.kernel
def apply_offset_vec4(arr: vec4_1d, offset_0: ti.f32, offset_1: ti.f32):
    for i in arr:
        arr[i] -= ti.Vector([offset_0, offset_1, offset_0, offset_1])


@ti.kernel
def calc_aabb(
    world_max_n_bodies: ti.i32,
    world_cur_n_particles: ti.i32,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_bid: i32_1d,
    body_mobility: i32_1d,
    body_low_corner: vec2_1d,
    body_high_corner: vec2_1d,
    particle_box: vec4_1d,
):
    """Each body's box of its particles, and (row 0 of `particle_box`: low x, low y, high x,
    high y) the box of all of them; a body without particles keeps the empty box, and so does
    `particle_box` without any (it is left as it was when there is no body row). Row 1 holds the
    squared speed of the fastest particle of a moving body (0 without one), for the frame's
    substep length: the host reads both rows at once."""
    n_bodies = live_rows(
        world_max_n_bodies, ti.min(body_low_corner.shape[0], body_high_corner.shape[0])
    )
    for b in range(n_bodies):
        body_low_corner[b] = vec2(NO_BOX_LOW, NO_BOX_LOW)
        body_high_corner[b] = vec2(NO_BOX_HIGH, NO_BOX_HIGH)
        if b == 0 and particle_box.shape[0] > 0:
            particle_box[0] = ti.Vector([NO_BOX_LOW, NO_BOX_LOW, NO_BOX_HIGH, NO_BOX_HIGH])
            if particle_box.shape[0] > 1:
                particle_box[1] = ti.Vector([0.0, 0.0, 0.0, 0.0])
    n = live_rows(world_cur_n_particles, ti.min(particle_x.shape[0], particle_bid.shape[0]))
    has_speed = particle_box.shape[0] > 1 and particle_v.shape[0] >= n
    for i in range(n):
        b = particle_bid[i]
        # Only rows reset above take part; any other id would index past them or read stale boxes.
        if 0 <= b < n_bodies:
            x = particle_x[i]
            ti.atomic_min(body_low_corner[b][0], x[0])
            ti.atomic_min(body_low_corner[b][1], x[1])
            ti.atomic_max(body_high_corner[b][0], x[0])
            ti.atomic_max(body_high_corner[b][1], x[1])
            moving = False
            if b < body_mobility.shape[0]:
                mobility = body_mobility[b]
                moving = mobility != MOBILITY_STATIC and (mobility & MOBILITY_DEACTIVATED_BIT) == 0
            if has_speed and moving:
                v = particle_v[i]
                speed2 = v.dot(v)
                # Only a particle faster than the row already holds contends for it; a
                # non-finite speed is left out (it fails the comparison).
                if speed2 > particle_box[1][0] and speed2 <= 3.0e38:
                    ti.atomic_max(particle_box[1][0], speed2)
    # The bodies' boxes fold into the world's: atomics of every particle on one row would contend.
    for b in range(n_bodies):
        low = body_low_corner[b]
        high = body_high_corner[b]
        if particle_box.shape[0] > 0 and low[0] <= high[0]:  # a body with particles
            ti.atomic_min(particle_box[0][0], low[0])
            ti.atomic_min(particle_box[0][1], low[1])
            ti.atomic_max(particle_box[0][2], high[0])
            ti.atomic_max(particle_box[0][3], high[1])


@ti.kernel
def deactivate_offscreen_bodies(
    world_max_n_bodies: ti.i32,
    body_mobility: i32_1d,
    body_low_corner: vec2_1d,
    body_high_corner: vec2_1d,
    world_offset_0: ti.f32,
    world_offset_1: ti.f32,
    world_extent_0: ti.f32,
    world_extent_1: ti.f32,
    world_dx: ti.f32,
    out_world_boundary_policy: ti.i32,
):
    """Keeps the out-of-domain bit current: set while a body's box lies wholly outside the domain
    (less half a cell at each border), cleared once it overlaps it again. A body only partly
    outside keeps moving; its particles beyond the grid's reach are held one by one by the solver.
    The policy is applied by flag_particles_leaving_domain."""
    margin = 0.5 * world_dx
    low = vec2(world_offset_0, world_offset_1) + margin
    high = vec2(world_offset_0 + world_extent_0, world_offset_1 + world_extent_1) - margin
    n_bodies = live_rows(
        world_max_n_bodies,
        ti.min(body_mobility.shape[0], body_low_corner.shape[0], body_high_corner.shape[0]),
    )
    for b in range(n_bodies):
        lo = body_low_corner[b]
        hi = body_high_corner[b]
        # An empty slot's box (1e30 low, -1e30 high) is never outside: it has no particle.
        has_particles = lo[0] <= hi[0]
        outside = has_particles and (
            hi[0] < low[0] or hi[1] < low[1] or lo[0] > high[0] or lo[1] > high[1]
        )
        if outside:
            body_mobility[b] |= MOBILITY_DEACTIVATED_BIT
        elif body_mobility[b] & MOBILITY_DEACTIVATED_BIT:
            body_mobility[b] &= ~MOBILITY_DEACTIVATED_BIT


@ti.func
def lifetime_rows(
    world_cur_n_particles,
    particle_bid: ti.template(),
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_lifetime: ti.template(),
    particle_flags: ti.template(),
):
    """The live rows the lifetime passes may touch: no more than every array they read holds."""
    return live_rows(
        world_cur_n_particles,
        ti.min(
            particle_bid.shape[0],
            particle_x.shape[0],
            particle_v.shape[0],
            particle_lifetime.shape[0],
            particle_flags.shape[0],
        ),
    )


@ti.kernel
def flag_particles_leaving_domain(
    world_cur_n_particles: ti.i32,
    body_mobility: i32_1d,
    particle_bid: i32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_lifetime: i32_1d,
    particle_flags: i32_1d,
    world_offset_0: ti.f32,
    world_offset_1: ti.f32,
    world_inv_dx: ti.f32,
    world_n_grid_0: ti.i32,
    world_n_grid_1: ti.i32,
):
    """Policy 1 only, launched just before update_lifetime_and_flags: marks for removal the
    particles of bodies wholly out of the domain and every particle beyond the grid's reach (the
    ones the solver holds).

    Why a kernel of its own and not a branch on the policy inside the lifetime pass: Mesa's
    software Vulkan driver (lavapipe 22.3) folds the scalar arguments that decide a kernel's
    branches into its shader when that drops much of the code, and then compiles the shader anew
    at every launch and keeps each compilation. The lifetime pass with this work behind a policy
    branch was compiled once a frame under the default policy, about 120 KiB a frame for good."""
    n = lifetime_rows(
        world_cur_n_particles, particle_bid, particle_x, particle_v, particle_lifetime, particle_flags
    )
    offset = vec2(world_offset_0, world_offset_1)
    for i in range(n):
        b = particle_bid[i]
        # A particle whose body has no row cannot be out of the domain.
        if 0 <= b < body_mobility.shape[0]:
            if body_mobility[b] & MOBILITY_DEACTIVATED_BIT:
                particle_flags[i] |= PARTICLE_REMOVAL_BIT
        if not within_reach(particle_x[i], offset, world_inv_dx, world_n_grid_0, world_n_grid_1):
            particle_flags[i] |= PARTICLE_REMOVAL_BIT


@ti.kernel
def update_lifetime_and_flags(
    world_cur_n_particles: ti.i32,
    particle_count: i32_1d,
    particle_bid: i32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_lifetime: i32_1d,
    particle_flags: i32_1d,
):
    """Ages every live particle by one frame and counts the survivors: a particle dies when its
    lifetime runs out or when it is marked for removal (under policy 1,
    flag_particles_leaving_domain marks the ones that left the domain)."""
    n = lifetime_rows(
        world_cur_n_particles, particle_bid, particle_x, particle_v, particle_lifetime, particle_flags
    )
    # Each particle is decided by its own row only, so one thread per particle gives the same count
    # as a pass in order; the survivors are counted down from n.
    particle_count[0] = n
    for i in range(n):
        lifetime = particle_lifetime[i] - 1
        particle_lifetime[i] = lifetime
        if lifetime <= 0 or (particle_flags[i] & PARTICLE_REMOVAL_BIT):
            particle_x[i] = vec2(0.0, 0.0)
            particle_v[i] = vec2(0.0, 0.0)
            ti.atomic_sub(particle_count[0], 1)


@ti.func
def add_velocity_about_centroid(
    t,
    bid,
    dv,
    dw,
    world_cur_n_particles,
    particle_bid: ti.template(),
    particle_x: ti.template(),
    particle_v: ti.template(),
):
    """Adds dv plus a spin dw about the centroid of body bid's particles; thread t of one workgroup
    of CENTROID_THREADS threads. A body without particles is left alone."""
    count = ti.simt.block.SharedArray((CENTROID_THREADS,), ti.i32)
    sum_x = ti.simt.block.SharedArray((CENTROID_THREADS,), ti.f32)
    sum_y = ti.simt.block.SharedArray((CENTROID_THREADS,), ti.f32)
    n = live_rows(
        world_cur_n_particles,
        ti.min(particle_bid.shape[0], particle_x.shape[0], particle_v.shape[0]),
    )
    k = 0
    s = vec2(0.0, 0.0)
    i = t
    while i < n:
        if particle_bid[i] == bid:
            k += 1
            s += particle_x[i]
        i += CENTROID_THREADS
    count[t] = k
    sum_x[t] = s[0]
    sum_y[t] = s[1]
    ti.simt.block.sync()
    for level in ti.static(range(CENTROID_THREADS.bit_length() - 1)):
        stride = CENTROID_THREADS >> (level + 1)
        # Plain loads and stores: an augmented assignment would become an atomic, and float
        # atomics on workgroup memory do not build on every device.
        if t < stride:
            count[t] = count[t] + count[t + stride]
            sum_x[t] = sum_x[t] + sum_x[t + stride]
            sum_y[t] = sum_y[t] + sum_y[t + stride]
        ti.simt.block.sync()
    total = count[0]
    if total > 0:
        c = vec2(sum_x[0], sum_y[0]) / ti.cast(total, ti.f32)
        i = t
        while i < n:
            if particle_bid[i] == bid:
                r = particle_x[i] - c
                # Each row belongs to one thread, so no atomic is needed.
                particle_v[i] = particle_v[i] + dv + dw * vec2(-r[1], r[0])
            i += CENTROID_THREADS


@ti.func
def is_live_row_of(i, bid, world_cur_n_particles, particle_bid: ti.template()):
    """Row i is a live particle of body bid (rows past the body-id array count as no body's)."""
    result = False
    if i < world_cur_n_particles and i < particle_bid.shape[0]:
        result = particle_bid[i] == bid
    return result


@ti.kernel
def update_body(
    new_body_id: ti.i32,
    new_body_center_0: ti.f32,
    new_body_center_1: ti.f32,
    new_body_rotation: ti.f32,
    new_body_vel_0: ti.f32,
    new_body_vel_1: ti.f32,
    new_body_angular_vel: ti.f32,
    delta_vel_0: ti.f32,
    delta_vel_1: ti.f32,
    delta_angular_vel: ti.f32,
    new_body_material_id: ti.i32,
    new_body_mobility: ti.i32,
    new_body_p_vol: ti.f32,
    new_body_p_rho: ti.f32,
    new_body_E: ti.f32,
    new_body_nu: ti.f32,
    body_id: i32_1d,
    body_p_mass: f32_1d,
    body_p_vol: f32_1d,
    body_rho: f32_1d,
    body_material: i32_1d,
    body_mobility: i32_1d,
    body_E: f32_1d,
    body_nu: f32_1d,
    world_cur_n_particles: ti.i32,
    particle_bid: i32_1d,
    new_particle_local_x: vec2_1d,
    new_particle_lifetime: i32_1d,
    new_particle_count: i32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_F: mat2_1d,
    particle_Jp: f32_1d,
    particle_lifetime: i32_1d,
):
    # Only the delta velocities change particles; the other values are accepted for the common
    # argument layout of body kernels.
    ti.loop_config(block_dim=CENTROID_THREADS)
    for t in range(CENTROID_THREADS):
        add_velocity_about_centroid(
            t,
            new_body_id,
            vec2(delta_vel_0, delta_vel_1),
            delta_angular_vel,
            world_cur_n_particles,
            particle_bid,
            particle_x,
            particle_v,
        )


@ti.kernel
def apply_linear_impulse(
    bid: ti.i32,
    linear_impulse_0: ti.f32,
    linear_impulse_1: ti.f32,
    world_cur_n_particles: ti.i32,
    particle_bid: i32_1d,
    particle_v: vec2_1d,
):
    # A velocity change, the same for every particle of the body whatever its mass.
    for i in particle_v:
        if is_live_row_of(i, bid, world_cur_n_particles, particle_bid):
            particle_v[i] += vec2(linear_impulse_0, linear_impulse_1)


@ti.kernel
def apply_angular_impulse(
    bid: ti.i32,
    angular_impulse: ti.f32,
    world_cur_n_particles: ti.i32,
    particle_bid: i32_1d,
    particle_v: vec2_1d,
    particle_x: vec2_1d,
):
    # The spin is about the current centroid of the body's particles.
    ti.loop_config(block_dim=CENTROID_THREADS)
    for t in range(CENTROID_THREADS):
        add_velocity_about_centroid(
            t,
            bid,
            vec2(0.0, 0.0),
            angular_impulse,
            world_cur_n_particles,
            particle_bid,
            particle_x,
            particle_v,
        )


@ti.kernel
def update_body_parameters(
    bid: ti.i32,
    body_mobility: i32_1d,
    body_material: i32_1d,
    body_p_mass: f32_1d,
    body_p_vol: f32_1d,
    body_E: f32_1d,
    body_nu: f32_1d,
    new_body_mobility: ti.i32,
    new_body_material_id: ti.i32,
    new_body_p_rho: ti.f32,
    new_body_E: ti.f32,
    new_body_nu: ti.f32,
):
    rows = ti.min(
        body_mobility.shape[0],
        body_material.shape[0],
        body_p_mass.shape[0],
        body_p_vol.shape[0],
        body_E.shape[0],
        body_nu.shape[0],
    )
    # An id past the body arrays has no row to write; the host never sends one.
    if 0 <= bid < rows:
        # A new mobility also clears the out-of-domain mark; the next step sets it again if needed.
        body_mobility[bid] = new_body_mobility
        body_material[bid] = new_body_material_id
        mass = new_body_p_rho * body_p_vol[bid]
        if new_body_mobility == MOBILITY_STATIC:
            mass = STATIC_PARTICLE_MASS
        body_p_mass[bid] = mass
        body_E[bid] = new_body_E
        body_nu[bid] = new_body_nu


@ti.kernel
def write_body_row(
    bid: ti.i32,
    body_material: i32_1d,
    body_p_mass: f32_1d,
    body_p_vol: f32_1d,
    body_E: f32_1d,
    body_nu: f32_1d,
    body_is_mesh: i32_1d,
    row_material: ti.i32,
    row_p_mass: ti.f32,
    row_p_vol: ti.f32,
    row_E: ti.f32,
    row_nu: ti.f32,
    row_is_mesh: ti.i32,
):
    """Row `bid` of the per-body arrays becomes the host's row, bit for bit: the host makes each
    row once and keeps it, so the device holds the values the host knows."""
    arrays = ti.static((body_material, body_p_mass, body_p_vol, body_E, body_nu, body_is_mesh))
    values = ti.static((row_material, row_p_mass, row_p_vol, row_E, row_nu, row_is_mesh))
    for k in ti.static(range(6)):
        if 0 <= bid < arrays[k].shape[0]:
            arrays[k][bid] = values[k]


@ti.kernel
def update_body_tag(
    bid: ti.i32,
    new_body_tag: ti.i32,
    world_cur_n_particles: ti.i32,
    particle_bid: i32_1d,
    particle_tag: i32_1d,
):
    for i in particle_tag:
        if is_live_row_of(i, bid, world_cur_n_particles, particle_bid):
            particle_tag[i] = new_body_tag


@ti.kernel
def modify_particles_tag(
    world_cur_n_particles: ti.i32, new_particle_tag: i32_1d, particle_tag: i32_1d
):
    # -1 keeps the particle's tag.
    for i in particle_tag:
        if i < world_cur_n_particles and i < new_particle_tag.shape[0]:
            if new_particle_tag[i] != -1:
                particle_tag[i] = new_particle_tag[i]


@ti.kernel
def apply_phase_transformation(type: ti.i32, bid: ti.i32, body_material: i32_1d):
    if 0 <= bid < body_material.shape[0]:
        body_material[bid] = type


@ti.kernel
def reset_plastic_state(
    bid: ti.i32,
    new_body_material_id: ti.i32,
    world_cur_n_particles: ti.i32,
    particle_bid: i32_1d,
    particle_Jp: f32_1d,
):
    # particle_Jp means something else under each plastic model (a volume ratio for snow, a log
    # strain for sand); a body that changes model starts the new one from its neutral state.
    for i in particle_Jp:
        if is_live_row_of(i, bid, world_cur_n_particles, particle_bid):
            particle_Jp[i] = neutral_plastic_state(new_body_material_id)


@ti.kernel
def add_particles(
    body_id: i32_1d,
    body_p_mass: f32_1d,
    body_p_vol: f32_1d,
    body_rho: f32_1d,
    body_material: i32_1d,
    body_mobility: i32_1d,
    body_E: f32_1d,
    body_nu: f32_1d,
    body_is_mesh: i32_1d,
    world_cur_n_particles: ti.i32,
    particle_id_counter: ti.i32,
    particle_bid: i32_1d,
    new_particle_local_x: vec2_1d,
    new_particle_lifetime: i32_1d,
    new_particle_count: i32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_F: mat2_1d,
    particle_Jp: f32_1d,
    particle_flags: i32_1d,
    particle_lifetime: i32_1d,
    particle_tag: i32_1d,
    particle_id: i32_1d,
    particle_C: mat2_1d,
    particle_x_grad: vec2_1d,
    particle_force: vec2_1d,
    new_body_id: ti.i32,
    new_body_center_0: ti.f32,
    new_body_center_1: ti.f32,
    new_body_rotation: ti.f32,
    new_body_vel_0: ti.f32,
    new_body_vel_1: ti.f32,
    new_body_angular_vel: ti.f32,
    new_body_material_id: ti.i32,
    new_body_mobility: ti.i32,
    new_body_p_vol: ti.f32,
    new_body_p_rho: ti.f32,
    new_body_E: ti.f32,
    new_body_nu: ti.f32,
    new_body_is_mesh: ti.i32,
    new_tag: ti.i32,
):
    cos_t = ti.cos(new_body_rotation)
    sin_t = ti.sin(new_body_rotation)
    base = world_cur_n_particles
    # Rows past the staged arrays were never sampled, and rows past the particle capacity do not
    # exist; the host refuses such bodies before the launch, this only keeps a bad count in bounds.
    capacity = ti.min(
        particle_bid.shape[0],
        particle_x.shape[0],
        particle_v.shape[0],
        particle_F.shape[0],
        particle_Jp.shape[0],
        particle_flags.shape[0],
        particle_lifetime.shape[0],
        particle_tag.shape[0],
        particle_id.shape[0],
        particle_C.shape[0],
        particle_x_grad.shape[0],
        particle_force.shape[0],
    )
    staged = ti.min(new_particle_local_x.shape[0], new_particle_lifetime.shape[0])
    n = live_rows(ti.min(new_particle_count[0], capacity - base), staged)
    neutral_jp = neutral_plastic_state(new_body_material_id)
    for i in range(n):
        k = base + i
        l = new_particle_local_x[i]
        r = vec2(cos_t * l[0] - sin_t * l[1], sin_t * l[0] + cos_t * l[1])
        particle_x[k] = vec2(new_body_center_0, new_body_center_1) + r
        particle_v[k] = vec2(
            new_body_vel_0 - new_body_angular_vel * r[1],
            new_body_vel_1 + new_body_angular_vel * r[0],
        )
        particle_F[k] = mat2([[1.0, 0.0], [0.0, 1.0]])
        particle_Jp[k] = neutral_jp
        particle_bid[k] = new_body_id
        particle_lifetime[k] = new_particle_lifetime[i]
        particle_flags[k] = 0
        particle_tag[k] = new_tag
        particle_id[k] = particle_id_counter + i
        # A row a removed particle left keeps its motion and forces: a new particle starts at
        # rest, so that what a dead row holds never matters (snapshots leave dead rows out).
        particle_C[k] = mat2([[0.0, 0.0], [0.0, 0.0]])
        particle_x_grad[k] = vec2(0.0, 0.0)
        particle_force[k] = vec2(0.0, 0.0)
    b = new_body_id
    body_rows = ti.min(
        body_id.shape[0],
        body_p_mass.shape[0],
        body_p_vol.shape[0],
        body_rho.shape[0],
        body_material.shape[0],
        body_mobility.shape[0],
        body_E.shape[0],
        body_nu.shape[0],
        body_is_mesh.shape[0],
    )
    # An id past the body arrays has no row to write; the host never hands one out.
    if 0 <= b < body_rows:
        body_id[b] = b
        body_material[b] = new_body_material_id
        body_mobility[b] = new_body_mobility
        mass = new_body_p_rho * new_body_p_vol
        if new_body_mobility == MOBILITY_STATIC:
            mass = STATIC_PARTICLE_MASS
        body_p_mass[b] = mass
        body_p_vol[b] = new_body_p_vol
        body_rho[b] = 1.0
        body_E[b] = new_body_E
        body_nu[b] = new_body_nu
        body_is_mesh[b] = new_body_is_mesh


@ti.kernel
def add_elements(
    new_body_id: ti.i32,
    new_element_num: ti.i32,
    world_cur_n_elements: ti.i32,
    new_element_indices: ivec3_1d,
    element_bid: i32_1d,
    element_indices: ivec3_1d,
    element_restT: mat2_1d,
    world_cur_n_particles: ti.i32,
    particle_x: vec2_1d,
):
    base_e = world_cur_n_elements
    base_p = world_cur_n_particles
    capacity = ti.min(element_bid.shape[0], element_indices.shape[0], element_restT.shape[0])
    # Element rows exist only up to the capacity, staged triangles only up to their array.
    n = live_rows(ti.min(new_element_num, capacity - base_e), new_element_indices.shape[0])
    n_particles = particle_x.shape[0]
    for e in range(n):
        k = base_e + e
        corners = new_element_indices[e] + base_p
        valid = 1
        for m in ti.static(range(3)):
            if not (0 <= corners[m] < n_particles):
                valid = 0
        if valid:
            xa = particle_x[corners[0]]
            xb = particle_x[corners[1]]
            xc = particle_x[corners[2]]
            element_indices[k] = corners
            element_restT[k] = mat2(
                [[xb[0] - xa[0], xc[0] - xa[0]], [xb[1] - xa[1], xc[1] - xa[1]]]
            )
        else:
            # A corner past the particle array cannot be read; the row gets in-range corners and an
            # invertible rest shape so that the solver neither reads outside nor divides by zero.
            element_indices[k] = ti.max(0, ti.min(corners, n_particles - 1))
            element_restT[k] = mat2([[1.0, 0.0], [0.0, 1.0]])
        element_bid[k] = new_body_id


@ti.func
def is_removed(lifetime: ti.i32, flags: ti.i32) -> ti.i32:
    return lifetime <= 0 or (flags & PARTICLE_REMOVAL_BIT) != 0


@ti.kernel
def remove_particles(
    removed_oid: ti.i32,
    body_id: i32_1d,
    body_p_mass: f32_1d,
    body_p_vol: f32_1d,
    body_rho: f32_1d,
    body_material: i32_1d,
    body_mobility: i32_1d,
    body_E: f32_1d,
    body_nu: f32_1d,
    world_cur_n_particles: ti.i32,
    particle_bid: i32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_C: mat2_1d,
    particle_F: mat2_1d,
    particle_Jp: f32_1d,
    particle_lifetime: i32_1d,
    particle_flags: i32_1d,
):
    # The per-body and other particle arrays are accepted for the common layout of body kernels.
    for i in particle_flags:
        if i < world_cur_n_particles and i < particle_bid.shape[0]:
            b = particle_bid[i]
            if 0 <= b < body_id.shape[0]:
                if body_id[b] == removed_oid:
                    particle_flags[i] |= PARTICLE_REMOVAL_BIT


@ti.kernel
def remove_particles_by_mask(
    world_cur_n_particles: ti.i32, particle_flags_host: i32_1d, particle_flags: i32_1d
):
    for i in particle_flags:
        if i < world_cur_n_particles and i < particle_flags_host.shape[0]:
            particle_flags[i] |= particle_flags_host[i]


@ti.kernel
def calc_body_pcnt(
    world_max_n_bodies: ti.i32,
    world_cur_n_particles: ti.i32,
    body_pcnt: i32_1d,
    body_first_row: i32_1d,
    particle_bid: i32_1d,
    particle_lifetime: i32_1d,
    particle_flags: i32_1d,
    particle_removed_scan: i32_1d,
):
    """Particles per body row, the first row of each body, and a 1 in `particle_removed_scan` for
    every removed particle (scanned next, for `reorder_particles`)."""
    n_bodies = live_rows(world_max_n_bodies, body_pcnt.shape[0])
    for b in body_pcnt:
        body_pcnt[b] = 0
        if b < body_first_row.shape[0]:
            body_first_row[b] = NO_ROW
    n = live_rows(
        world_cur_n_particles,
        ti.min(particle_bid.shape[0], particle_lifetime.shape[0], particle_flags.shape[0]),
    )
    # One thread per particle: integer sums do not depend on the order of the additions, and a
    # software device would end a single thread's loop after 65,535 particles.
    for i in range(n):
        removed = is_removed(particle_lifetime[i], particle_flags[i])
        if removed:
            particle_bid[i] = n_bodies - 1
        if i < particle_removed_scan.shape[0]:
            particle_removed_scan[i] = 1 if removed else 0
        b = particle_bid[i]
        # The reserved last row collects the removed particles, so they sort after every body.
        if 0 <= b < n_bodies:
            ti.atomic_add(body_pcnt[b], 1)
            # Integer minimum: the same whatever order the device runs the particles in.
            if not removed and b < body_first_row.shape[0]:
                ti.atomic_min(body_first_row[b], i)


@ti.kernel
def reorder_particles(
    world_max_n_bodies: ti.i32,
    world_cur_n_particles: ti.i32,
    world_cur_n_elements: ti.i32,
    element_indices: ivec3_1d,
    body_pcnt_sum: i32_1d,
    body_first_row: i32_1d,
    particle_removed_scan: i32_1d,
    particle_index_dst: i32_1d,
    particle_bid: i32_1d,
    particle_flags: i32_1d,
    particle_lifetime: i32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_F: mat2_1d,
    particle_Jp: f32_1d,
    particle_x_grad: vec2_1d,
    particle_tag: i32_1d,
    particle_id: i32_1d,
    particle_bid_aux: i32_1d,
    particle_flags_aux: i32_1d,
    particle_lifetime_aux: i32_1d,
    particle_x_aux: vec2_1d,
    particle_v_aux: vec2_1d,
    particle_F_aux: mat2_1d,
    particle_Jp_aux: f32_1d,
    particle_x_grad_aux: vec2_1d,
    particle_tag_aux: i32_1d,
    particle_id_aux: i32_1d,
):
    # Every moved array and its scratch copy have one row per particle slot; n never reaches past
    # the shortest of them, so every destination below is a row of every array.
    n = live_rows(
        world_cur_n_particles,
        ti.min(
            particle_index_dst.shape[0],
            particle_bid.shape[0],
            particle_flags.shape[0],
            particle_lifetime.shape[0],
            particle_x.shape[0],
            particle_v.shape[0],
            particle_F.shape[0],
            particle_Jp.shape[0],
            particle_x_grad.shape[0],
            particle_tag.shape[0],
            particle_id.shape[0],
            particle_bid_aux.shape[0],
            particle_flags_aux.shape[0],
            particle_lifetime_aux.shape[0],
            particle_x_aux.shape[0],
            particle_v_aux.shape[0],
            particle_F_aux.shape[0],
            particle_Jp_aux.shape[0],
            particle_x_grad_aux.shape[0],
            particle_tag_aux.shape[0],
            particle_id_aux.shape[0],
            particle_removed_scan.shape[0],
        ),
    )
    # A stable counting sort, so that the new order depends on the old one only: a body's rows
    # are one run (bodies are added as runs and every sort keeps them so) in which removal leaves
    # holes. A surviving particle's slot is its body's start plus its rank in the run, its distance
    # from the body's first survivor less the removed rows between them (`particle_removed_scan`
    # holds the inclusive count of removed rows); the removed ones follow every body in row order.
    n_bodies = live_rows(world_max_n_bodies, body_pcnt_sum.shape[0])
    for i in range(n):
        b = particle_bid[i]
        dst = i
        if 0 <= b < n_bodies and b < body_first_row.shape[0]:
            start = 0
            if b > 0:
                start = body_pcnt_sum[b - 1]
            if b == n_bodies - 1:
                dst = start + particle_removed_scan[i] - 1
            else:
                first = body_first_row[b]
                if 0 <= first <= i:
                    removed_between = particle_removed_scan[i] - particle_removed_scan[first]
                    dst = start + (i - first) - removed_between
        # Consistent counts always give a slot below n; anything else keeps its row.
        if not (0 <= dst < n):
            dst = i
        particle_index_dst[i] = dst
    for i in range(n):
        d = particle_index_dst[i]
        particle_bid_aux[d] = particle_bid[i]
        particle_flags_aux[d] = particle_flags[i]
        particle_lifetime_aux[d] = particle_lifetime[i]
        particle_x_aux[d] = particle_x[i]
        particle_v_aux[d] = particle_v[i]
        particle_F_aux[d] = particle_F[i]
        particle_Jp_aux[d] = particle_Jp[i]
        particle_x_grad_aux[d] = particle_x_grad[i]
        particle_tag_aux[d] = particle_tag[i]
        particle_id_aux[d] = particle_id[i]
    for i in range(n):
        particle_bid[i] = particle_bid_aux[i]
        particle_flags[i] = particle_flags_aux[i]
        particle_lifetime[i] = particle_lifetime_aux[i]
        particle_x[i] = particle_x_aux[i]
        particle_v[i] = particle_v_aux[i]
        particle_F[i] = particle_F_aux[i]
        particle_Jp[i] = particle_Jp_aux[i]
        particle_x_grad[i] = particle_x_grad_aux[i]
        particle_tag[i] = particle_tag_aux[i]
        particle_id[i] = particle_id_aux[i]
    m = live_rows(world_cur_n_elements, element_indices.shape[0])
    for e in range(m):
        corners = element_indices[e]
        for k in ti.static(range(3)):
            old = corners[k]
            # A corner that names no live slot is sent past the survivors, so the element is dropped.
            new = n
            if 0 <= old < n:
                new = particle_index_dst[old]
            corners[k] = new
        element_indices[e] = corners


@ti.kernel
def move_particle_affine_and_force(
    world_cur_n_particles: ti.i32,
    particle_index_dst: i32_1d,
    particle_C: mat2_1d,
    particle_force: vec2_1d,
    particle_C_scratch: mat2_1d,
    particle_force_scratch: vec2_1d,
):
    # The affine velocity and the pending force belong to a particle like its position does: the
    # first transfer after a compaction must not give a particle the values of its slot's previous
    # owner. The scratch arrays are free once reorder_particles has finished with them.
    n = live_rows(
        world_cur_n_particles,
        ti.min(
            particle_index_dst.shape[0],
            particle_C.shape[0],
            particle_force.shape[0],
            particle_C_scratch.shape[0],
            particle_force_scratch.shape[0],
        ),
    )
    for i in range(n):
        d = particle_index_dst[i]
        particle_C_scratch[d] = particle_C[i]
        particle_force_scratch[d] = particle_force[i]
    for i in range(n):
        particle_C[i] = particle_C_scratch[i]
        particle_force[i] = particle_force_scratch[i]


@ti.kernel
def adjust_elements_after_removing_particles(
    world_cur_n_elements: ti.i32,
    first_element: ti.i32,
    end_element: ti.i32,
    element_count: i32_1d,
    particle_count: i32_1d,
    element_bid: i32_1d,
    element_indices: ivec3_1d,
    element_restT: mat2_1d,
    particle_x: vec2_1d,
):
    # Walks elements [first_element, end_element) of the m live ones. A software device ends a
    # single thread's loop after 65,535 iterations, so the host walks long lists in several
    # launches, in order; element_count[0] carries the write position from one to the next.
    m = live_rows(
        world_cur_n_elements,
        ti.min(element_bid.shape[0], element_indices.shape[0], element_restT.shape[0]),
    )
    begin = ti.max(0, first_element)
    end = ti.min(m, end_element)
    survivors = particle_count[0]
    if begin == 0:
        element_count[0] = 0
    # One thread keeps the surviving triangles in their order; j never passes e.
    ti.loop_config(serialize=True)
    for e in range(begin, end):
        corners = element_indices[e]
        if corners[0] < survivors and corners[1] < survivors and corners[2] < survivors:
            j = element_count[0]
            element_indices[j] = corners
            element_bid[j] = element_bid[e]
            element_restT[j] = element_restT[e]
            element_count[0] = j + 1
    # Only the last walk clears: rows past the write position still wait for their turn before it.
    for e in range(m):
        if end >= m and e >= element_count[0]:
            element_indices[e] = ivec3(0, 0, 0)
            element_bid[e] = 0
            element_restT[e] = mat2([[0.0, 0.0], [0.0, 0.0]])


# Levels of the in-place scan below: strides 1 to 2^29 cover any array an i32 can index.
SCAN_LEVELS = 30


@ti.kernel
def calc_prefix_sum_inplace_inclusive(arr: i32_1d):
    # The in-place inclusive scan of Brent and Kung, one parallel pass per level: a single thread
    # would stop after 65,535 elements on a software device. Levels past the array's length have
    # no work. The sums wrap around like the serial arr[i] += arr[i - 1].
    n = arr.shape[0]
    for level in ti.static(range(SCAN_LEVELS)):
        # Each element at 2^(level+1) k - 1 takes in the block of 2^level before it.
        stride = ti.static(1 << level)
        for k in range(n >> (level + 1)):
            i = (k + 1) * 2 * stride - 1
            arr[i] += arr[i - stride]
    for down in ti.static(range(SCAN_LEVELS)):
        # Then each block total is handed on to the block after it, finest level last.
        stride = ti.static(1 << (SCAN_LEVELS - 1 - down))
        for k in range(n >> (SCAN_LEVELS - down)):
            i = (k + 1) * 2 * stride - 1
            if i + stride < n:
                arr[i + stride] += arr[i]


KERNELS = [
    ("apply_offset", apply_offset),
    ("apply_offset_vec4", apply_offset_vec4),
    ("calc_aabb", calc_aabb),
    ("deactivate_offscreen_bodies", deactivate_offscreen_bodies),
    ("flag_particles_leaving_domain", flag_particles_leaving_domain),
    ("update_lifetime_and_flags", update_lifetime_and_flags),
    ("update_body", update_body),
    ("apply_linear_impulse", apply_linear_impulse),
    ("apply_angular_impulse", apply_angular_impulse),
    ("update_body_parameters", update_body_parameters),
    ("write_body_row", write_body_row),
    ("update_body_tag", update_body_tag),
    ("modify_particles_tag", modify_particles_tag),
    ("apply_phase_transformation", apply_phase_transformation),
    ("reset_plastic_state", reset_plastic_state),
    ("add_particles", add_particles),
    ("add_elements", add_elements),
    ("remove_particles", remove_particles),
    ("remove_particles_by_mask", remove_particles_by_mask),
    ("calc_body_pcnt", calc_body_pcnt),
    ("reorder_particles", reorder_particles),
    ("move_particle_affine_and_force", move_particle_affine_and_force),
    ("adjust_elements_after_removing_particles", adjust_elements_after_removing_particles),
    ("calc_prefix_sum_inplace_inclusive", calc_prefix_sum_inplace_inclusive),
]
