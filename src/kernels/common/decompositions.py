"""2x2 matrix decompositions used by the constitutive models and the mesh-body forces."""

import taichi as ti

from common.types import mat2


@ti.func
def polar_decompose_2x2(A):
    """A = R S with R a rotation (or, for det A < 0, the matching orthogonal factor) and S symmetric."""
    R = mat2([[1.0, 0.0], [0.0, 1.0]])
    S = mat2([[0.0, 0.0], [0.0, 0.0]])
    if not (A[0, 0] == 0.0 and A[0, 1] == 0.0 and A[1, 0] == 0.0 and A[1, 1] == 0.0):
        d = A[0, 0] * A[1, 1] - A[1, 0] * A[0, 1]
        Bm = mat2([[A[0, 0] + A[1, 1], A[0, 1] - A[1, 0]], [A[1, 0] - A[0, 1], A[1, 1] + A[0, 0]]])
        if d < 0.0:
            Bm = mat2(
                [[A[0, 0] - A[1, 1], A[0, 1] + A[1, 0]], [A[1, 0] + A[0, 1], A[1, 1] - A[0, 0]]]
            )
        k = 1.0 / ti.sqrt(ti.abs(Bm[0, 0] * Bm[1, 1] - Bm[1, 0] * Bm[0, 1]))
        ad = ti.abs(d)
        R = k * Bm
        s01 = k * (A[0, 0] * A[0, 1] + A[1, 0] * A[1, 1])
        S = mat2(
            [
                [k * (A[0, 0] ** 2 + A[1, 0] ** 2 + ad), s01],
                [s01, k * (A[0, 1] ** 2 + A[1, 1] ** 2 + ad)],
            ]
        )
    return R, S


@ti.func
def svd_2x2(A):
    """A = U diag(sigma0, sigma1) V^T with sigma0 >= sigma1 >= 0; a reflection is carried by U."""
    R, S = polar_decompose_2x2(A)
    c = 1.0
    s = 0.0
    e1 = S[0, 0]
    e2 = S[1, 1]
    if ti.abs(S[0, 1]) >= 1e-5:
        tau = 0.5 * (S[0, 0] - S[1, 1])
        w = ti.sqrt(tau * tau + S[0, 1] * S[0, 1])
        t = 0.0
        if tau > 0.0:
            t = S[0, 1] / (tau + w)
        else:
            t = S[0, 1] / (tau - w)
        c = 1.0 / ti.sqrt(t * t + 1.0)
        s = -t * c
        e1 = c * c * S[0, 0] - 2.0 * c * s * S[0, 1] + s * s * S[1, 1]
        e2 = s * s * S[0, 0] + 2.0 * c * s * S[0, 1] + c * c * S[1, 1]
    V = mat2([[c, s], [-s, c]])
    if e1 < e2:
        e_swap = e1
        e1 = e2
        e2 = e_swap
        V = mat2([[-s, c], [-c, -s]])
    U = R @ V
    return U, e1, e2, V
