"""Generates the sample point table that shape bodies select their particles from.

Usage: generate_sample_table.py <output .cpp>

The table is a Poisson-disk set in the unit square grown breadth first from the centre point
(0.5, 0.5) with Bridson's algorithm: every point, in the order the points were found, throws a fixed
number of candidates into a thin annulus around itself and keeps each candidate that is far enough
from all points so far. The random generator is seeded, so every
build writes the same table; the output file is rewritten only when its content changes.

The parameters below were chosen so that the growth stops, with the whole square filled, at exactly
TABLE_SIZE points; the script refuses to write a table whose size or spacing is off.
"""

import os
import sys

import numpy as np

from write_if_changed import write_if_changed

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "kernels"))
from common.constants import SAMPLE_TABLE_SIZE as TABLE_SIZE  # noqa: E402
MIN_DISTANCE = 0.003534
# Candidates are tested against a slightly larger distance so that the table keeps MIN_DISTANCE
# after its coordinates are rounded to float.
GROWTH_DISTANCE = 0.0035341
CANDIDATES_PER_POINT = 21
# Candidates lie between GROWTH_DISTANCE and OUTER_FACTOR times it from their parent; below about
# 1.57 every point then has a neighbour closer than 0.00555, its parent or first child.
OUTER_FACTOR = 1.505
SEED = 112
# A coordinate must round to a float below 1 to stay inside [0, 1).
UPPER_BOUND = 1.0 - 2.0**-24


def grow(distance, outer_factor, candidates_per_point, seed):
    """Returns the points in growth order as float64 rows."""
    rng = np.random.default_rng(seed)
    cell = distance / np.sqrt(2.0)  # at most one point per cell
    n_cells = int(np.ceil(1.0 / cell))
    pad = 2  # neighbours of a candidate lie within two cells; padding avoids bounds checks
    grid = np.full((n_cells + 2 * pad, n_cells + 2 * pad), -1, dtype=np.int64)
    offsets = np.arange(-pad, pad + 1)
    window_i, window_j = np.meshgrid(offsets, offsets, indexing="ij")
    window_i, window_j = window_i.ravel(), window_j.ravel()
    points = np.empty((4 * int(1.0 / distance**2), 2))
    points[0] = (0.5, 0.5)
    grid[int(0.5 / cell) + pad, int(0.5 / cell) + pad] = 0
    count = 1
    distance_sq = distance * distance
    head = 0
    while head < count:
        centre = points[head]
        head += 1
        radius = rng.uniform(distance, outer_factor * distance, candidates_per_point)
        angle = rng.uniform(0.0, 2.0 * np.pi, candidates_per_point)
        cand = centre + np.stack([radius * np.cos(angle), radius * np.sin(angle)], axis=1)
        cand = cand[np.all((cand >= 0.0) & (cand < UPPER_BOUND), axis=1)]
        ci = (cand / cell).astype(np.int64) + pad
        neighbours = grid[ci[:, 0:1] + window_i, ci[:, 1:2] + window_j]
        d2 = np.sum((points[np.maximum(neighbours, 0)] - cand[:, None, :]) ** 2, axis=2)
        free = np.nonzero(np.all((neighbours < 0) | (d2 >= distance_sq), axis=1))[0]
        first = count
        for c in free.tolist():
            # Candidates of the same point are tried in order and must also keep apart.
            x, y = cand[c]
            if all((x - p[0]) ** 2 + (y - p[1]) ** 2 >= distance_sq for p in points[first:count]):
                points[count] = (x, y)
                grid[ci[c, 0], ci[c, 1]] = count
                count += 1
    return points[:count]


def check(table):
    """Refuses a table without the size, bounds or spacing the library relies on."""
    if len(table) != TABLE_SIZE:
        sys.exit(f"sample table has {len(table)} points, expected {TABLE_SIZE}")
    if tuple(table[0]) != (0.5, 0.5):
        sys.exit("sample table does not start at the centre")
    # The sampler centres the table in float; every point must then pass the strict test of a box
    # with half extents 0.5, so that a full-square box selects the whole table.
    centred = table.astype(np.float32) - np.float32(0.5)
    if not np.all(np.abs(centred) < np.float32(0.5)):
        sys.exit("sample table reaches the border of the unit square")
    points = table.astype(np.float64)
    cell = MIN_DISTANCE / np.sqrt(2.0)  # two points in one cell would be too close
    pad = 2
    keys = (points / cell).astype(np.int64) + pad
    n_cells = int(keys.max()) + 1 + pad
    grid = np.full((n_cells, n_cells), -1, dtype=np.int64)
    grid[keys[:, 0], keys[:, 1]] = np.arange(len(points))
    if np.count_nonzero(grid >= 0) != len(points):
        sys.exit("sample table points closer than the minimum distance")
    offsets = np.arange(-pad, pad + 1)
    window_i, window_j = np.meshgrid(offsets, offsets, indexing="ij")
    neighbours = grid[keys[:, 0:1] + window_i.ravel(), keys[:, 1:2] + window_j.ravel()]
    d2 = np.sum((points[np.maximum(neighbours, 0)] - points[:, None, :]) ** 2, axis=2)
    others = (neighbours >= 0) & (neighbours != np.arange(len(points))[:, None])
    if np.any(others & (d2 < MIN_DISTANCE**2)):
        sys.exit("sample table points closer than the minimum distance")


def literal(value):
    text = np.format_float_positional(value, unique=True, trim="0")
    return text + ("0f" if text.endswith(".") else "f")


def cpp_source(table):
    rows = [f"    {literal(x)}, {literal(y)}," for x, y in table]
    return "\n".join(
        [
            "// Generated by tools/generate_sample_table.py. Do not edit.",
            '#include "bodies/sample_table.hpp"',
            "",
            "namespace plumo {",
            "",
            "const float kSampleTable[kSampleTableSize * 2] = {",
            *rows,
            "};",
            "",
            "}  // namespace plumo",
            "",
        ]
    )


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_sample_table.py <output .cpp>")
    table = grow(GROWTH_DISTANCE, OUTER_FACTOR, CANDIDATES_PER_POINT, SEED).astype(np.float32)
    check(table)
    write_if_changed(sys.argv[1], cpp_source(table))


if __name__ == "__main__":
    main()
