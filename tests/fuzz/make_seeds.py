"""Writes the hand-made seeds of the C interface fuzz target into tests/fuzz/corpus.

Each seed is a byte string in the target's own encoding (capi_fuzz.cpp): a world configuration,
then one operation byte and its arguments per call. The helpers below spell out that encoding, so a
seed reads as the call sequence it stands for. Seeds named regress-* reproduce faults the fuzzer
found; they must run clean.

    .venv/bin/python tests/fuzz/make_seeds.py
"""

import pathlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

# Operation bytes (the target takes them modulo 12).
CREATE_BODY, CREATE_CUSTOM, CREATE_MESH, USE_BODY = 0, 1, 2, 3
CREATE_COLLIDER, USE_COLLIDER, USE_WORLD, RENEW_WORLD = 4, 5, 6, 7
STEP, CREATE_TRIGGER, USE_TRIGGER = 8, 10, 11

# Indices into the target's tables.
FLOAT = {"0": 0, "1": 2}
INT = {"0": 0, "3": 4}
HANDLE_NULL, HANDLE_FIRST = 0, 32  # selectors: NULL, or an issued handle (32 % count)


def coordinate(x):
    """A coordinate in [0, 1) as the target's byte (x * 160)."""
    return bytes([int(x * 160)])


def config(bodies_int_min=False, query=True):
    """The default small world (32 x 32 grid, 512 particles, 8 bodies, 4 triggers)."""
    b = bytes([0])  # particles: 512
    b += bytes([200, 6]) if bodies_int_min else bytes([0])  # bodies: INT_MIN, or 8
    b += bytes([0, 0, 1])  # elements 64, triggers 4, grid 32
    b += bytes([0, 0, 0, 0])  # offset, extent, substep, gravity: defaults
    b += bytes([INT["0"], 0])  # boundary policy 0, debug off
    b += bytes([0]) if query else bytes([200, INT["0"]])  # world query
    b += bytes([0, FLOAT["0"], FLOAT["0"], 1])  # force scale, penalty scales, super sampling 2
    return b


def kinematics(x, y):
    """A dynamic pose at (x, y), at rest."""
    return coordinate(x) + coordinate(y) + bytes([FLOAT["0"], 0, 0, 0, 1])


def shape(kind, size):
    """kind 0 box, 1 circle, 2 ellipse, 3 capsule; the first extent is 0.02 + 0.1 * size."""
    return bytes([0, kind, 0]) + coordinate(size)


def create_body(x, y, kind=1, size=0.3, tag=INT["0"]):
    return bytes([CREATE_BODY, 0, 1]) + kinematics(x, y) + shape(kind, size) + bytes([0, tag])


def create_collider(x, y):
    return bytes([CREATE_COLLIDER]) + kinematics(x, y) + shape(0, 0.5) + bytes([0, 2, 0, 0, 0])


def create_trigger(x, y, kind=0):
    return bytes([CREATE_TRIGGER]) + kinematics(x, y) + shape(kind, 0.9) + bytes([0])


def step(hostile=None):
    """An ordinary 1 ms frame, or a hostile one: index into {nan, inf, -inf, -1, 0, -0, 1e-30, min}."""
    return bytes([STEP, 64, 0]) if hostile is None else bytes([STEP, 0, hostile])


def use_body(selector, action):
    """action: 0 destroy, 1 id, 2 material, 3 tag, 4 linear, 5 angular, 6 area impulse, 7 valid."""
    head = bytes([USE_BODY, selector, 0, 1, FLOAT["1"], FLOAT["0"]]) + coordinate(0.5) * 2
    return head + bytes([action]) + (bytes([0]) if 2 <= action <= 6 else b"")


def use_collider(selector, action):
    """action: 0 destroy, 1 position, 2 rotation, 3 velocity, 4 spin, 5-8 getters, 9 valid."""
    head = bytes([USE_COLLIDER, selector]) + coordinate(0.5) * 2
    return head + bytes([action]) + (bytes([0]) if action in (1, 2, 4) else b"")


def use_trigger(selector, action, callback_mode=None):
    """action: 0 destroy, 1 valid, 2-3 getters, 4-5 setters, 6-9 queries, 10-11 removal, 12 callback.
    callback_mode (read only when the trigger is live): 0 nothing, 1 remove all, 3 remove half,
    4 destroy the first trigger, 5 step, 6 destroy the world, 7 call again (doing nothing)."""
    head = bytes([USE_TRIGGER, selector]) + coordinate(0.5) * 2 + bytes([INT["0"], INT["0"]])
    tail = bytes([0]) if action in (4, 5) else b""
    if action >= 12:
        tail = bytes([0])
        if callback_mode is not None:
            tail += bytes([callback_mode])
            tail += {4: bytes([HANDLE_FIRST]), 7: bytes([HANDLE_FIRST, 0])}.get(callback_mode, b"")
    return head + bytes([action]) + tail


def use_world(action, vector):
    """action 2: the extent, 3: the offset; vector as the target's coordinate bytes."""
    return bytes([USE_WORLD]) + vector + bytes([action])


SEEDS = {
    # Objects of every kind, removed, then every function on their stale handles.
    "lifecycle": config()
    + create_body(0.5, 0.5)
    + create_collider(0.2, 0.2)
    + create_trigger(0.5, 0.5)
    + step()
    + use_body(HANDLE_FIRST, 0)
    + use_collider(HANDLE_FIRST, 0)
    + use_trigger(HANDLE_FIRST, 0)
    + step()
    + b"".join(use_body(HANDLE_FIRST, a) for a in range(8))
    + b"".join(use_collider(HANDLE_FIRST, a) for a in range(10))
    + b"".join(use_trigger(HANDLE_FIRST, a) for a in range(13)),
    # A new world after the old one is destroyed: the old handles must not reach the new objects.
    "renew-world": config()
    + create_body(0.5, 0.5)
    + create_trigger(0.5, 0.5)
    + step()
    + bytes([RENEW_WORLD, 0])
    + config()
    + create_body(0.5, 0.5)
    + step()
    + use_body(HANDLE_FIRST, 0)
    + use_trigger(HANDLE_FIRST, 12)
    + step(),
    # Particle callbacks: remove all, retag, and ones that step or destroy their world.
    "callbacks": config()
    + create_body(0.5, 0.5, tag=INT["3"])
    + create_trigger(0.5, 0.5, kind=1)
    + step()
    + use_trigger(HANDLE_FIRST, 12, 3)
    + use_trigger(HANDLE_FIRST, 12, 7)
    + use_trigger(HANDLE_FIRST, 12, 5)
    + step()
    + use_trigger(HANDLE_FIRST, 12, 6)
    + use_trigger(HANDLE_FIRST, 12)
    + use_body(HANDLE_FIRST, 4),
    # Faults the fuzzer found: a frame of NaN and of infinite length, a zero extent, and a body
    # capacity of INT_MIN.
    "regress-step-nan": config() + create_body(0.5, 0.5) + step(0) + step(1) + step(2) + step(),
    "regress-extent-zero": config() + use_world(2, bytes([0, 0])) + create_body(0.5, 0.5) + step(),
    "regress-bodies-int-min": config(bodies_int_min=True) + create_body(0.5, 0.5) + step(),
}


def main():
    CORPUS.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (CORPUS / f"seed-{name}").write_bytes(data)


if __name__ == "__main__":
    main()
