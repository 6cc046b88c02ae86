"""Order-free sums: values added as integers, so that any order of additions gives the same bits.

A value is scaled to integer units, rounded, and split into 32-bit limbs whose sums are exact
integer additions: integer atomics make the totals independent of the order in which the device
runs them, and so the bits of everything computed from them.

- Grid sums (`grid_limbs`): three limbs, hi (signed, multiples of 2^24), mid and lo (12 bits
  each), exact up to 2^55 units; the scatter puts a full share of the heaviest particle at 2^42
  units (see `calc_fixed_point_scales` in solver.py), so a node holds 8192 such shares, a share
  keeps the precision of a float, and a share above `GRID_LIMIT` (2^50, 256 full shares) is
  clamped. The mid and lo sums hold half a million shares of any size.
- Per-particle force sums (`add_block_vec2`): a block exponent per target. A first pass takes the
  largest binary exponent of what will be added to each target (integer atomic max, order-free),
  a second adds every contribution in units of 2^-24 of that power of two in two limbs (hi, lo of
  12 bits), so each keeps the precision of a float sum and the total stays far inside the limbs.
"""

import taichi as ti

LIMB = 4096.0
TOP_LIMB = 16777216.0  # 2^24
GRID_LIMIT = 1125899906842624.0  # 2^50 units
FIXED_LIMIT = 68719476736.0  # 2^36 units, for the two-limb sums
# Block-exponent sums: the largest contribution to a target becomes at most 2^24 units.
BLOCK_BITS = 24
F32_EXPONENT_BIAS = 127


@ti.func
def clamp_units(x, limit):
    """(x clamped to +-limit, 1 if it was clamped); a non-finite x counts as 0 and as clamped."""
    clamped = 0
    if not (ti.abs(x) <= limit):
        clamped = 1
        if x != x:
            x = 0.0
    return ti.min(ti.max(x, -limit), limit), clamped


@ti.func
def fixed_limbs(x):
    """(hi, lo, clamped) of a value already in units: the two limbs of round(x), x clamped to
    +-FIXED_LIMIT first (clamped is 1 then). A non-finite x counts as 0 and as clamped."""
    x, clamped = clamp_units(x, FIXED_LIMIT)
    q = ti.round(x)
    hi = ti.floor(q / LIMB)
    lo = q - hi * LIMB
    return ti.cast(hi, ti.i32), ti.cast(lo, ti.i32), clamped


@ti.func
def grid_limbs(x):
    """(hi, mid, lo, clamped) of a value already in units: round(x), x clamped to +-GRID_LIMIT
    first (clamped is 1 then; a non-finite x counts as 0 and as clamped)."""
    x, clamped = clamp_units(x, GRID_LIMIT)
    q = ti.round(x)
    hi = ti.floor(q / TOP_LIMB)
    rest = q - hi * TOP_LIMB  # exact: both are multiples of q's last place
    mid = ti.floor(rest / LIMB)
    lo = rest - mid * LIMB
    return ti.cast(hi, ti.i32), ti.cast(mid, ti.i32), ti.cast(lo, ti.i32), clamped


@ti.func
def grid_total(hi, mid, lo):
    """The sum three grid limbs hold, in units (rounded to f32)."""
    return ti.cast(hi, ti.f32) * TOP_LIMB + (ti.cast(mid, ti.f32) * LIMB + ti.cast(lo, ti.f32))


@ti.func
def fixed_total(hi, lo):
    """The sum the limbs hold, in units (rounded to f32)."""
    return ti.cast(hi, ti.f32) * LIMB + ti.cast(lo, ti.f32)


@ti.func
def binary_exponent(x):
    """The biased f32 exponent of |x| (0 for zero and subnormals)."""
    return (ti.bit_cast(ti.abs(x), ti.i32) >> 23) & 0xFF


@ti.func
def power_of_two(k):
    """2^k as f32 for k in [-126, 127] (k is clamped to that range)."""
    e = ti.min(ti.max(k, -126), 127) + F32_EXPONENT_BIAS
    return ti.bit_cast(e << 23, ti.f32)


@ti.func
def block_scale(exponent):
    """Units per 1.0 for a target whose largest contribution has the biased exponent `exponent`:
    values below 2^(exponent - 126) become at most 2^BLOCK_BITS units."""
    return power_of_two(BLOCK_BITS + F32_EXPONENT_BIAS - 1 - exponent)


@ti.func
def block_unscale(exponent):
    return power_of_two(exponent - (BLOCK_BITS + F32_EXPONENT_BIAS - 1))


@ti.func
def add_block_vec2(acc: ti.template(), p, f, exponent):
    """Adds the vector f to acc[p] (hi x, lo x, hi y, lo y) in the units of `exponent`."""
    s = block_scale(exponent)
    hx, lx, _cx = fixed_limbs(f[0] * s)
    hy, ly, _cy = fixed_limbs(f[1] * s)
    ti.atomic_add(acc[p][0], hx)
    ti.atomic_add(acc[p][1], lx)
    ti.atomic_add(acc[p][2], hy)
    ti.atomic_add(acc[p][3], ly)


@ti.func
def take_block_vec2(acc: ti.template(), exponents: ti.template(), p):
    """The vector acc[p] holds, in f32; clears acc[p] and its exponent for the next sum."""
    a = acc[p]
    u = block_unscale(exponents[p])
    v = ti.Vector([fixed_total(a[0], a[1]) * u, fixed_total(a[2], a[3]) * u])
    acc[p] = ti.Vector([0, 0, 0, 0])
    exponents[p] = 0
    return v


@ti.func
def vec2_exponent(f):
    return ti.max(binary_exponent(f[0]), binary_exponent(f[1]))
