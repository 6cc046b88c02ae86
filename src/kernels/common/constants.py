"""Values the kernels, the library and its interfaces share, declared once.

The kernels import them from here. The build writes them into the library's private header
`kernels/constants.hpp` (tools/write_constants.py) and checks the public enums of `plumo.h`,
`material.hpp`, `kinematics.hpp` and `collision_parameter.hpp` against them at compile time, so a
value that differs fails the build with its name. Plain Python: the build tools import it too.

A new material type is one entry in MATERIAL_TYPES and in each per-type MATERIAL_ table, and one
enumerator in each public enum (C++, C and the C# bindings). The fast path's kernel variants, the
table that picks them and the C interface's range check follow; the model itself is the solver's.
"""

# Material types by their value on the device and in every interface. Each name is written
# capitalised in `MaterialType` (Fluid) and in capitals after PM_MATERIAL_TYPE_ in `PmMaterialType`.
FLUID = 0
ELASTIC = 1
SNOW = 2
SAND = 3
# Moves as one rigid body: its particles take the body's translation and rotation each substep.
RIGID = 4
MATERIAL_TYPES = {"fluid": FLUID, "elastic": ELASTIC, "snow": SNOW, "sand": SAND, "rigid": RIGID}
# Per material type (MATERIAL_ tables name every type): the Courant number, waves crossing that
# many cells a substep, above which a body of the type comes apart (the host's stability warning).
# A rigid body carries no wave: its number bounds only the distance it moves in a substep.
MATERIAL_BREAKING_COURANT = {"fluid": 0.7, "elastic": 1.0, "snow": 1.3, "sand": 1.3, "rigid": 1.0}

# Mobility of bodies, colliders and triggers; only the comparison with MOBILITY_STATIC matters.
MOBILITY_STATIC = 0
MOBILITY_DYNAMIC = 1
MOBILITY_KINEMATIC = 2
MOBILITIES = {
    "static": MOBILITY_STATIC,
    "dynamic": MOBILITY_DYNAMIC,
    "kinematic": MOBILITY_KINEMATIC,
}
# Set on a body's device mobility while it is frozen outside the domain; never in a host value.
MOBILITY_DEACTIVATED_BIT = 4

# Contact behaviour of colliders and the domain border.
STICKY = 0
SLIDING = 1
SEPARATE = 2
COLLISION_TYPES = {"sticky": STICKY, "sliding": SLIDING, "separate": SEPARATE}

# Set in particle_flags to mark a particle for removal.
PARTICLE_REMOVAL_BIT = 1

# The particle mass of static bodies: heavy enough that nothing they touch moves them.
STATIC_PARTICLE_MASS = 1e20

# Points of the sample table shape bodies are cut from (tools/generate_sample_table.py grows it).
SAMPLE_TABLE_SIZE = 53770
# Table points per block of the sampling kernels: the host sizes their scratch array by it.
SAMPLE_BLOCK = 256

# Elements per block of the prefix sum; one workgroup scans one block, and the host's level tables
# use the same size.
PREFIX_SUM_BLOCK = 64
