"""The benchmark scenes as a plain Taichi MLS-MPM program, the way a user would write them without
plumo: fields, one substep kernel (grid clear, particle-to-grid, grid update, grid-to-particle and
advection), the same grid, materials, frame time and substep time.

Usage: taichi_peer.py [--frames N] [--warmup N] [--only SUBSTRING[,SUBSTRING...]] [--n-grid N]
                      [--positions-dir DIR] [--machine] [--breakdown]
--n-grid sets the grid (N x N over the unit square, 128 by default).
With --positions-dir (as plumo_bench runs it), each scene starts from DIR/<scene>@<N>.f32: the
positions plumo sampled, x and y per particle as little-endian float32; scenes without a file are
skipped. Without it, each block is a regular lattice of the scene's particle count.
Prints one aligned table; with --machine, one "RESULT name particles substeps frame_ms host_ms
host_share launch_us inside mean_y" line per scene instead (read by plumo_bench).
--breakdown adds, per scene, the device time per launch of each of the substep's four loops launched
alone (a "PASSES name clear scatter update gather" line with --machine).
"""

import argparse
import math
import os
import sys
import statistics
import time

import numpy as np
import taichi as ti

N_GRID = 128
DX = 1.0 / N_GRID
FRAME_DT = 1.0 / 60.0
SUBSTEP_DT = 1e-4
DENSITY = 1000.0
E = 1e5
NU = 0.2
GRAVITY = -9.8
WALL_CELLS = 3  # the walls of the domain are three cells thick
FLUID, ELASTIC, SAND = 0, 1, 3
SAND_FRICTION_ALPHA = 0.50359976  # sqrt(2/3) * 2 sin(45 deg) / (3 - sin(45 deg))


def standard_scenes():
    """(name, material, particles, density, E) of plumo_bench's standard scenes."""
    scenes = [("single-1", FLUID, 1, DENSITY, E)]  # the frame cost whatever the particle count
    for count in (8000, 32000, 90000):
        size = f"{count // 1000}k"
        scenes += [
            (f"fluid-{size}", FLUID, count, DENSITY, E),
            (f"elastic-{size}", ELASTIC, count, DENSITY, E),
            (f"sand-{size}", SAND, count, DENSITY, E),
        ]
    # Soft water, as small Taichi examples use.
    scenes += [(f"water-{count // 1000}k", FLUID, count, 1.0, 400.0) for count in (8000, 32000)]
    return scenes


def block_positions(count, dx):
    """A block of `count` particles resting above the floor when run standalone: (0.5 dx)^2 per
    particle while it fits, packed denser in a wide block beyond."""
    area = count * (0.5 * dx) * (0.5 * dx)
    w = h = math.sqrt(area)
    if w > 0.8:
        w = 0.9
        h = min(area / w, 0.75)
    nx = max(1, math.ceil(math.sqrt(count * w / h)))
    ny = (count + nx - 1) // nx
    x0, y0 = 0.5 - 0.5 * w, 0.05
    j, i = np.divmod(np.arange(count), nx)
    return np.stack([x0 + (i + 0.5) * w / nx, y0 + (j + 0.5) * h / ny], axis=1).astype(np.float32)


def set_grid(n_grid):
    """Every scene of this run uses an n_grid x n_grid grid over the unit square."""
    global N_GRID, DX
    N_GRID = n_grid
    DX = 1.0 / n_grid


def load_positions(positions_dir, name):
    """The starting positions plumo_bench stored for a scene, as an (n, 2) float32 array, or None."""
    path = os.path.join(positions_dir, f"{name}@{N_GRID}.f32")
    try:
        data = np.fromfile(path, dtype="<f4")
    except OSError as error:
        print(f"taichi_peer: skipping {name}: {error}", file=sys.stderr)
        return None
    if data.size == 0 or data.size % 2 != 0:
        print(f"taichi_peer: skipping {name}: {path} holds {data.size} floats", file=sys.stderr)
        return None
    return data.reshape(-1, 2).astype(np.float32)


def make_simulation(positions, material_type, density, youngs_modulus):
    """Fields and the substep kernel of one scene starting at `positions` (after a fresh ti.init)."""
    count = len(positions)
    vec2 = ti.types.vector(2, ti.f32)
    mat2 = ti.types.matrix(2, 2, ti.f32)
    x = ti.Vector.field(2, ti.f32, count)
    v = ti.Vector.field(2, ti.f32, count)
    C = ti.Matrix.field(2, 2, ti.f32, count)
    F = ti.Matrix.field(2, 2, ti.f32, count)
    Jp = ti.field(ti.f32, count)
    material = ti.field(ti.i32, count)
    grid_v = ti.Vector.field(2, ti.f32, (N_GRID, N_GRID))
    grid_m = ti.field(ti.f32, (N_GRID, N_GRID))

    inv_dx = float(N_GRID)
    dt = SUBSTEP_DT
    p_vol = (0.5 * DX) ** 2
    p_mass = p_vol * density
    mu_0 = youngs_modulus / (2 * (1 + NU))
    lambda_0 = youngs_modulus * NU / ((1 + NU) * (1 - 2 * NU))

    # Each loop body is a function: the substep kernel runs the four loops in one launch, and the
    # breakdown launches each loop alone (`passes`).
    @ti.func
    def clear_node(i, j):
        grid_v[i, j] = vec2(0, 0)
        grid_m[i, j] = 0

    @ti.func
    def scatter(p):
        base = (x[p] * inv_dx - 0.5).cast(int)
        fx = x[p] * inv_dx - base.cast(float)
        w = [0.5 * (1.5 - fx) ** 2, 0.75 - (fx - 1) ** 2, 0.5 * (fx - 0.5) ** 2]
        F[p] = (ti.Matrix.identity(float, 2) + dt * C[p]) @ F[p]
        h = ti.exp(10 * (1.0 - Jp[p]))
        if material[p] == ELASTIC:
            h = 1.0
        mu, la = mu_0 * h, lambda_0 * h
        if material[p] == FLUID:
            mu = 0.0
        U, sig, V = ti.svd(F[p])
        stress = mat2(0)
        if material[p] == SAND:
            # Drucker-Prager return mapping in log-strain space; Jp is the volume correction.
            eps = vec2(
                ti.log(ti.max(ti.abs(sig[0, 0]), 1e-4)), ti.log(ti.max(ti.abs(sig[1, 1]), 1e-4))
            )
            tr = eps.sum() + Jp[p]
            eps_hat = eps - tr / 2
            eps_hat_norm = eps_hat.norm() + 1e-20
            sig_p = vec2(1, 1)
            if tr >= 0:
                Jp[p] = tr
            else:
                Jp[p] = 0.0
                delta_gamma = (
                    eps_hat_norm + (2 * lambda_0 + 2 * mu_0) / (2 * mu_0) * tr * SAND_FRICTION_ALPHA
                )
                sig_p = ti.exp(eps - ti.max(0.0, delta_gamma) / eps_hat_norm * eps_hat)
            F[p] = U @ ti.Matrix([[sig_p[0], 0], [0, sig_p[1]]]) @ V.transpose()
            log_sig = ti.log(sig_p)
            c = 2 * mu_0 * log_sig / sig_p + lambda_0 * log_sig.sum() / sig_p
            stress = U @ ti.Matrix([[c[0], 0], [0, c[1]]]) @ V.transpose() @ F[p].transpose()
        else:
            J = sig[0, 0] * sig[1, 1]
            if material[p] == FLUID:
                F[p] = ti.Matrix.identity(float, 2) * ti.sqrt(J)
            stress = 2 * mu * (F[p] - U @ V.transpose()) @ F[p].transpose() + ti.Matrix.identity(
                float, 2
            ) * la * J * (J - 1)
        affine = (-dt * p_vol * 4 * inv_dx * inv_dx) * stress + p_mass * C[p]
        for i, j in ti.static(ti.ndrange(3, 3)):
            offset = ti.Vector([i, j])
            dpos = (offset.cast(float) - fx) * DX
            weight = w[i][0] * w[j][1]
            grid_v[base + offset] += weight * (p_mass * v[p] + affine @ dpos)
            grid_m[base + offset] += weight * p_mass

    @ti.func
    def update_node(i, j):
        if grid_m[i, j] > 0:
            gv = grid_v[i, j] / grid_m[i, j]
            gv[1] += dt * GRAVITY
            if i < WALL_CELLS and gv[0] < 0:
                gv[0] = 0
            if i > N_GRID - WALL_CELLS and gv[0] > 0:
                gv[0] = 0
            if j < WALL_CELLS and gv[1] < 0:
                gv[1] = 0
            if j > N_GRID - WALL_CELLS and gv[1] > 0:
                gv[1] = 0
            grid_v[i, j] = gv

    @ti.func
    def gather(p):
        base = (x[p] * inv_dx - 0.5).cast(int)
        fx = x[p] * inv_dx - base.cast(float)
        w = [0.5 * (1.5 - fx) ** 2, 0.75 - (fx - 1.0) ** 2, 0.5 * (fx - 0.5) ** 2]
        new_v = vec2(0, 0)
        new_C = mat2(0)
        for i, j in ti.static(ti.ndrange(3, 3)):
            offset = ti.Vector([i, j])
            g = grid_v[base + offset]
            weight = w[i][0] * w[j][1]
            new_v += weight * g
            new_C += 4 * inv_dx * weight * g.outer_product(offset.cast(float) - fx)
        v[p] = new_v
        C[p] = new_C
        x[p] += dt * new_v

    @ti.kernel
    def substep():
        for i, j in grid_m:
            clear_node(i, j)
        for p in x:
            scatter(p)
        for i, j in grid_m:
            update_node(i, j)
        for p in x:
            gather(p)

    @ti.kernel
    def clear_pass():
        for i, j in grid_m:
            clear_node(i, j)

    @ti.kernel
    def scatter_pass():
        for p in x:
            scatter(p)

    @ti.kernel
    def grid_update_pass():
        for i, j in grid_m:
            update_node(i, j)

    @ti.kernel
    def gather_pass():
        for p in x:
            gather(p)

    passes = [
        ("clear", clear_pass),
        ("scatter", scatter_pass),
        ("grid update", grid_update_pass),
        ("gather+advect", gather_pass),
    ]

    x.from_numpy(positions)
    v.fill(0)
    C.fill(0)
    F.from_numpy(np.tile(np.eye(2, dtype=np.float32), (count, 1, 1)))
    Jp.fill(1)
    material.fill(material_type)
    return substep, x, passes


def pass_times(passes, launches=100):
    """Device time per launch of each loop of the substep launched alone (the host queues
    launches faster than the device runs them, so the wait at the end bounds the device)."""
    times = []
    for name, kernel in passes:
        kernel()
        ti.sync()
        t0 = time.perf_counter()
        for _ in range(launches):
            kernel()
        ti.sync()
        times.append((name, (time.perf_counter() - t0) * 1e6 / launches))
    return times


def measure(name, material, positions, frames, warmup, breakdown=False):
    """`material` is (type, density, E)."""
    ti.init(arch=ti.vulkan, log_level=ti.WARN)
    count = len(positions)
    substep, x, passes = make_simulation(positions, *material)
    substeps = int(np.float32(FRAME_DT) / np.float32(SUBSTEP_DT))
    frame_ms, host_ms = [], []
    for f in range(warmup + frames):
        t0 = time.perf_counter()
        for _ in range(substeps):
            substep()
        t1 = time.perf_counter()
        ti.sync()
        t2 = time.perf_counter()
        if f >= warmup:
            host_ms.append((t1 - t0) * 1e3)
            frame_ms.append((t2 - t0) * 1e3)
    positions = x.to_numpy()
    ok = np.all(np.isfinite(positions) & (positions > DX) & (positions < 1 - DX), axis=1)
    inside = ok.mean()
    mean_y = float(positions[ok, 1].mean()) if ok.any() else 0.0
    host = statistics.median(host_ms)
    # After the measured frames: the passes launched alone disturb the scene.
    times = pass_times(passes) if breakdown else []
    return dict(
        passes=times,
        name=name,
        count=count,
        substeps=substeps,
        frame_ms=statistics.median(frame_ms),
        host_ms=host,
        host_share=statistics.median(h / t for h, t in zip(host_ms, frame_ms)),
        launch_us=host * 1e3 / substeps,
        inside=inside,
        mean_y=mean_y,
    )


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--only", default="")
    parser.add_argument("--positions-dir", default="")
    parser.add_argument("--machine", action="store_true")
    parser.add_argument("--n-grid", type=int, default=N_GRID)
    parser.add_argument("--breakdown", action="store_true")
    args = parser.parse_args()
    set_grid(args.n_grid)
    if not args.machine:
        print(
            f"{'scene':<12}{'particles':>10}{'fps':>8}{'ms/frame':>10}{'Mpss':>8}"
            f"{'host ms':>9}{'host %':>8}{'launch us':>11}{'inside %':>10}{'mean y':>8}"
        )
    for name, material_type, count, density, youngs_modulus in standard_scenes():
        if args.only and not any(part and part in name for part in args.only.split(",")):
            continue
        if args.positions_dir:
            positions = load_positions(args.positions_dir, name)
            if positions is None:
                continue
        else:
            positions = block_positions(count, DX)
        material = (material_type, density, youngs_modulus)
        r = measure(name, material, positions, args.frames, args.warmup, args.breakdown)
        if args.machine:
            print(
                f"RESULT {r['name']} {r['count']} {r['substeps']} {r['frame_ms']:.4f} "
                f"{r['host_ms']:.4f} {r['host_share']:.6f} {r['launch_us']:.3f} {r['inside']:.4f} "
                f"{r['mean_y']:.4f}",
                flush=True,
            )
            if r["passes"]:
                print(f"PASSES {r['name']} " + " ".join(f"{us:.1f}" for _, us in r["passes"]))
        else:
            mpss = r["count"] * r["substeps"] / r["frame_ms"] / 1e3
            print(
                f"{r['name']:<12}{r['count']:>10}{1e3 / r['frame_ms']:>8.2f}{r['frame_ms']:>10.1f}"
                f"{mpss:>8.1f}{r['host_ms']:>9.1f}{100 * r['host_share']:>8.1f}"
                f"{r['launch_us']:>11.1f}{100 * r['inside']:>10.1f}{r['mean_y']:>8.3f}",
                flush=True,
            )
            if r["passes"]:
                print("  us/launch: " + " ".join(f"{n} {us:.0f}" for n, us in r["passes"]))


if __name__ == "__main__":
    main()
