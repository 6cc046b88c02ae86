"""Constraint module: ropes between particles or from a particle to a fixed point, pulleys over two
fixed points, their debug lines, and the remapping of their particles when the arrays are compacted.

Records store particle slots as floats (exact below 2**24). A slot outside the live rows of the
particle arrays (the host passes views of the live rows), or the -1 a compaction writes for a
particle that was removed, makes its record act on nothing.

Every pass is one loop over a record array with the count test inside: the solvers launch every
substep, and a statement outside a loop would cost each launch one more dispatch.
"""

import taichi as ti

from common.caps import ATOMIC_FLOAT_ADD
from common.fixed_point import add_block_vec2, take_block_vec2, vec2_exponent
from common.types import f32_1d, i32_1d, ivec4_1d, vec2, vec4, vec4_1d, vec2_1d

# Several constraints may pull one particle: the ropes' and pulleys' velocity changes are summed in
# an order-free sum (common/fixed_point.py) over three passes: the largest exponent per particle
# (EXPONENT), the changes as integers (FIXED_ADD), then the floats. A few constraints are solved
# by one thread instead, one after the other (IN_ORDER): one dispatch for all passes of a substep.
# The module's springs add float forces.
CAPS = ATOMIC_FLOAT_ADD
EXPONENT = 1
FIXED_ADD = 2
IN_ORDER = 3  # one thread, every change applied at once

vec5 = ti.types.vector(5, ti.f32)
vec7 = ti.types.vector(7, ti.f32)
distance_1d = ti.types.ndarray(dtype=vec5, ndim=1)
pulley_1d = ti.types.ndarray(dtype=vec7, ndim=1)

PARTICLE_POINT = 0.0
PARTICLE_PARTICLE = 1.0
NO_PARTICLE = -1.0

ROPE_STIFFNESS = 6.5536e5
ROPE_DAMPING = 0.1
ROPE_LENGTH_GUARD = 1e-6
PULLEY_STIFFNESS = 4.58752e6
PULLEY_DAMPING = 0.02
PULLEY_LENGTH_GUARD = 1e-5
DIRECTION_GUARD = 1e-6


@ti.func
def slot_of(value: ti.f32) -> ti.i32:
    return ti.cast(value, ti.i32)


@ti.func
def is_live(
    p: ti.i32,
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_force: ti.template(),
    particle_bid: ti.template(),
) -> ti.i32:
    n = ti.min(
        particle_x.shape[0], particle_v.shape[0], particle_force.shape[0], particle_bid.shape[0]
    )
    return 0 <= p < n


@ti.func
def particle_mass(p: ti.i32, body_p_mass: ti.template(), particle_bid: ti.template()) -> ti.f32:
    # A particle whose body has no row weighs nothing, so it is pulled by nothing.
    m = 0.0
    b = particle_bid[p]
    if 0 <= b < body_p_mass.shape[0]:
        m = body_p_mass[b]
    return m


@ti.func
def add_force(p: ti.i32, f: vec2, particle_force: ti.template()):
    ti.atomic_add(particle_force[p][0], f[0])
    ti.atomic_add(particle_force[p][1], f[1])


@ti.func
def add_velocity(
    p: ti.i32,
    dv: vec2,
    mode: ti.template(),
    particle_v: ti.template(),
    particle_force_fixed: ti.template(),
    particle_force_exponent: ti.template(),
):
    """Adds dv to particle p's velocity (IN_ORDER) or to the order-free sum of its change."""
    if ti.static(mode == IN_ORDER):
        particle_v[p] += dv
    elif p < particle_force_fixed.shape[0] and p < particle_force_exponent.shape[0]:
        if ti.static(mode == EXPONENT):
            ti.atomic_max(particle_force_exponent[p], vec2_exponent(dv))
        else:
            add_block_vec2(particle_force_fixed, p, dv, particle_force_exponent[p])


@ti.func
def shared_mass(m_a: ti.f32, m_b: ti.f32) -> ti.f32:
    """The mass the stretch of a rope between two particles moves with: 1 / (1/m_a + 1/m_b), 0 when
    either weighs nothing."""
    m = 0.0
    if m_a > 0.0 and m_b > 0.0:
        m = 1.0 / (1.0 / m_a + 1.0 / m_b)
    return m


@ti.func
def damping_rate(damping: ti.f32, mass: ti.f32, world_dt: ti.f32) -> ti.f32:
    """Force per unit stretch rate that damps a rope whose stretch moves with `mass`.

    An explicit force damping * rate would, over the time world_dt the passes of one substep stand
    for, take away damping * world_dt / mass of the rate: more than all of it (reversing it) for
    light particles. The damping instead takes away the part 1 - e^-x of the rate, with
    x = damping * world_dt / mass, as the force damping * (1 - e^-x) / x: the damping itself for
    heavy particles, at most mass / world_dt (the whole rate, no more) for light ones."""
    rate = 0.0
    if mass > 0.0:
        rate = damping
        x = damping * world_dt / mass
        if x > 1e-4:
            rate = damping * (1.0 - ti.exp(-x)) / x
    return rate


@ti.func
def are_live(
    a: ti.i32,
    b: ti.i32,
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_force: ti.template(),
    particle_bid: ti.template(),
) -> ti.i32:
    return is_live(a, particle_x, particle_v, particle_force, particle_bid) and is_live(
        b, particle_x, particle_v, particle_force, particle_bid
    )


@ti.func
def spring_pull(
    a: ti.i32,
    b: ti.i32,
    rest_length: ti.f32,
    stiffness: ti.f32,
    world_dt: ti.f32,
    body_p_mass: ti.template(),
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_force: ti.template(),
    particle_bid: ti.template(),
):
    """A two-sided spring: each end is pulled toward (or pushed from) where the other was,
    quadratically in the stretch and by its own body's mass; the damping acts on the rate at which
    the two ends part, not on their common motion."""
    if are_live(a, b, particle_x, particle_v, particle_force, particle_bid):
        m_a = particle_mass(a, body_p_mass, particle_bid)
        m_b = particle_mass(b, body_p_mass, particle_bid)
        d = particle_x[a] - particle_x[b]
        length = d.norm()
        stretch = length - rest_length
        s_a = -stretch * ti.abs(stretch) * m_a * stiffness
        s_b = -stretch * ti.abs(stretch) * m_b * stiffness
        u = vec2(0.0, 0.0)
        if s_a + s_b != 0.0:
            u = d / (length + ROPE_LENGTH_GUARD)
        rate = damping_rate(ROPE_DAMPING, shared_mass(m_a, m_b), world_dt) * (
            particle_v[a] - particle_v[b]
        ).dot(u)
        add_force(a, (s_a - rate) * u, particle_force)
        add_force(b, (rate - s_b) * u, particle_force)


@ti.kernel
def add_distance_constraint_particle_particle(
    x_pid: ti.i32,
    p_pid: ti.i32,
    r: ti.f32,
    distance_constraint_buffer: distance_1d,
    world_cur_n_distance_constraints: ti.i32,
):
    i = world_cur_n_distance_constraints
    if 0 <= i < distance_constraint_buffer.shape[0]:
        distance_constraint_buffer[i] = vec5(
            PARTICLE_PARTICLE, ti.cast(x_pid, ti.f32), ti.cast(p_pid, ti.f32), 0.0, r
        )


@ti.kernel
def add_distance_constraint_particle_point(
    x_pid: ti.i32,
    p_0: ti.f32,
    p_1: ti.f32,
    r: ti.f32,
    distance_constraint_buffer: distance_1d,
    world_cur_n_distance_constraints: ti.i32,
):
    i = world_cur_n_distance_constraints
    if 0 <= i < distance_constraint_buffer.shape[0]:
        distance_constraint_buffer[i] = vec5(PARTICLE_POINT, ti.cast(x_pid, ti.f32), p_0, p_1, r)


@ti.kernel
def add_pulley_constraint(
    x1_pid: ti.i32,
    x2_pid: ti.i32,
    p1_0: ti.f32,
    p1_1: ti.f32,
    p2_0: ti.f32,
    p2_1: ti.f32,
    r: ti.f32,
    pulley_constraint_buffer: pulley_1d,
    world_cur_n_pulley_constraints: ti.i32,
):
    i = world_cur_n_pulley_constraints
    if 0 <= i < pulley_constraint_buffer.shape[0]:
        pulley_constraint_buffer[i] = vec7(
            ti.cast(x1_pid, ti.f32), ti.cast(x2_pid, ti.f32), p1_0, p1_1, p2_0, p2_1, r
        )


@ti.func
def tension_before(i, column, constraint_pass, constraint_tension: ti.template()) -> ti.f32:
    """The pull the passes before this one gave record i this substep (0 in the first pass)."""
    t = 0.0
    if constraint_pass > 0 and i < constraint_tension.shape[0]:
        t = constraint_tension[i][column]
    return t


@ti.func
def keep_tension(i, column, t, mode: ti.template(), constraint_tension: ti.template()):
    """Records the pull of record i for the next pass (once, in the pass that adds the forces)."""
    if ti.static(mode != EXPONENT):
        if i < constraint_tension.shape[0]:
            constraint_tension[i][column] = t


@ti.func
def position_ahead(p, world_dt, particle_x: ti.template(), particle_v: ti.template()) -> vec2:
    """Where p is after this substep's advection at its velocity so far."""
    return particle_x[p] + world_dt * particle_v[p]


@ti.func
def implicit_tension(stretch, rate, w, before, stiffness, damping, world_dt) -> ti.f32:
    """The rope's pull over this substep (a force along its direction, never a push).

    `stretch` and `rate` are the rope's where its ends would be after this substep's advection at
    their velocities so far, and the pull changes those velocities along the rope's direction
    there, so the stretch it leaves is stretch + dt^2 w (t - before) exactly (w the inverse mass
    the stretch moves with; `before` is the pull the passes before gave this rope, already in
    both). The pull is the one an implicit spring-damper exerts at the end of the substep:
    t = -stiffness x stretch' - damping x rate'. Stable at any substep: a stiff rope lands at its
    length, the damping never reverses the stretch rate, and a weight at rest hangs at
    stiffness x stretch = its weight exactly."""
    h_w = world_dt * w
    t = -(stiffness * (stretch - world_dt * h_w * before) + damping * (rate - h_w * before)) / (
        1.0 + h_w * (world_dt * stiffness + damping)
    )
    return ti.min(t, 0.0)


@ti.func
def distance_pass(
    i,
    n_records,
    constraint_pass,
    world_dt,
    distance_constraint_buffer: ti.template(),
    constraint_tension: ti.template(),
    body_p_mass: ti.template(),
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_force: ti.template(),
    particle_bid: ti.template(),
    mode: ti.template(),
    particle_force_fixed: ti.template(),
    particle_force_exponent: ti.template(),
):
    """Rope record i: its pull toward the anchor or the other end, added as the pass `mode` does."""
    if i < n_records:
        rec = distance_constraint_buffer[i]
        a = slot_of(rec[1])
        b = slot_of(rec[2])
        to_point = rec[0] == PARTICLE_POINT
        if to_point:
            b = a  # only a moves
        if are_live(a, b, particle_x, particle_v, particle_force, particle_bid):
            m_a = particle_mass(a, body_p_mass, particle_bid)
            m_b = particle_mass(b, body_p_mass, particle_bid)
            if m_a > 0.0 and m_b > 0.0:
                v_a = particle_v[a]
                x_a = position_ahead(a, world_dt, particle_x, particle_v)
                other = vec2(rec[2], rec[3])
                v_other = vec2(0.0, 0.0)
                w_other = 0.0
                if not to_point:
                    v_other = particle_v[b]
                    other = position_ahead(b, world_dt, particle_x, particle_v)
                    w_other = 1.0 / m_b
                d = x_a - other
                length = d.norm()
                u = d / (length + ROPE_LENGTH_GUARD)
                w = u.dot(u) * (1.0 / m_a + w_other)
                # Between two particles the stretch moves with their shared mass: the rope of the
                # world's stiffness per unit mass swings both ends at the frequency of one.
                m_ref = m_a if to_point else 2.0 * shared_mass(m_a, m_b)
                before = tension_before(i, 0, constraint_pass, constraint_tension)
                t = implicit_tension(
                    length - rec[4],
                    u.dot(v_a - v_other),
                    w,
                    before,
                    ROPE_STIFFNESS * m_ref,
                    ROPE_DAMPING,
                    world_dt,
                )
                keep_tension(i, 0, t, mode, constraint_tension)
                impulse = world_dt * (t - before) * u
                add_velocity(
                    a,
                    impulse / m_a,
                    mode,
                    particle_v,
                    particle_force_fixed,
                    particle_force_exponent,
                )
                if not to_point:
                    add_velocity(
                        b,
                        -impulse / m_b,
                        mode,
                        particle_v,
                        particle_force_fixed,
                        particle_force_exponent,
                    )


@ti.func
def pulley_pass(
    i,
    n_records,
    constraint_pass,
    world_dt,
    pulley_constraint_buffer: ti.template(),
    constraint_tension: ti.template(),
    body_p_mass: ti.template(),
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_force: ti.template(),
    particle_bid: ti.template(),
    mode: ti.template(),
    particle_force_fixed: ti.template(),
    particle_force_exponent: ti.template(),
):
    """Pulley record i: one tension along both sides, added as the pass `mode` does."""
    if i < n_records:
        rec = pulley_constraint_buffer[i]
        a = slot_of(rec[0])
        b = slot_of(rec[1])
        if are_live(a, b, particle_x, particle_v, particle_force, particle_bid):
            m_a = particle_mass(a, body_p_mass, particle_bid)
            m_b = particle_mass(b, body_p_mass, particle_bid)
            if m_a > 0.0 and m_b > 0.0:
                v_a = particle_v[a]
                v_b = particle_v[b]
                d1 = position_ahead(a, world_dt, particle_x, particle_v) - vec2(rec[2], rec[3])
                d2 = position_ahead(b, world_dt, particle_x, particle_v) - vec2(rec[4], rec[5])
                l1 = d1.norm()
                l2 = d2.norm()
                u1 = d1 / (l1 + PULLEY_LENGTH_GUARD)
                u2 = d2 / (l2 + PULLEY_LENGTH_GUARD)
                before = tension_before(i, 1, constraint_pass, constraint_tension)
                # The first particle's body mass sets the stiffness. The damping acts on the rate
                # the whole rope stretches: one end rising as fast as the other falls is the
                # pulley turning, which it leaves alone.
                t = implicit_tension(
                    l1 + l2 - rec[6],
                    u1.dot(v_a) + u2.dot(v_b),
                    u1.dot(u1) / m_a + u2.dot(u2) / m_b,
                    before,
                    PULLEY_STIFFNESS * m_a,
                    PULLEY_DAMPING,
                    world_dt,
                )
                keep_tension(i, 1, t, mode, constraint_tension)
                impulse = world_dt * (t - before)
                add_velocity(
                    a,
                    impulse / m_a * u1,
                    mode,
                    particle_v,
                    particle_force_fixed,
                    particle_force_exponent,
                )
                add_velocity(
                    b,
                    impulse / m_b * u2,
                    mode,
                    particle_v,
                    particle_force_fixed,
                    particle_force_exponent,
                )


@ti.func
def solve_in_passes(
    constraint_pass_func: ti.template(),
    n_constraints: ti.i32,
    constraint_buffer: ti.template(),
    constraint_tension: ti.template(),
    body_p_mass: ti.template(),
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_force: ti.template(),
    particle_bid: ti.template(),
    particle_force_fixed: ti.template(),
    particle_force_exponent: ti.template(),
    constraint_pass: ti.i32,
    world_dt: ti.f32,
):
    """Adds every constraint's pull to its particles' velocities, before they are advected, in an
    order-free sum: each particle's largest exponent, the fixed-point sums at that exponent, then
    the sums taken back. Every pass reads the velocities the passes before it left, whole, so the
    passes refine the pulls where constraints share particles (a chain of ropes) instead of racing
    each other, and any two runs agree bit for bit."""
    for mode in ti.static((EXPONENT, FIXED_ADD)):  # two loops: every exponent before any add
        for i in constraint_buffer:
            constraint_pass_func(
                i,
                n_constraints,
                constraint_pass,
                world_dt,
                constraint_buffer,
                constraint_tension,
                body_p_mass,
                particle_x,
                particle_v,
                particle_force,
                particle_bid,
                mode,
                particle_force_fixed,
                particle_force_exponent,
            )
    for p in particle_v:
        take_velocity(p, particle_v, particle_force_fixed, particle_force_exponent)


@ti.kernel
def solve_distance_constraint(
    world_cur_n_distance_constraints: ti.i32,
    distance_constraint_buffer: distance_1d,
    body_p_mass: f32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_force: vec2_1d,
    particle_bid: i32_1d,
    particle_index_dst: i32_1d,
    particle_force_fixed: ivec4_1d,
    particle_force_exponent: i32_1d,
    constraint_tension: vec2_1d,
    constraint_pass: ti.i32,
    world_dt: ti.f32,
):
    solve_in_passes(
        distance_pass,
        world_cur_n_distance_constraints,
        distance_constraint_buffer,
        constraint_tension,
        body_p_mass,
        particle_x,
        particle_v,
        particle_force,
        particle_bid,
        particle_force_fixed,
        particle_force_exponent,
        constraint_pass,
        world_dt,
    )


@ti.kernel
def solve_pulley_constraint(
    world_cur_n_pulley_constraints: ti.i32,
    pulley_constraint_buffer: pulley_1d,
    body_p_mass: f32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_force: vec2_1d,
    particle_bid: i32_1d,
    particle_index_dst: i32_1d,
    particle_force_fixed: ivec4_1d,
    particle_force_exponent: i32_1d,
    constraint_tension: vec2_1d,
    constraint_pass: ti.i32,
    world_dt: ti.f32,
):
    solve_in_passes(
        pulley_pass,
        world_cur_n_pulley_constraints,
        pulley_constraint_buffer,
        constraint_tension,
        body_p_mass,
        particle_x,
        particle_v,
        particle_force,
        particle_bid,
        particle_force_fixed,
        particle_force_exponent,
        constraint_pass,
        world_dt,
    )


@ti.kernel
def solve_constraints_in_order(
    world_cur_n_distance_constraints: ti.i32,
    distance_constraint_buffer: distance_1d,
    world_cur_n_pulley_constraints: ti.i32,
    pulley_constraint_buffer: pulley_1d,
    body_p_mass: f32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_force: vec2_1d,
    particle_bid: i32_1d,
    constraint_tension: vec2_1d,
    constraint_iterations: ti.i32,
    world_dt: ti.f32,
):
    """Every pass of a substep over every rope, then every pulley, one after the other in one
    thread: each pull sees the changes of the ones before it at once (a chain converges faster
    than with the parallel passes), no sum needs ordering, and the substep takes one dispatch for
    all of it. For worlds with few constraints, where the parallel passes cost their dispatches."""
    ti.loop_config(serialize=True)
    for _ in range(1):
        for k in range(constraint_iterations):
            for i in range(distance_constraint_buffer.shape[0]):
                distance_pass(
                    i,
                    world_cur_n_distance_constraints,
                    k,
                    world_dt,
                    distance_constraint_buffer,
                    constraint_tension,
                    body_p_mass,
                    particle_x,
                    particle_v,
                    particle_force,
                    particle_bid,
                    IN_ORDER,
                    particle_force,  # no sums
                    particle_bid,
                )
            for j in range(pulley_constraint_buffer.shape[0]):
                pulley_pass(
                    j,
                    world_cur_n_pulley_constraints,
                    k,
                    world_dt,
                    pulley_constraint_buffer,
                    constraint_tension,
                    body_p_mass,
                    particle_x,
                    particle_v,
                    particle_force,
                    particle_bid,
                    IN_ORDER,
                    particle_force,
                    particle_bid,
                )


@ti.func
def take_velocity(
    p,
    particle_v: ti.template(),
    particle_force_fixed: ti.template(),
    particle_force_exponent: ti.template(),
):
    """Adds particle p's order-free sum to its velocity (the solvers see only the live rows)."""
    if p < particle_force_fixed.shape[0] and p < particle_force_exponent.shape[0]:
        particle_v[p] += take_block_vec2(particle_force_fixed, particle_force_exponent, p)


@ti.kernel
def assemble_distance_and_pulley_constraint(
    world_cur_n_distance_constraints: ti.i32,
    world_cur_n_pulley_constraints: ti.i32,
    distance_constraint_buffer: distance_1d,
    pulley_constraint_buffer: pulley_1d,
    particle_x: vec2_1d,
    constraint_lines: vec4_1d,
):
    """One line per rope (anchor or second particle to the particle), two per pulley (each particle
    to its fixed point). A record that acts on nothing leaves its rows at (0, 0, 0, 0)."""
    for i in constraint_lines:
        constraint_lines[i] = vec4(0.0, 0.0, 0.0, 0.0)
    n_x = particle_x.shape[0]
    n_lines = constraint_lines.shape[0]
    nd = world_cur_n_distance_constraints
    for i in distance_constraint_buffer:
        if i < nd and i < n_lines:
            rec = distance_constraint_buffer[i]
            a = slot_of(rec[1])
            if 0 <= a < n_x:
                start = vec2(rec[2], rec[3])
                live = 1
                if rec[0] != PARTICLE_POINT:
                    b = slot_of(rec[2])
                    live = 0 <= b < n_x
                    if live:
                        start = particle_x[b]
                if live:
                    end = particle_x[a]
                    constraint_lines[i] = vec4(start[0], start[1], end[0], end[1])
    for j in pulley_constraint_buffer:
        row = nd + 2 * j
        if j < world_cur_n_pulley_constraints and 0 <= row and row + 1 < n_lines:
            rec = pulley_constraint_buffer[j]
            a = slot_of(rec[0])
            b = slot_of(rec[1])
            if 0 <= a < n_x and 0 <= b < n_x:
                xa = particle_x[a]
                xb = particle_x[b]
                constraint_lines[row] = vec4(xa[0], xa[1], rec[2], rec[3])
                constraint_lines[row + 1] = vec4(xb[0], xb[1], rec[4], rec[5])


@ti.func
def remapped(
    value: ti.f32, n: ti.i32, survivors: ti.i32, particle_index_dst: ti.template()
) -> ti.f32:
    """The slot a particle moved to, or -1 when it was removed or named no live particle."""
    old = slot_of(value)
    new = -1
    if 0 <= old < n:
        dst = particle_index_dst[old]
        if 0 <= dst < survivors:
            new = dst
    return ti.cast(new, ti.f32)


@ti.kernel
def remap_constraint_particles(
    world_cur_n_particles: ti.i32,
    particle_count: i32_1d,
    particle_index_dst: i32_1d,
    world_cur_n_distance_constraints: ti.i32,
    distance_constraint_buffer: distance_1d,
    world_cur_n_pulley_constraints: ti.i32,
    pulley_constraint_buffer: pulley_1d,
):
    """After a compaction: constraints follow their particles to their new slots, and a constraint
    whose particle was removed stops acting. `world_cur_n_particles` is the count before the
    compaction, `particle_count` holds the survivors."""
    for i in distance_constraint_buffer:
        if i < world_cur_n_distance_constraints:
            n = ti.min(world_cur_n_particles, particle_index_dst.shape[0])
            survivors = particle_count[0]
            rec = distance_constraint_buffer[i]
            rec[1] = remapped(rec[1], n, survivors, particle_index_dst)
            if rec[0] != PARTICLE_POINT:
                rec[2] = remapped(rec[2], n, survivors, particle_index_dst)
            distance_constraint_buffer[i] = rec
    for j in pulley_constraint_buffer:
        if j < world_cur_n_pulley_constraints:
            n = ti.min(world_cur_n_particles, particle_index_dst.shape[0])
            survivors = particle_count[0]
            rec = pulley_constraint_buffer[j]
            rec[0] = remapped(rec[0], n, survivors, particle_index_dst)
            rec[1] = remapped(rec[1], n, survivors, particle_index_dst)
            pulley_constraint_buffer[j] = rec


@ti.kernel
def add_spring_constraint_particle_particle(
    x_pid: ti.i32,
    p_pid: ti.i32,
    r: ti.f32,
    stiffness: ti.f32,
    spring_constraint_buffer: vec4_1d,
    world_cur_n_distance_constraints: ti.i32,
):
    i = world_cur_n_distance_constraints
    if 0 <= i < spring_constraint_buffer.shape[0]:
        spring_constraint_buffer[i] = vec4(
            ti.cast(x_pid, ti.f32), ti.cast(p_pid, ti.f32), r, stiffness
        )


@ti.kernel
def solve_spring_constraint(
    world_cur_n_distance_constraints: ti.i32,
    spring_constraint_buffer: vec4_1d,
    body_p_mass: f32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_force: vec2_1d,
    particle_bid: i32_1d,
    particle_index_dst: i32_1d,
    world_dt: ti.f32,
):
    """Two-sided springs; in the module for callers of the module, not used by the world."""
    for i in spring_constraint_buffer:
        if i < world_cur_n_distance_constraints:
            rec = spring_constraint_buffer[i]
            spring_pull(
                slot_of(rec[0]),
                slot_of(rec[1]),
                rec[2],
                rec[3],
                world_dt,
                body_p_mass,
                particle_x,
                particle_v,
                particle_force,
                particle_bid,
            )


KERNELS = [
    ("add_distance_constraint_particle_particle", add_distance_constraint_particle_particle),
    ("add_distance_constraint_particle_point", add_distance_constraint_particle_point),
    ("add_pulley_constraint", add_pulley_constraint),
    ("solve_distance_constraint", solve_distance_constraint),
    ("solve_pulley_constraint", solve_pulley_constraint),
    ("solve_constraints_in_order", solve_constraints_in_order),
    ("assemble_distance_and_pulley_constraint", assemble_distance_and_pulley_constraint),
    ("remap_constraint_particles", remap_constraint_particles),
    ("add_spring_constraint_particle_particle", add_spring_constraint_particle_particle),
    ("solve_spring_constraint", solve_spring_constraint),
]
