"""Solver module: the per-substep Material Point Method passes and the clearing of world state.

Every loop is a loop over an array (`for p in particle_x`, `for i, j in grid_m`) with the live-count
test inside it, and every kernel keeps its statements inside its loops. A range loop with a runtime
bound, or any statement outside a loop, costs the kernel one extra single-invocation dispatch per
launch; these kernels launch every substep, and on devices where a dispatch is expensive that would
add half again to a substep.
"""

import taichi as ti

from common.caps import ATOMIC_FLOAT_ADD
from common.decompositions import svd_2x2
from common.fixed_point import (
    add_block_vec2,
    binary_exponent,
    grid_limbs,
    grid_total,
    take_block_vec2,
    vec2_exponent,
)
from common.constants import (
    ELASTIC,
    FLUID,
    MATERIAL_TYPES,
    MOBILITY_DEACTIVATED_BIT,
    MOBILITY_STATIC,
    SAND,
    SEPARATE,
    SLIDING,
    SNOW,
    STATIC_PARTICLE_MASS,
    STICKY,
)
from common.stencil import (
    grid_coords,
    stencil_base,
    stencil_fx,
    stencil_offset_cells,
    stencil_weight,
    stencil_weights,
    truncated_index,
    within_reach,
)
from common.types import (
    f32_1d,
    f32_2d,
    i32_1d,
    i32_2d,
    ivec2,
    ivec2_1d,
    ivec2_2d,
    ivec3,
    ivec3_1d,
    ivec4_1d,
    ivec6_2d,
    ivec12_2d,
    mat2,
    mat2_1d,
    vec2,
    vec2_1d,
    vec2_2d,
    vec3,
    vec4,
    vec4_1d,
)

# p2g scatters mass and momentum with float atomic adds, nine nodes per particle every substep.
# Native float atomics (supported by lavapipe and common GPUs) avoid the compare-and-swap retry
# loops Taichi would emit otherwise, which serialise badly on crowded nodes.
CAPS = ATOMIC_FLOAT_ADD

SNOW_MIN_STRETCH = 0.975
SNOW_MAX_STRETCH = 1.0045
# sqrt(2/3) * 2 sin(phi) / (3 - sin(phi)) for a friction angle phi of 45 degrees.
SAND_FRICTION_ALPHA = 0.50359976
SDF_NONE = 1e30
# Fixed-point units of one full stencil weight of a static particle (see scatter_fixed).
FIXED_UNIT = 1099511627776.0  # 2^40
# Every material type; kernels built for fewer leave the others' code out.
MATERIALS = tuple(MATERIAL_TYPES.values())


@ti.func
def is_deactivated(mobility):
    return (mobility & MOBILITY_DEACTIVATED_BIT) != 0


@ti.func
def is_frozen(mobility):
    """Static and deactivated bodies keep their velocity, affine matrix and position."""
    return mobility == MOBILITY_STATIC or is_deactivated(mobility)


@ti.func
def trigger_at(grid_trigger: ti.template(), trigger_list: ti.template(), fi, fj):
    """Trigger id of fine cell (fi, fj), or -1 for none.

    Why the checks: a bad super-sampling factor or a stray id in the trigger grid must never index
    outside grid_trigger or trigger_list; such cells and ids count as no trigger.
    """
    t = -1
    if 0 <= fi and fi < grid_trigger.shape[0] and 0 <= fj and fj < grid_trigger.shape[1]:
        t = grid_trigger[fi, fj]
        if t < 0 or t >= trigger_list.shape[0]:
            t = -1
    return t


@ti.kernel
def initialize(
    grid_collider_num_fine: i32_2d,
    grid_collider_num: i32_2d,
    grid_trigger: i32_2d,
    particle_x: vec2_1d,
    particle_C: mat2_1d,
    particle_x_grad: vec2_1d,
    particle_flags: i32_1d,
    trigger_list: ivec2_1d,
):
    for i, j in grid_collider_num_fine:
        grid_collider_num_fine[i, j] = 0
    for i, j in grid_collider_num:
        grid_collider_num[i, j] = 0
    for i, j in grid_trigger:
        grid_trigger[i, j] = -1
    for i in particle_x:
        particle_x[i] = vec2(0.0, 0.0)
        # Why the guards: the particle arrays share one capacity, but a shorter one is never overrun.
        if i < particle_C.shape[0]:
            particle_C[i] = mat2([[0.0, 0.0], [0.0, 0.0]])
        if i < particle_flags.shape[0]:
            particle_flags[i] = 0
        if i < particle_x_grad.shape[0]:
            particle_x_grad[i] = vec2(0.0, 0.0)
    for t in trigger_list:
        trigger_list[t] = ivec2(-1, -1)


@ti.kernel
def clean_buffers(
    grid_v: vec2_2d,
    grid_m: f32_2d,
    grid_v_int: ivec12_2d,
    grid_m_int: ivec6_2d,
    grid_trigger_state: i32_2d,
    trigger_list: ivec2_1d,
):
    # One loop does both passes, a dispatch fewer per substep: each cell also moves on the trigger
    # rows k, k + cells, k + 2 cells, ... (k its row-major index), so every row is visited exactly
    # once whatever the two sizes.
    for i, j in grid_m:
        cells = grid_m.shape[0] * grid_m.shape[1]
        t = i * grid_m.shape[1] + j
        while t < trigger_list.shape[0]:
            # Free slots hold -1 in both entries and stay free.
            if trigger_list[t][1] != -1:
                trigger_list[t] = ivec2(trigger_list[t][1], 0)
            t += cells
        grid_m[i, j] = 0.0
        # Why the guards: the grid arrays share one shape, but a smaller one is never overrun.
        if i < grid_v.shape[0] and j < grid_v.shape[1]:
            grid_v[i, j] = vec2(0.0, 0.0)
        if i < grid_v_int.shape[0] and j < grid_v_int.shape[1]:
            grid_v_int[i, j] = ti.Vector([0] * 12)
        if i < grid_m_int.shape[0] and j < grid_m_int.shape[1]:
            grid_m_int[i, j] = ti.Vector([0] * 6)
        if i < grid_trigger_state.shape[0] and j < grid_trigger_state.shape[1]:
            grid_trigger_state[i, j] = 0


@ti.kernel
def apply_force_field(
    force_0: ti.f32,
    force_1: ti.f32,
    center_0: ti.f32,
    center_1: ti.f32,
    radius: ti.f32,
    world_dt: ti.f32,
    world_dx: ti.f32,
    world_offset_0: ti.f32,
    world_offset_1: ti.f32,
    grid_v: vec2_2d,
    grid_v_int: ivec12_2d,
):
    # The grid holds momentum here: every node of the disk, its rim included, gets the same impulse
    # and p2g turns it into a velocity change of force * dt / node mass.
    for i, j in grid_v_int:
        if i < grid_v.shape[0] and j < grid_v.shape[1]:
            d = vec2(
                i * world_dx + world_offset_0 - center_0, j * world_dx + world_offset_1 - center_1
            )
            if d[0] * d[0] + d[1] * d[1] <= radius * radius:
                grid_v[i, j] += vec2(force_0, force_1) * world_dt


@ti.func
def lame_parameters(E, nu):
    mu0 = E / (2.0 * (1.0 + nu))
    lambda0 = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu))
    return mu0, lambda0


def can_be(materials, kind):
    """Whether a kernel built for the material types `materials` meets particles of `kind`."""
    return kind in materials


def is_only(materials, kind):
    """Whether every particle a kernel built for `materials` meets is of `kind`."""
    return materials == (kind,)


@ti.func
def is_material(material, kind: ti.template(), materials: ti.template()):
    """material == kind, decided when compiled where `materials` already tells."""
    result = False
    if ti.static(is_only(materials, kind)):
        result = True
    elif ti.static(can_be(materials, kind)):
        result = material == kind
    return result


@ti.func
def update_non_sand(
    p,
    material,
    mu0,
    lambda0,
    U,
    sig,
    V,
    F,
    particle_F: ti.template(),
    particle_Jp: ti.template(),
    materials: ti.template(),
):
    """Snow clamping, fluid reset and the fixed-corotated stress of every material but sand.

    Only snow clamps, so a kernel without snow leaves Jp as it is instead of multiplying it by
    (sig / sig) = 1. F is the advanced deformation gradient; the one kept is stored once.
    """
    h = 1.0
    if ti.static(can_be(materials, FLUID) or can_be(materials, SNOW)):
        h = ti.exp(10.0 * (1.0 - particle_Jp[p]))
        if is_material(material, ELASTIC, materials):
            h = 1.0
    mu = mu0 * h
    if is_material(material, FLUID, materials):
        mu = 0.0
    la = lambda0 * h
    sig_p = sig
    if ti.static(can_be(materials, SNOW)):
        if is_material(material, SNOW, materials):
            sig_p = ti.min(ti.max(sig, SNOW_MIN_STRETCH), SNOW_MAX_STRETCH)
        particle_Jp[p] *= (sig[0] / sig_p[0]) * (sig[1] / sig_p[1])
    J = sig_p[0] * sig_p[1]
    if is_material(material, FLUID, materials):
        F = mat2([[1.0, 0.0], [0.0, 1.0]]) * ti.sqrt(J)
    elif is_material(material, SNOW, materials):
        F = U @ mat2([[sig_p[0], 0.0], [0.0, sig_p[1]]]) @ V.transpose()
    particle_F[p] = F
    return 2.0 * mu * (F - U @ V.transpose()) @ F.transpose() + mat2([[1.0, 0.0], [0.0, 1.0]]) * (
        la * J * (J - 1.0)
    )


@ti.func
def update_sand(p, mu0, lambda0, U, sig, V, particle_F: ti.template(), particle_Jp: ti.template()):
    """Drucker-Prager return mapping in log-strain space; Jp holds the volumetric correction."""
    eps = ti.log(ti.max(ti.abs(sig), 1e-4))
    tr = eps[0] + eps[1] + particle_Jp[p]
    eps_hat = eps - tr / 2.0
    eps_hat_norm = eps_hat.norm() + 1e-20
    sig_p = vec2(1.0, 1.0)
    if tr >= 0.0:
        particle_Jp[p] = tr
    else:
        particle_Jp[p] = 0.0
        delta_gamma = (
            eps_hat_norm + ((2.0 * lambda0 + 2.0 * mu0) / (2.0 * mu0)) * tr * SAND_FRICTION_ALPHA
        )
        sig_p = ti.exp(eps - (ti.max(0.0, delta_gamma) / eps_hat_norm) * eps_hat)
    F = U @ mat2([[sig_p[0], 0.0], [0.0, sig_p[1]]]) @ V.transpose()
    particle_F[p] = F
    log_sig = ti.log(sig_p)
    c = 2.0 * mu0 * log_sig / sig_p + lambda0 * (log_sig[0] + log_sig[1]) / sig_p
    return U @ mat2([[c[0], 0.0], [0.0, c[1]]]) @ V.transpose() @ F.transpose()


@ti.func
def particle_stress(
    p,
    material,
    E,
    nu,
    world_dt,
    C,
    particle_F: ti.template(),
    particle_Jp: ti.template(),
    materials: ti.template(),
):
    """Advances F by the affine velocity field, applies plasticity and returns the stress.

    `materials` lists the material types the kernel may meet (compiled in): the code of the others
    is left out, which matters on devices that run both sides of every branch.
    """
    F = (mat2([[1.0, 0.0], [0.0, 1.0]]) + world_dt * C) @ particle_F[p]
    mu0, lambda0 = lame_parameters(E, nu)
    U, e1, e2, V = svd_2x2(F)
    sig = vec2(ti.max(e1, 1e-6), ti.max(e2, 1e-6))
    stress = mat2([[0.0, 0.0], [0.0, 0.0]])
    if ti.static(is_only(materials, SAND)):
        stress = update_sand(p, mu0, lambda0, U, sig, V, particle_F, particle_Jp)
    elif ti.static(not can_be(materials, SAND)):
        stress = update_non_sand(
            p, material, mu0, lambda0, U, sig, V, F, particle_F, particle_Jp, materials
        )
    else:
        if material == SAND:
            stress = update_sand(p, mu0, lambda0, U, sig, V, particle_F, particle_Jp)
        else:
            stress = update_non_sand(
                p, material, mu0, lambda0, U, sig, V, F, particle_F, particle_Jp, materials
            )
    return stress


@ti.func
def collider_node(grid_collider_num: ti.template(), i, j, n0, n1):
    """The node whose collider data applies to node (i, j): itself, else the first covered neighbour
    in the order left, below, right, above."""
    c = ivec2(i, j)
    found = grid_collider_num[i, j] != 0
    # Nested tests: a neighbour is read only once it is known to lie inside the grid.
    if not found and i > 0:
        if grid_collider_num[i - 1, j] != 0:
            found = True
            c = ivec2(i - 1, j)
    if not found and j > 0:
        if grid_collider_num[i, j - 1] != 0:
            found = True
            c = ivec2(i, j - 1)
    if not found and i < n0 - 1:
        if grid_collider_num[i + 1, j] != 0:
            found = True
            c = ivec2(i + 1, j)
    if not found and j < n1 - 1:
        if grid_collider_num[i, j + 1] != 0:
            found = True
            c = ivec2(i, j + 1)
    return c, found


@ti.func
def collider_response(v, bc, n, vc, cps):
    """Node velocity after the boundary condition of a collider of type bc, normal n, velocity vc.

    Friction is Coulomb's: a node pressing in with normal speed |vn| loses friction * |vn| of its
    tangential speed, never more than it has. Gravity presses a resting node by g dt per substep,
    so a sliding body decelerates at friction * g whatever the substep."""
    result = vec2(0.0, 0.0)
    if bc != STICKY:
        vr = v - vc
        vn = vr.dot(n)
        vt = vr - vn * n
        u = vr - ti.min(vn, 0.0) * n
        if bc == SLIDING:
            u = vt
        if vn < 0.0:
            vt_norm = vt.norm()
            # Why the guard: a node without tangential speed keeps none (and no 0/0).
            if vt_norm > 0.0:
                u -= ti.min(cps[0] * -vn / vt_norm, 1.0) * vt
            if bc == SEPARATE:
                u -= cps[1] * vn * n
        result = u + vc
    return result


@ti.func
def element_gradient(Dm, Ds, mu, la):
    """Energy gradient of one fixed-corotated triangle: H = P(F) Bm^T with F = Ds Bm, Bm = Dm^-1.

    The volume term lambda (J - 1) J F^-T is written with the cofactor matrix J F^-T, its exact
    equal wherever F is invertible: a triangle squashed flat (J = 0) then still gets the finite
    force that pushes it open, instead of 0 / 0. A rest triangle without area has no Bm and
    contributes nothing.
    """
    H = mat2([[0.0, 0.0], [0.0, 0.0]])
    rest_det = Dm[0, 0] * Dm[1, 1] - Dm[0, 1] * Dm[1, 0]
    if rest_det != 0.0:
        Bm = mat2([[Dm[1, 1], -Dm[0, 1]], [-Dm[1, 0], Dm[0, 0]]]) / rest_det
        F = Ds @ Bm
        J = F[0, 0] * F[1, 1] - F[0, 1] * F[1, 0]
        U, s0, s1, V = svd_2x2(F)
        cofactor = mat2([[F[1, 1], -F[1, 0]], [-F[0, 1], F[0, 0]]])
        P = 2.0 * mu * (F - U @ V.transpose()) + la * (J - 1.0) * cofactor
        H = P @ Bm.transpose()
    return H


@ti.func
def element_corner_forces(
    e,
    body_mobility: ti.template(),
    body_E: ti.template(),
    body_nu: ti.template(),
    world_cur_n_elements,
    element_indices: ti.template(),
    element_bid: ti.template(),
    element_restT: ti.template(),
    world_cur_n_particles,
    particle_x: ti.template(),
    particle_x_grad: ti.template(),
    scale_factor,
):
    """(acts, corners, forces on the three corners) of triangle e; a triangle that does not act
    (past the live ones, of a deactivated body, or naming rows that are not live) gives acts 0."""
    acts = 1
    corners = ivec3(0, 0, 0)
    f0 = vec2(0.0, 0.0)
    f1 = vec2(0.0, 0.0)
    f2 = vec2(0.0, 0.0)
    if e >= world_cur_n_elements or e >= element_bid.shape[0] or e >= element_restT.shape[0]:
        acts = 0
    b = 0
    if acts != 0:
        b = element_bid[e]
        if b < 0 or b >= body_mobility.shape[0] or b >= body_E.shape[0] or b >= body_nu.shape[0]:
            acts = 0
    if acts != 0:
        if is_deactivated(body_mobility[b]):
            acts = 0
    if acts != 0:
        corners = element_indices[e]
        n = ti.min(world_cur_n_particles, particle_x.shape[0], particle_x_grad.shape[0])
        # Why the check: corners name live particle rows; anything else is never read or written.
        for k in ti.static(range(3)):
            if corners[k] < 0 or corners[k] >= n:
                acts = 0
    if acts != 0:
        x0 = particle_x[corners[0]]
        e1 = particle_x[corners[1]] - x0
        e2 = particle_x[corners[2]] - x0
        Ds = mat2([[e1[0], e2[0]], [e1[1], e2[1]]])
        mu, la = lame_parameters(body_E[b], body_nu[b])
        # The energy of a triangle is its rest area times the energy density: E is a modulus,
        # whatever the size of the mesh's triangles. The scale multiplies each element's share
        # before it is added.
        Dm = element_restT[e]
        rest_area = 0.5 * ti.abs(Dm[0, 0] * Dm[1, 1] - Dm[0, 1] * Dm[1, 0])
        H = (scale_factor * rest_area) * element_gradient(Dm, Ds, mu, la)
        f1 = vec2(H[0, 0], H[1, 0])
        f2 = vec2(H[0, 1], H[1, 1])
        f0 = -(f1 + f2)
    return acts, corners, f0, f1, f2


def calc_lagrangian_force_for(deterministic):
    """The mesh pass, with or without deterministic stepping's order-free sums."""

    @ti.kernel
    def calc_lagrangian_force(
        body_mobility: i32_1d,
        body_E: f32_1d,
        body_nu: f32_1d,
        world_cur_n_elements: ti.i32,
        element_indices: ivec3_1d,
        element_bid: i32_1d,
        element_restT: mat2_1d,
        world_cur_n_particles: ti.i32,
        particle_x: vec2_1d,
        particle_x_grad: vec2_1d,
        particle_force_fixed: ivec4_1d,
        particle_force_exponent: i32_1d,
        scale_factor: ti.f32,
    ):
        """The mesh forces of every live triangle, summed per corner particle into particle_x_grad.

        Deterministic stepping makes the sums order-free (common/fixed_point.py): a first pass
        takes each particle's largest exponent, a second adds the forces, recomputed, as integers,
        a third turns the sums into floats.
        """
        for p in particle_x_grad:
            if p < world_cur_n_particles:
                particle_x_grad[p] = vec2(0.0, 0.0)
        for e in element_indices:
            acts, corners, f0, f1, f2 = element_corner_forces(
                e, body_mobility, body_E, body_nu, world_cur_n_elements, element_indices,
                element_bid, element_restT, world_cur_n_particles, particle_x, particle_x_grad,
                scale_factor,
            )
            if acts != 0:
                if ti.static(deterministic):
                    if block_sums_fit(particle_force_fixed, particle_force_exponent, corners):
                        for k, f in ti.static(enumerate((f0, f1, f2))):
                            ti.atomic_max(particle_force_exponent[corners[k]], vec2_exponent(f))
                    else:
                        add_corner_forces(particle_x_grad, corners, f0, f1, f2)
                else:
                    add_corner_forces(particle_x_grad, corners, f0, f1, f2)
        if ti.static(deterministic):
            for e in element_indices:
                acts, corners, f0, f1, f2 = element_corner_forces(
                    e, body_mobility, body_E, body_nu, world_cur_n_elements, element_indices,
                    element_bid, element_restT, world_cur_n_particles, particle_x,
                    particle_x_grad, scale_factor,
                )
                if acts != 0 and block_sums_fit(
                    particle_force_fixed, particle_force_exponent, corners
                ):
                    for k, f in ti.static(enumerate((f0, f1, f2))):
                        c = corners[k]
                        add_block_vec2(particle_force_fixed, c, f, particle_force_exponent[c])
            for p in particle_x_grad:
                if p < world_cur_n_particles:
                    if p < particle_force_fixed.shape[0] and p < particle_force_exponent.shape[0]:
                        particle_x_grad[p] = take_block_vec2(
                            particle_force_fixed, particle_force_exponent, p
                        )

    return calc_lagrangian_force


@ti.func
def add_corner_forces(particle_x_grad: ti.template(), corners, f0, f1, f2):
    particle_x_grad[corners[0]] += f0
    particle_x_grad[corners[1]] += f1
    particle_x_grad[corners[2]] += f2


@ti.func
def block_sums_fit(
    particle_force_fixed: ti.template(), particle_force_exponent: ti.template(), corners
):
    """The order-free sums have rows for the three corners."""
    n = ti.min(particle_force_fixed.shape[0], particle_force_exponent.shape[0])
    return corners[0] < n and corners[1] < n and corners[2] < n


@ti.func
def body_values(
    b,
    body_material: ti.template(),
    body_p_mass: ti.template(),
    body_p_vol: ti.template(),
    body_E: ti.template(),
    body_nu: ti.template(),
    body_is_mesh: ti.template(),
    materials: ti.template(),
    shared_i,
    shared_f,
):
    """(material, p_mass, p_vol, E, nu, is_mesh) of body row b.

    Where shared_i[0] is not 0 every body has the same values, shared_i[1] (material), shared_f
    (p_mass, p_vol, E, nu) and shared_i[2] (is_mesh), and the rows are not loaded: a device that
    runs both sides of a branch still skips the loads of the side no lane takes. A kernel built for
    one material type never needs the material.
    """
    material = shared_i[1]
    m = shared_f[0]
    vol = shared_f[1]
    E = shared_f[2]
    nu = shared_f[3]
    is_mesh = shared_i[2]
    if shared_i[0] == 0:
        if ti.static(len(materials) > 1):
            material = body_material[b]
        m = body_p_mass[b]
        vol = body_p_vol[b]
        E = body_E[b]
        nu = body_nu[b]
        is_mesh = body_is_mesh[b]
    return material, m, vol, E, nu, is_mesh


@ti.func
def scatter_particle(
    p,
    b,
    mobility,
    x,
    v,
    C,
    force,
    grid_v: ti.template(),
    grid_m: ti.template(),
    grid_v_int: ti.template(),
    grid_m_int: ti.template(),
    fixed_point_overflow: ti.template(),
    fixed,
    grid_trigger: ti.template(),
    trigger_list: ti.template(),
    super_sampling,
    body_p_mass: ti.template(),
    body_p_vol: ti.template(),
    body_material: ti.template(),
    body_E: ti.template(),
    body_nu: ti.template(),
    body_is_mesh: ti.template(),
    particle_F: ti.template(),
    particle_Jp: ti.template(),
    particle_x_grad: ti.template(),
    particle_force: ti.template(),
    world_dt,
    world_dx,
    world_inv_dx,
    offset,
    gravity,
    materials: ti.template(),
    mark_triggers: ti.template(),
    keep_force: ti.template(),
    deterministic: ti.template(),
    shared_i,
    shared_f,
):
    """Particle-to-grid for particle p of body row b at x, moving at v with affine matrix C under
    the particle force `force`: its stress, its mass and momentum onto its nine nodes, and (with
    `mark_triggers`) the trigger marks of the nodes it touches.

    The caller hands over the particle's values, loaded or just computed. With `keep_force` the
    total force is stored for the passes after it; a kernel whose next pass overwrites the force
    for every particle leaves the store out. The body values come from `body_values`.

    A kernel built for `deterministic` stepping sends the nine shares to the integer grids instead
    (`scatter_fixed`, an order-free sum) where the fixed-point scales `fixed` (mass, momentum,
    static velocity) are positive; one built without it holds no fixed-point code at all.
    """
    # Why the shapes: the stencil must fit the arrays actually written, whatever the sizes pushed.
    n0 = ti.min(grid_v.shape[0], grid_m.shape[0])
    n1 = ti.min(grid_v.shape[1], grid_m.shape[1])
    X = grid_coords(x, offset, world_inv_dx)
    base, inside = stencil_base(X, n0, n1)
    # Why skip: a stencil leaving the grid (or a non-finite position) would write outside the grid
    # arrays; such a particle is left untouched for this substep instead.
    if inside and not is_deactivated(mobility):
        fx = stencil_fx(X, base)
        w = stencil_weights(fx)
        material, m, vol, E, nu, is_mesh = body_values(
            b,
            body_material,
            body_p_mass,
            body_p_vol,
            body_E,
            body_nu,
            body_is_mesh,
            materials,
            shared_i,
            shared_f,
        )
        stress = particle_stress(
            p, material, E, nu, world_dt, C, particle_F, particle_Jp, materials
        )
        affine = m * C
        if is_mesh == 0:
            affine += (-world_dt * vol * 4.0 * world_inv_dx * world_inv_dx) * stress
        f = force
        # Without mesh forces the gradient rows are passed without rows, and zero is subtracted
        # (force - 0 is force exactly) without loading them.
        if p < particle_x_grad.shape[0]:
            f = f - particle_x_grad[p]
        f = f + gravity * m
        if ti.static(keep_force):
            particle_force[p] = f
        momentum = m * v
        impulse = world_dt * f
        if ti.static(deterministic):
            if fixed_grids_on(fixed, grid_v_int, grid_m_int, n0, n1):
                scatter_fixed(
                    base,
                    fx,
                    w,
                    m,
                    mobility == MOBILITY_STATIC,
                    momentum,
                    affine,
                    impulse,
                    grid_v_int,
                    grid_m_int,
                    fixed_point_overflow,
                    fixed,
                    world_dx,
                )
            else:
                scatter_float(base, fx, w, m, momentum, affine, impulse, grid_v, grid_m, world_dx)
        else:
            scatter_float(base, fx, w, m, momentum, affine, impulse, grid_v, grid_m, world_dx)
        if ti.static(mark_triggers):
            for a, bb in ti.static(ti.ndrange(3, 3)):
                q = base + ivec2(a, bb)
                t = trigger_at(
                    grid_trigger, trigger_list, q[0] * super_sampling, q[1] * super_sampling
                )
                if t != -1:
                    trigger_list[t][1] = 1


@ti.func
def scatter_float(base, fx, w, m, momentum, affine, impulse, grid_v: ti.template(),
                  grid_m: ti.template(), world_dx):
    """The nine shares of one particle, added as floats."""
    for a, bb in ti.static(ti.ndrange(3, 3)):
        q = base + ivec2(a, bb)
        weight = stencil_weight(w, a, bb)
        dpos = stencil_offset_cells(fx, a, bb) * world_dx
        grid_v[q] += weight * (momentum + affine @ dpos + impulse)
        grid_m[q] += weight * m


@ti.func
def scales_of(fixed_point_scales: ti.template(), deterministic: ti.template()):
    """The scatter's fixed-point units (mass, momentum, static velocity); zeros sum floats, and a
    kernel built without deterministic stepping never reads them."""
    fixed = vec3(0.0, 0.0, 0.0)
    if ti.static(deterministic):
        if fixed_point_scales.shape[0] > 0:
            r = fixed_point_scales[0]
            fixed = vec3(r[0], r[1], r[2])
    return fixed


# A full share of the heaviest particle, in fixed-point units of the scatter.
NOMINAL_UNITS = 4398046511104.0  # 2^42


@ti.kernel
def calc_fixed_point_scales(
    world_deterministic: ti.i32,
    world_dx: ti.f32,
    world_dt: ti.f32,
    body_p_mass: f32_1d,
    body_mobility: i32_1d,
    fixed_point_scales: vec4_1d,
):
    """This frame's units of the order-free scatter (zeros without world_deterministic), from the
    heaviest particle mass of a body that is not static (rows of bodies never added hold 0).

    Mass: that particle mass becomes 2^42 units, so a node holds 8192 such masses (a dense node
    holds about 4) and a particle 10^6 times lighter still has 4 10^6 units, a float's precision.
    Momentum: that mass moving one cell per substep (four times the grid's speed limit by default)
    becomes 2^42 units, so a speed of 10^-6 cells per substep still has float precision, and a
    share above 256 times that is clamped and reported. Static particles sum apart: their stencil
    weight (2^40 units per unit) and velocity share (2^42 units per cell per substep). Entry 3
    keeps the heaviest mass.
    """
    for i in fixed_point_scales:
        fixed_point_scales[i] = vec4(0.0, 0.0, 0.0, 0.0)
    for b in body_p_mass:
        m = body_p_mass[b]
        dynamic = b < body_mobility.shape[0] and body_mobility[b] != MOBILITY_STATIC
        if world_deterministic != 0 and dynamic and m > 0.0 and m < STATIC_PARTICLE_MASS:
            ti.atomic_max(fixed_point_scales[0][3], m)
    for i in fixed_point_scales:
        if world_deterministic != 0:
            m = fixed_point_scales[i][3]
            if not (m > 0.0):
                m = 0.25 * world_dx * world_dx  # no dynamic body: density 1
            cell_speed = world_dx * 1e4
            if world_dt > 0.0:
                cell_speed = world_dx / world_dt
            fixed_point_scales[i] = vec4(
                NOMINAL_UNITS / m, NOMINAL_UNITS / (m * cell_speed), NOMINAL_UNITS / cell_speed, m
            )


@ti.func
def fixed_grids_on(fixed, grid_v_int: ti.template(), grid_m_int: ti.template(), n0, n1):
    """The scatter sums in fixed point: scales given and integer grids as large as the others."""
    v_fits = grid_v_int.shape[0] >= n0 and grid_v_int.shape[1] >= n1
    return fixed[0] > 0.0 and v_fits and grid_m_int.shape[0] >= n0 and grid_m_int.shape[1] >= n1


@ti.func
def add_limbs(grid: ti.template(), q, k: ti.template(), x):
    """Adds x units to the sum in limbs k to k + 2 of grid[q]; returns 1 when x was clamped."""
    hi, mid, lo, clamped = grid_limbs(x)
    ti.atomic_add(grid[q][k], hi)
    ti.atomic_add(grid[q][k + 1], mid)
    ti.atomic_add(grid[q][k + 2], lo)
    return clamped


@ti.func
def limb_total(limbs, k: ti.template()):
    return grid_total(limbs[k], limbs[k + 1], limbs[k + 2])


@ti.func
def scatter_fixed(
    base,
    fx,
    w,
    m,
    is_static,
    momentum,
    affine,
    impulse,
    grid_v_int: ti.template(),
    grid_m_int: ti.template(),
    fixed_point_overflow: ti.template(),
    fixed,
    world_dx,
):
    """The nine shares of one particle as integers (see common/fixed_point.py).

    Dynamic particles add mass (limbs 0-2 of `grid_m_int`, `fixed[0]` units per unit mass) and
    momentum (limbs 0-5 of `grid_v_int`, `fixed[1]` units). Static particles, whose mass of 1e20
    leaves nothing of the others' shares in a float sum, add their stencil weight (limbs 3-5,
    FIXED_UNIT per unit) and their velocity share, momentum over mass (limbs 6-11, `fixed[2]`
    units): a node they reach takes their weighted velocity, as the float sum gives it.
    """
    clamped = 0
    inv_m = 1.0 / m
    for a, bb in ti.static(ti.ndrange(3, 3)):
        q = base + ivec2(a, bb)
        weight = stencil_weight(w, a, bb)
        dpos = stencil_offset_cells(fx, a, bb) * world_dx
        share = weight * (momentum + affine @ dpos + impulse)
        if is_static:
            velocity = share * inv_m * fixed[2]
            clamped |= add_limbs(grid_m_int, q, 3, weight * FIXED_UNIT)
            clamped |= add_limbs(grid_v_int, q, 6, velocity[0])
            clamped |= add_limbs(grid_v_int, q, 9, velocity[1])
        else:
            clamped |= add_limbs(grid_m_int, q, 0, weight * m * fixed[0])
            clamped |= add_limbs(grid_v_int, q, 0, share[0] * fixed[1])
            clamped |= add_limbs(grid_v_int, q, 3, share[1] * fixed[1])
    if clamped != 0 and fixed_point_overflow.shape[0] > 0:
        fixed_point_overflow[0] = 1


@ti.func
def node_mass_and_velocity(
    i, j, grid_v: ti.template(), grid_m: ti.template(), grid_v_int: ti.template(),
    grid_m_int: ti.template(), fixed, deterministic: ti.template(),
):
    """Mass and velocity of node (i, j) after the scatter (velocity 0 without mass); a kernel built
    for `deterministic` stepping reads the integer sums where the scatter wrote them."""
    m = 0.0
    v = vec2(0.0, 0.0)
    if ti.static(deterministic):
        if fixed_grids_on(fixed, grid_v_int, grid_m_int, grid_m.shape[0], grid_m.shape[1]):
            m, v = fixed_node(i, j, grid_v, grid_m, grid_v_int, grid_m_int, fixed)
        else:
            m, v = float_node(i, j, grid_v, grid_m)
    else:
        m, v = float_node(i, j, grid_v, grid_m)
    return m, v


@ti.func
def float_node(i, j, grid_v: ti.template(), grid_m: ti.template()):
    m = grid_m[i, j]
    v = vec2(0.0, 0.0)
    if m > 0.0:
        v = grid_v[i, j] * (1.0 / m)
    return m, v


@ti.func
def fixed_node(
    i, j, grid_v: ti.template(), grid_m: ti.template(), grid_v_int: ti.template(),
    grid_m_int: ti.template(), fixed,
):
    """A fixed-point node's sums turned into floats, its mass written to `grid_m`, and its sums
    cleared for the next scatter; the momentum a force field left in `grid_v` joins its dynamic
    momentum."""
    v = vec2(0.0, 0.0)
    mi = grid_m_int[i, j]
    vi = grid_v_int[i, j]
    static_weight = limb_total(mi, 3) / FIXED_UNIT
    m = limb_total(mi, 0) / fixed[0]
    if static_weight > 0.0:
        m += static_weight * STATIC_PARTICLE_MASS
        v = vec2(limb_total(vi, 6), limb_total(vi, 9)) / (fixed[2] * static_weight)
    elif m > 0.0:
        p = vec2(limb_total(vi, 0), limb_total(vi, 3)) / fixed[1]
        v = (p + grid_v[i, j]) / m
    grid_m[i, j] = m
    grid_m_int[i, j] = ti.Vector([0] * 6)
    grid_v_int[i, j] = ti.Vector([0] * 12)
    return m, v


@ti.func
def update_node(
    i,
    j,
    grid_v: ti.template(),
    grid_m: ti.template(),
    grid_v_int: ti.template(),
    grid_m_int: ti.template(),
    fixed,
    grid_collider_num: ti.template(),
    grid_collider_sdf_grad: ti.template(),
    grid_collider_vel: ti.template(),
    grid_collider_mobility: ti.template(),
    grid_collider_bc: ti.template(),
    grid_collider_cps: ti.template(),
    super_sampling,
    grid_trigger: ti.template(),
    grid_trigger_state: ti.template(),
    trigger_list: ti.template(),
    world_n_grid_0,
    world_n_grid_1,
    v_max,
    mark_triggers: ti.template(),
    deterministic: ti.template(),
):
    """Grid update of node (i, j): momentum to velocity, the collider's boundary condition, the
    speed limit, and (with `mark_triggers`) the node's trigger contact state."""
    m, v = node_mass_and_velocity(
        i, j, grid_v, grid_m, grid_v_int, grid_m_int, fixed, deterministic
    )
    if m > 0.0:
        # Why the minimum: the neighbour lookup must stay inside the arrays even if the pushed
        # grid size disagrees with them.
        g0 = ti.min(world_n_grid_0, grid_m.shape[0])
        g1 = ti.min(world_n_grid_1, grid_m.shape[1])
        c, found = collider_node(grid_collider_num, i, j, g0, g1)
        if found:
            vc = vec2(0.0, 0.0)
            if grid_collider_mobility[c] != MOBILITY_STATIC:
                vc = grid_collider_vel[c]
            v = collider_response(
                v, grid_collider_bc[c], grid_collider_sdf_grad[c], vc, grid_collider_cps[c]
            )
        speed = v.norm()
        # Why speed > 0: with a zero limit a resting node would otherwise become 0/0 = NaN.
        if speed >= v_max and speed > 0.0:
            v = v * (v_max / speed)
        grid_v[i, j] = v
    if ti.static(mark_triggers):
        t = trigger_at(grid_trigger, trigger_list, i * super_sampling, j * super_sampling)
        # Nested: `and` evaluates both sides in a kernel, and row -1 must never be read.
        if t != -1:
            if trigger_list[t][1] == 1:
                grid_trigger_state[i, j] = 1


def p2g_for(deterministic):
    """The one-grid scatter and grid pass, with or without deterministic stepping's sums."""

    @ti.kernel
    def p2g(
        gravity_0: ti.f32,
        gravity_1: ti.f32,
        boundary_condition: ti.i32,
        boundary_friction_coeff: ti.f32,
        boundary_restitution_coeff: ti.f32,
        grid_v: vec2_2d,
        grid_m: f32_2d,
        grid_v_int: ivec12_2d,
        grid_m_int: ivec6_2d,
        fixed_point_overflow: i32_1d,
        grid_collider_num: i32_2d,
        grid_collider_sdf_grad: vec2_2d,
        grid_collider_vel: vec2_2d,
        grid_collider_mobility: i32_2d,
        grid_collider_bc: i32_2d,
        grid_collider_cps: vec2_2d,
        super_sampling: ti.i32,
        grid_trigger: i32_2d,
        grid_trigger_state: i32_2d,
        trigger_list: ivec2_1d,
        body_p_mass: f32_1d,
        body_p_vol: f32_1d,
        body_material: i32_1d,
        body_mobility: i32_1d,
        body_E: f32_1d,
        body_nu: f32_1d,
        body_is_mesh: i32_1d,
        particle_bid: i32_1d,
        particle_x: vec2_1d,
        particle_v: vec2_1d,
        particle_C: mat2_1d,
        particle_F: mat2_1d,
        particle_Jp: f32_1d,
        particle_x_grad: vec2_1d,
        particle_force: vec2_1d,
        world_dt: ti.f32,
        world_dx: ti.f32,
        world_inv_dx: ti.f32,
        world_n_grid_0: ti.i32,
        world_n_grid_1: ti.i32,
        world_cur_n_particles: ti.i32,
        world_offset_0: ti.f32,
        world_offset_1: ti.f32,
        world_has_initial_wall_boundary: ti.i32,
        max_allowed_velocity_scale: ti.f32,
        fixed_point_scales: vec4_1d,
    ):
        for p in particle_x:
            if p < world_cur_n_particles:
                fixed = scales_of(fixed_point_scales, deterministic)
                b = particle_bid[p]  # written only by the body upload and compaction, always a body row
                scatter_particle(
                    p,
                    b,
                    body_mobility[b],
                    particle_x[p],
                    particle_v[p],
                    particle_C[p],
                    particle_force[p],
                    grid_v,
                    grid_m,
                    grid_v_int,
                    grid_m_int,
                    fixed_point_overflow,
                    fixed,
                    grid_trigger,
                    trigger_list,
                    super_sampling,
                    body_p_mass,
                    body_p_vol,
                    body_material,
                    body_E,
                    body_nu,
                    body_is_mesh,
                    particle_F,
                    particle_Jp,
                    particle_x_grad,
                    particle_force,
                    world_dt,
                    world_dx,
                    world_inv_dx,
                    vec2(world_offset_0, world_offset_1),
                    vec2(gravity_0, gravity_1),
                    MATERIALS,
                    True,
                    True,
                    deterministic,
                    ivec3(0, 0, 0),
                    vec4(0.0, 0.0, 0.0, 0.0),
                )
        for i, j in grid_m:
            update_node(
                i,
                j,
                grid_v,
                grid_m,
                grid_v_int,
                grid_m_int,
                scales_of(fixed_point_scales, deterministic),
                grid_collider_num,
                grid_collider_sdf_grad,
                grid_collider_vel,
                grid_collider_mobility,
                grid_collider_bc,
                grid_collider_cps,
                super_sampling,
                grid_trigger,
                grid_trigger_state,
                trigger_list,
                world_n_grid_0,
                world_n_grid_1,
                (world_dx / world_dt) * max_allowed_velocity_scale,
                True,
                deterministic,
            )

    return p2g


def substep_on_two_grids_for(materials, deterministic):
    """The two-grid substep kernel for particles of the material types `materials` only, with or
    without deterministic stepping's sums."""

    @ti.kernel
    def substep_on_two_grids(
        gravity_0: ti.f32,
        gravity_1: ti.f32,
        grid_v: vec2_2d,
        grid_m: f32_2d,
        grid_v_next: vec2_2d,
        grid_m_next: f32_2d,
        grid_v_int: ivec12_2d,
        grid_m_int: ivec6_2d,
        fixed_point_overflow: i32_1d,
        grid_collider_num: i32_2d,
        grid_collider_sdf_grad: vec2_2d,
        grid_collider_vel: vec2_2d,
        grid_collider_mobility: i32_2d,
        grid_collider_bc: i32_2d,
        grid_collider_cps: vec2_2d,
        grid_collider_sdf_fine: f32_2d,
        grid_collider_sdf_grad_fine: vec2_2d,
        super_sampling: ti.i32,
        grid_trigger_state: i32_2d,
        body_p_mass: f32_1d,
        body_p_vol: f32_1d,
        body_material: i32_1d,
        body_mobility: i32_1d,
        body_E: f32_1d,
        body_nu: f32_1d,
        body_is_mesh: i32_1d,
        particle_bid: i32_1d,
        particle_x: vec2_1d,
        particle_v: vec2_1d,
        particle_C: mat2_1d,
        particle_F: mat2_1d,
        particle_Jp: f32_1d,
        particle_x_grad: vec2_1d,
        particle_force: vec2_1d,
        world_dt: ti.f32,
        world_dx: ti.f32,
        world_inv_dx: ti.f32,
        world_n_grid_0: ti.i32,
        world_n_grid_1: ti.i32,
        world_cur_n_particles: ti.i32,
        world_offset_0: ti.f32,
        world_offset_1: ti.f32,
        max_allowed_velocity_scale: ti.f32,
        particle_collider_collision_penalty_force_scale_along_collider_normal_dir: ti.f32,
        particle_collider_collision_penalty_force_scale_along_particle_velocity_dir: ti.f32,
        move_first: ti.i32,
        shared_body: ti.i32,
        shared_body_material: ti.i32,
        shared_body_p_mass: ti.f32,
        shared_body_p_vol: ti.f32,
        shared_body_E: ti.f32,
        shared_body_nu: ti.f32,
        shared_body_is_mesh: ti.i32,
        grid_box: f32_2d,
        grid_box_lo_0: ti.i32,
        grid_box_lo_1: ti.i32,
        fixed_point_scales: vec4_1d,
    ):
        """A substep on two grids in two dispatches, for substeps without force field: p2g into
        `grid_v`/`grid_m`, whose grid pass also clears the other grid, `grid_v_next`/`grid_m_next`,
        for the substep after (so no substep needs a clearing launch).

        With `move_first` 1 each particle first finishes the substep before, whose grid the other
        grid still holds: gather, advection and collider force (`finish_particle`), and its new
        position, velocity, affine matrix and force go straight on into its scatter. One particle
        pass per substep instead of two, and the particle's rows are read once: the results are
        those of the separate passes, which touch only their own particle's rows. The collider
        force then never goes through its rows; without `move_first` (a frame's first substep, or
        every substep when the mesh pass runs between the two) the scatter reads the particle's
        rows, force included, and a launch of `g2p_advection_collision` finishes the substep.
        With `move_first` 2 the gather of the substep before ran on its own (`g2p` through the
        other grid), and the constraint passes after it: each particle first moves and takes its
        collider force on top of the constraint forces in its rows, as `advection` and
        `collision_handling` would, and goes on into its scatter with them.

        The grid pass covers the nodes (grid_box_lo + (a, b)) for (a, b) in the shape of
        `grid_box` (only its shape is read): the host passes the nodes the frame's particles can
        reach and those the grids may still hold values at, and every other node stays zero.

        It clears the trigger state, which no substep marks. Where `shared_body`
        is not 0 every body has the values `shared_body_*` (the host's copy of the body rows), and
        the scatter takes them instead of loading the rows.
        """
        for p in particle_x:
            if p < world_cur_n_particles:
                fixed = scales_of(fixed_point_scales, deterministic)
                offset = vec2(world_offset_0, world_offset_1)
                b = particle_bid[p]  # written only by the body upload and compaction
                mobility = body_mobility[b]
                x = vec2(0.0, 0.0)
                v = vec2(0.0, 0.0)
                C = mat2([[0.0, 0.0], [0.0, 0.0]])
                f = vec2(0.0, 0.0)
                # Every side stays cheap on devices that run them all: loads of the sides no lane
                # takes are skipped.
                if move_first == 1:
                    x, v, C, f = finish_particle(
                        p,
                        b,
                        mobility,
                        grid_v_next,
                        grid_collider_sdf_fine,
                        grid_collider_sdf_grad_fine,
                        super_sampling,
                        body_p_mass,
                        body_p_vol,
                        particle_x,
                        particle_v,
                        particle_C,
                        world_dt,
                        world_inv_dx,
                        offset,
                        particle_collider_collision_penalty_force_scale_along_collider_normal_dir,
                        particle_collider_collision_penalty_force_scale_along_particle_velocity_dir,
                    )
                elif move_first == 2:
                    # The gather and the constraint passes ran: advection and collider force.
                    v = particle_v[p]
                    C = particle_C[p]
                    x = advected(is_frozen(mobility), particle_x[p], v, world_dt)
                    particle_x[p] = x
                    f = penalty_force(
                        is_deactivated(mobility),
                        x,
                        v,
                        particle_force[p],
                        b,
                        body_p_mass,
                        body_p_vol,
                        grid_collider_sdf_fine,
                        grid_collider_sdf_grad_fine,
                        super_sampling,
                        world_inv_dx,
                        offset,
                        particle_collider_collision_penalty_force_scale_along_collider_normal_dir,
                        particle_collider_collision_penalty_force_scale_along_particle_velocity_dir,
                    )
                else:
                    x = particle_x[p]
                    v = particle_v[p]
                    C = particle_C[p]
                    f = particle_force[p]
                scatter_particle(
                    p,
                    b,
                    mobility,
                    x,
                    v,
                    C,
                    f,
                    grid_v,
                    grid_m,
                    grid_v_int,
                    grid_m_int,
                    fixed_point_overflow,
                    fixed,
                    None,  # no trigger arrays: nothing is marked
                    None,
                    super_sampling,
                    body_p_mass,
                    body_p_vol,
                    body_material,
                    body_E,
                    body_nu,
                    body_is_mesh,
                    particle_F,
                    particle_Jp,
                    particle_x_grad,
                    particle_force,
                    world_dt,
                    world_dx,
                    world_inv_dx,
                    offset,
                    vec2(gravity_0, gravity_1),
                    materials,
                    False,
                    False,
                    deterministic,
                    ivec3(shared_body, shared_body_material, shared_body_is_mesh),
                    vec4(shared_body_p_mass, shared_body_p_vol, shared_body_E, shared_body_nu),
                )
        for a, b in grid_box:
            i = a + grid_box_lo_0
            j = b + grid_box_lo_1
            # Why the guards: a box pushed past the grid never reaches outside its arrays (the two
            # grids share one shape, but a smaller one is not overrun either).
            inside = 0 <= i and 0 <= j
            if inside and i < grid_m.shape[0] and j < grid_m.shape[1]:
                update_node(
                    i,
                    j,
                    grid_v,
                    grid_m,
                    grid_v_int,
                    grid_m_int,
                    scales_of(fixed_point_scales, deterministic),
                    grid_collider_num,
                    grid_collider_sdf_grad,
                    grid_collider_vel,
                    grid_collider_mobility,
                    grid_collider_bc,
                    grid_collider_cps,
                    super_sampling,
                    None,  # no trigger arrays: nothing is marked
                    None,
                    None,
                    world_n_grid_0,
                    world_n_grid_1,
                    (world_dx / world_dt) * max_allowed_velocity_scale,
                    False,
                    deterministic,
                )
            if inside and i < grid_v_next.shape[0] and j < grid_v_next.shape[1]:
                grid_v_next[i, j] = vec2(0.0, 0.0)
            if inside and i < grid_m_next.shape[0] and j < grid_m_next.shape[1]:
                grid_m_next[i, j] = 0.0
            if inside and i < grid_trigger_state.shape[0] and j < grid_trigger_state.shape[1]:
                grid_trigger_state[i, j] = 0

    return substep_on_two_grids


@ti.func
def gather_particle(
    p,
    frozen,
    x,
    grid_v: ti.template(),
    particle_v: ti.template(),
    particle_C: ti.template(),
    world_inv_dx,
    offset,
):
    """Grid-to-particle for particle p at x: its new velocity and affine matrix (its own where it
    keeps them), and whether its stencil lies on the grid; the new affine matrix is also stored.

    Why skip: same rule as the scatter, a stencil leaving the grid is never read; such a particle,
    like a frozen one, keeps its velocity and affine matrix (and its position, see `advected`).
    They are loaded only then: devices that run both sides of a branch still skip the loads of
    lanes that do not take it.
    """
    new_v = vec2(0.0, 0.0)
    new_C = mat2([[0.0, 0.0], [0.0, 0.0]])
    X = grid_coords(x, offset, world_inv_dx)
    base, inside = stencil_base(X, grid_v.shape[0], grid_v.shape[1])
    if not inside or frozen:
        new_v = particle_v[p]
        new_C = particle_C[p]
    else:
        fx = stencil_fx(X, base)
        w = stencil_weights(fx)
        for a, bb in ti.static(ti.ndrange(3, 3)):
            weight = stencil_weight(w, a, bb)
            g = grid_v[base + ivec2(a, bb)]
            new_v += weight * g
            new_C += 4.0 * world_inv_dx * weight * g.outer_product(stencil_offset_cells(fx, a, bb))
        particle_C[p] = new_C
    return new_v, new_C, inside


@ti.func
def advected(held, x, v, world_dt):
    """Position after one substep at velocity v; frozen bodies, and particles that have left the
    grid's reach, stay where they are: only what has left the grid is held, the rest of its body
    moves on."""
    new_x = x
    if not held:
        new_x = x + world_dt * v
    return new_x


@ti.func
def penalty_force(
    deactivated,
    x,
    v,
    force,
    b,
    body_p_mass: ti.template(),
    body_p_vol: ti.template(),
    grid_collider_sdf_fine: ti.template(),
    grid_collider_sdf_grad_fine: ti.template(),
    super_sampling,
    world_inv_dx,
    offset,
    k_n,
    k_v,
):
    """force plus the penalty force of the collider under the fine cell at x, for a particle of
    body row b moving at v (its density is read only where a collider is)."""
    result = force
    if not deactivated:
        X = grid_coords(x, offset, world_inv_dx * super_sampling) - 0.5
        i0, valid0 = truncated_index(X[0], grid_collider_sdf_fine.shape[0])
        i1, valid1 = truncated_index(X[1], grid_collider_sdf_fine.shape[1])
        # Why skip: a particle outside the fine grid (or at a non-finite position) has no
        # collider data to react to.
        if valid0 != 0 and valid1 != 0:
            if grid_collider_sdf_fine[i0, i1] != SDF_NONE:
                n = grid_collider_sdf_grad_fine[i0, i1]
                rho = body_p_mass[b] / body_p_vol[b]
                vn = ti.min(v.dot(n), 0.0)
                result = (force + (n * k_n) * rho) + (-(vn * n * k_v) * rho)
    return result


@ti.func
def move_particle(
    p,
    b,
    mobility,
    grid_v: ti.template(),
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_C: ti.template(),
    world_dt,
    world_inv_dx,
    offset,
):
    """Gather and advection of particle p of body row b back to back: its new position, velocity
    and affine matrix, also stored.

    Each reads only what the one before it wrote for this particle, so the values pass from one to
    the next without a round trip through the arrays.
    """
    frozen = is_frozen(mobility)
    x = particle_x[p]
    v, C, inside = gather_particle(
        p, frozen, x, grid_v, particle_v, particle_C, world_inv_dx, offset
    )
    particle_v[p] = v
    x = advected(frozen or inside == 0, x, v, world_dt)
    particle_x[p] = x
    return x, v, C


@ti.func
def finish_particle(
    p,
    b,
    mobility,
    grid_v: ti.template(),
    grid_collider_sdf_fine: ti.template(),
    grid_collider_sdf_grad_fine: ti.template(),
    super_sampling,
    body_p_mass: ti.template(),
    body_p_vol: ti.template(),
    particle_x: ti.template(),
    particle_v: ti.template(),
    particle_C: ti.template(),
    world_dt,
    world_inv_dx,
    offset,
    k_n,
    k_v,
):
    """The particle passes of a substep for particle p: `move_particle`, then the collider force at
    the new position (not stored). Returns position, velocity, affine matrix and force."""
    x, v, C = move_particle(
        p, b, mobility, grid_v, particle_x, particle_v, particle_C, world_dt, world_inv_dx, offset
    )
    f = penalty_force(
        is_deactivated(mobility),
        x,
        v,
        vec2(0.0, 0.0),
        b,
        body_p_mass,
        body_p_vol,
        grid_collider_sdf_fine,
        grid_collider_sdf_grad_fine,
        super_sampling,
        world_inv_dx,
        offset,
        k_n,
        k_v,
    )
    return x, v, C, f


@ti.kernel
def g2p(
    boundary_condition: ti.i32,
    boundary_friction_coeff: ti.f32,
    boundary_restitution_coeff: ti.f32,
    grid_v: vec2_2d,
    grid_m: f32_2d,
    grid_collider_num: i32_2d,
    grid_collider_sdf_grad: vec2_2d,
    grid_collider_vel: vec2_2d,
    super_sampling: ti.i32,
    grid_trigger: i32_2d,
    grid_trigger_state: i32_2d,
    trigger_list: ivec2_1d,
    body_p_mass: f32_1d,
    body_p_vol: f32_1d,
    body_material: i32_1d,
    body_mobility: i32_1d,
    body_E: f32_1d,
    body_nu: f32_1d,
    particle_bid: i32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_C: mat2_1d,
    particle_F: mat2_1d,
    particle_Jp: f32_1d,
    particle_force: vec2_1d,
    world_dt: ti.f32,
    world_dx: ti.f32,
    world_inv_dx: ti.f32,
    world_n_grid_0: ti.i32,
    world_n_grid_1: ti.i32,
    world_cur_n_particles: ti.i32,
    world_offset_0: ti.f32,
    world_offset_1: ti.f32,
):
    for p in particle_x:
        if p < world_cur_n_particles:
            frozen = is_frozen(body_mobility[particle_bid[p]])
            offset = vec2(world_offset_0, world_offset_1)
            v, C, inside = gather_particle(
                p, frozen, particle_x[p], grid_v, particle_v, particle_C, world_inv_dx, offset
            )
            particle_v[p] = v
            # The gather never reads the force it clears.
            particle_force[p] = vec2(0.0, 0.0)


@ti.kernel
def collision_handling(
    grid_collider_sdf_fine: f32_2d,
    grid_collider_sdf_grad_fine: vec2_2d,
    super_sampling: ti.i32,
    body_p_mass: f32_1d,
    body_p_vol: f32_1d,
    body_mobility: i32_1d,
    particle_bid: i32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_force: vec2_1d,
    world_dt: ti.f32,
    world_dx: ti.f32,
    world_inv_dx: ti.f32,
    world_cur_n_particles: ti.i32,
    world_offset_0: ti.f32,
    world_offset_1: ti.f32,
    particle_collider_collision_penalty_force_scale_along_collider_normal_dir: ti.f32,
    particle_collider_collision_penalty_force_scale_along_particle_velocity_dir: ti.f32,
):
    for p in particle_x:
        if p < world_cur_n_particles:
            b = particle_bid[p]
            particle_force[p] = penalty_force(
                is_deactivated(body_mobility[b]),
                particle_x[p],
                particle_v[p],
                particle_force[p],
                b,
                body_p_mass,
                body_p_vol,
                grid_collider_sdf_fine,
                grid_collider_sdf_grad_fine,
                super_sampling,
                world_inv_dx,
                vec2(world_offset_0, world_offset_1),
                particle_collider_collision_penalty_force_scale_along_collider_normal_dir,
                particle_collider_collision_penalty_force_scale_along_particle_velocity_dir,
            )


@ti.kernel
def advection(
    grid_v: vec2_2d,
    body_mobility: i32_1d,
    particle_bid: i32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    world_cur_n_particles: ti.i32,
    world_dx: ti.f32,
    world_inv_dx: ti.f32,
    world_dt: ti.f32,
    world_offset_0: ti.f32,
    world_offset_1: ti.f32,
):
    # The grid is read for its shape only: the particles it does not reach are held.
    for p in particle_x:
        if p < world_cur_n_particles:
            x = particle_x[p]
            offset = vec2(world_offset_0, world_offset_1)
            inside = within_reach(x, offset, world_inv_dx, grid_v.shape[0], grid_v.shape[1])
            held = is_frozen(body_mobility[particle_bid[p]]) or inside == 0
            particle_x[p] = advected(held, x, particle_v[p], world_dt)


@ti.kernel
def g2p_advection_collision(
    grid_v: vec2_2d,
    grid_collider_sdf_fine: f32_2d,
    grid_collider_sdf_grad_fine: vec2_2d,
    super_sampling: ti.i32,
    body_p_mass: f32_1d,
    body_p_vol: f32_1d,
    body_mobility: i32_1d,
    particle_bid: i32_1d,
    particle_x: vec2_1d,
    particle_v: vec2_1d,
    particle_C: mat2_1d,
    particle_force: vec2_1d,
    world_dt: ti.f32,
    world_inv_dx: ti.f32,
    world_cur_n_particles: ti.i32,
    world_offset_0: ti.f32,
    world_offset_1: ti.f32,
    particle_collider_collision_penalty_force_scale_along_collider_normal_dir: ti.f32,
    particle_collider_collision_penalty_force_scale_along_particle_velocity_dir: ti.f32,
):
    """g2p, advection and collision_handling in one dispatch, for substeps without constraints.

    Each of the three reads and writes only its own particle's rows (and reads the grid), so
    running them back to back per particle gives exactly what the three launches give.
    """
    for p in particle_x:
        if p < world_cur_n_particles:
            b = particle_bid[p]
            x, v, C, f = finish_particle(
                p,
                b,
                body_mobility[b],
                grid_v,
                grid_collider_sdf_fine,
                grid_collider_sdf_grad_fine,
                super_sampling,
                body_p_mass,
                body_p_vol,
                particle_x,
                particle_v,
                particle_C,
                world_dt,
                world_inv_dx,
                vec2(world_offset_0, world_offset_1),
                particle_collider_collision_penalty_force_scale_along_collider_normal_dir,
                particle_collider_collision_penalty_force_scale_along_particle_velocity_dir,
            )
            particle_force[p] = f


def two_grid_kernels(suffix, deterministic):
    """The general two-grid substep kernel, then one per material type built for that type alone."""
    return [
        (f"substep_on_two_grids{suffix}", substep_on_two_grids_for(MATERIALS, deterministic)),
        *(
            (f"substep_on_two_grids_{name}{suffix}",
             substep_on_two_grids_for((value,), deterministic))
            for name, value in MATERIAL_TYPES.items()
        ),
    ]


KERNELS = [
    ("initialize", initialize),
    ("clean_buffers", clean_buffers),
    ("apply_force_field", apply_force_field),
    # Deterministic stepping's passes are kernels of their own, chosen by the host: on devices that
    # run both sides of a branch a runtime test would cost every frame the fixed-point work.
    ("calc_lagrangian_force", calc_lagrangian_force_for(False)),
    ("calc_lagrangian_force_deterministic", calc_lagrangian_force_for(True)),
    ("calc_fixed_point_scales", calc_fixed_point_scales),
    ("p2g", p2g_for(False)),
    ("p2g_deterministic", p2g_for(True)),
    # The host takes the variant of the one material type all bodies share, else the general one
    # (its table is generated from the same material table, tools/write_constants.py).
    *two_grid_kernels("", False),
    *two_grid_kernels("_deterministic", True),
    # The same kernels for many particles: devices whose launches are capped at a few invocations
    # (see tools/embed_modules.py) run these ones wider.
    *two_grid_kernels("_wide", False),
    *two_grid_kernels("_deterministic_wide", True),
    ("g2p", g2p),
    ("collision_handling", collision_handling),
    ("advection", advection),
    ("g2p_advection_collision", g2p_advection_collision),
]
