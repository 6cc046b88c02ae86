"""Rigid bodies: the motion a body's particles received from the grid, reduced to one translation
and one rotation about its centre of mass, and handed back to every particle.

A rigid body's state row (`body_rigid_state`) holds its centre of mass (x, y), its angle, its
linear velocity (x, y), its angular velocity, and the first row and particle count its rest shape
was taken at. The rest shape (`particle_rigid_rest`: each particle's offset from the centre at
angle 0) is what keeps the body rigid: every substep places the particles at centre + the rest
offset turned by the angle, so rounding never adds up into a change of shape, as it would if each
substep moved the particles on from where the last one left them. It is taken again whenever the
body's rows change (particles removed, or rows moved by a compaction).

The reduction runs over each body's own rows in order, one thread per body, so the sums never
depend on thread order: deterministic stepping replays them bit for bit. It relies on a body's live
particles being consecutive rows, which the body upload (new bodies append) and the compaction
(survivors grouped by body, in order) keep.
"""

import taichi as ti

from common.constants import MOBILITY_DEACTIVATED_BIT, MOBILITY_STATIC, RIGID
from common.types import mat2, vec2, vec8


# The least volume ratio a rigid particle is given; its pressure then is at its strongest.
MIN_VOLUME_RATIO = 0.5
# A rigid particle's pressure modulus gives waves that cross this many cells a substep: well inside
# what the fluid holds (0.7), at any substep, so the body never limits the substep.
PRESSURE_COURANT = 0.5


@ti.func
def rigid_pressure(J, density, world_dx, world_dt):
    """The stress of a rigid particle of volume ratio J: a pressure only, stiff as the substep
    allows (see PRESSURE_COURANT)."""
    wave = PRESSURE_COURANT * world_dx / world_dt
    modulus = density * wave * wave
    return mat2([[1.0, 0.0], [0.0, 1.0]]) * (modulus * J * (J - 1.0))


@ti.func
def moves_rigidly(material, mobility):
    """A rigid body that the solver moves (static and deactivated ones keep their particles)."""
    frozen = mobility == MOBILITY_STATIC or (mobility & MOBILITY_DEACTIVATED_BIT) != 0
    return material == RIGID and not frozen


@ti.func
def turned(r, angle):
    cs = ti.cos(angle)
    sn = ti.sin(angle)
    return vec2(cs * r[0] - sn * r[1], sn * r[0] + cs * r[1])


@ti.func
def mark_body_rows(p, n, particle_bid: ti.template(), body_rigid_rows: ti.template()):
    """Records row p as its body's first or one-past-last row where the body starts or ends."""
    b = particle_bid[p]
    if 0 <= b and b < body_rigid_rows.shape[0]:
        # Clamped neighbours: both sides of a condition are evaluated in a kernel.
        before = particle_bid[ti.max(p - 1, 0)]
        after = particle_bid[ti.min(p + 1, n - 1)]
        if p == 0 or before != b:
            body_rigid_rows[b][0] = p
        if p == n - 1 or after != b:
            body_rigid_rows[b][1] = p + 1


@ti.func
def reduce_body(
    b,
    n,
    particle_bid: ti.template(),
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_C: ti.template(),
    body_rigid_rows: ti.template(),
    body_rigid_state: ti.template(),
    world_dx,
    world_dt,
):
    """Centre of mass, linear velocity and angular velocity of body b from its particles, and
    whether its rest shape is to be taken now (`body_rigid_rows`[b][2]).

    All particles of a body have one mass, so it cancels. Positions are taken relative to the
    body's first particle, which keeps the sums small far from the origin. The angular momentum
    includes each particle's affine (APIC) spin, m dx^2/4 (C10 - C01), and the inertia the matching
    m dx^2/2 per particle: the projection then hands back exactly the angular momentum the
    particles received, and a body of one particle, or of particles on one line, still has an
    inertia above zero.
    """
    rows = body_rigid_rows[b]
    first = rows[0]
    end = ti.min(rows[1], n)
    body_rigid_rows[b][2] = 0
    # Rows recorded for a body that has since lost all its particles name another body's rows.
    if 0 <= first and first < end:
        if particle_bid[first] == b:
            origin = particle_x[first]
            count = 0.0
            sum_d = vec2(0.0, 0.0)
            sum_v = vec2(0.0, 0.0)
            sum_dd = 0.0
            sum_cross = 0.0
            sum_spin = 0.0
            for q in range(first, end):
                if particle_bid[q] == b:
                    d = particle_x[q] - origin
                    v = particle_v[q]
                    C = particle_C[q]
                    count += 1.0
                    sum_d += d
                    sum_v += v
                    sum_dd += d.dot(d)
                    sum_cross += d[0] * v[1] - d[1] * v[0]
                    sum_spin += C[1, 0] - C[0, 1]
            c = sum_d / count
            spin_inertia = 0.25 * world_dx * world_dx
            momentum = (sum_cross - (c[0] * sum_v[1] - c[1] * sum_v[0])) + spin_inertia * sum_spin
            inertia = ti.max(sum_dd - count * c.dot(c), 0.0) + 2.0 * spin_inertia * count
            w = momentum / inertia
            v_body = sum_v / count
            centre = origin + c
            s = body_rigid_state[b]
            shaped_first = s[6]
            shaped_count = s[7]
            if shaped_first != ti.cast(first, ti.f32) or shaped_count != count:
                body_rigid_rows[b][2] = 1
                shaped_first = ti.cast(first, ti.f32)
                shaped_count = count
            angle = s[2] + w * world_dt
            body_rigid_state[b] = vec8(
                centre[0], centre[1], angle, v_body[0], v_body[1], w, shaped_first, shaped_count
            )


@ti.func
def project_particle(
    p,
    b,
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_C: ti.template(),
    particle_Jp: ti.template(),
    particle_rigid_rest: ti.template(),
    body_rigid_rows: ti.template(),
    body_rigid_state: ti.template(),
    world_dt,
):
    """Particle p of rigid body b takes the body's motion: velocity v + w x r, the affine matrix of
    the rotation, and a position from which the advection that follows lands it on its rest offset
    turned by the body's new angle about the moved centre.

    Its volume ratio (`particle_Jp`) follows the compression of the grid it gathered from before
    it is overwritten: where other matter crowds into the body's cells the ratio drops below 1,
    and the particle's pressure (`rigid_pressure`) pushes it back out. Without it the body's volume
    would be missing from the pressure field, and water would creep into a floating box until it
    sinks. It never rises above 1: the body pushes, it does not pull."""
    gathered = particle_C[p]
    J = particle_Jp[p] * (1.0 + world_dt * (gathered[0, 0] + gathered[1, 1]))
    particle_Jp[p] = ti.min(ti.max(J, MIN_VOLUME_RATIO), 1.0)
    s = body_rigid_state[b]
    centre = vec2(s[0], s[1])
    v_body = vec2(s[3], s[4])
    w = s[5]
    angle = s[2]  # already advanced by this substep's turn
    r = particle_x[p] - centre
    rest = vec2(0.0, 0.0)
    if body_rigid_rows[b][2] != 0:
        rest = turned(r, w * world_dt - angle)
        particle_rigid_rest[p] = rest
    else:
        rest = particle_rigid_rest[p]
    v = v_body + w * vec2(-r[1], r[0])
    target = centre + (v_body * world_dt + turned(rest, angle))
    particle_x[p] = target - world_dt * v
    particle_v[p] = v
    particle_C[p] = mat2([[0.0, -w], [w, 0.0]])
