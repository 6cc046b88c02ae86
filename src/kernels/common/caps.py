"""Device capabilities a module may be compiled for, as lists to concatenate.

Every module lists exactly what it needs: the loader does not compare a module's capabilities with
the device's, so a capability the device lacks would only fail at launch.
"""

# No module uses physical storage buffers: the Vulkan runtime does not enable buffer device addresses
# on every device (lavapipe among them) and a module compiled with them crashes at launch there.
# Every device array is therefore its own descriptor binding, and a kernel task may touch at most
# 32 arrays (the per-stage storage-buffer limit of such devices), counting the runtime's own buffers.
# Native float additions instead of compare-and-swap loops. (Float min and max stay
# compare-and-swap loops in this compiler version whatever the capabilities say, so no module asks
# for the min/max capability.) Float atomics on workgroup-shared memory fail to build on some
# drivers: shared float sums are written as plain assignments in a fixed order instead.
ATOMIC_FLOAT_ADD = ["spirv_has_atomic_float_add"]
# Subgroup operations, used only by the block scan of the prefix-sum module.
SUBGROUP_ARITHMETIC = ["spirv_has_subgroup_basic", "spirv_has_subgroup_arithmetic"]
