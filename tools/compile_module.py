"""Compiles one kernel module source into a Vulkan module image (.tcm).

Usage: compile_module.py <module source .py> <output .tcm> [<output signatures .json>]

A module source defines CAPS, the device capabilities the module is compiled for, and KERNELS, a
list of (name, kernel) pairs. Kernels are exported under exactly those names, which the library
looks them up by. Beside the image goes each kernel's ordered parameter list (name, kind, element
type, dimensions, element shape) and its dispatch count (the compute tasks one launch runs), from
which the build writes the host's signature tables.
"""

import importlib.util
import json
import os
import sys
import zipfile

from spirv_capabilities import patch_archive
from write_if_changed import write_if_changed


def load_source(path):
    spec = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def scalar_name(dtype):
    import taichi as ti

    for name, scalar in (("i32", ti.i32), ("f32", ti.f32)):
        if dtype == scalar:
            return name
    raise SystemExit(
        f"unsupported kernel parameter type {dtype}: kernels take i32, f32, ndarrays and textures"
    )


def parameter(argument):
    """One parameter of a kernel as the host sees it."""
    from taichi.types.ndarray_type import NdarrayType
    from taichi.types.texture_type import RWTextureType, TextureType

    annotation = argument.annotation
    entry = {"name": argument.name}
    if isinstance(annotation, NdarrayType):
        dtype = annotation.dtype
        element = []
        if hasattr(dtype, "ndim"):  # a vector or matrix element
            element = [dtype.n] if dtype.ndim == 1 else [dtype.n, dtype.m]
            dtype = dtype.dtype
        entry.update(
            kind="ndarray", dtype=scalar_name(dtype), ndim=annotation.ndim, element=element
        )
    elif isinstance(annotation, (TextureType, RWTextureType)):
        entry.update(kind="texture", dtype="f32", ndim=annotation.num_dimensions, element=[])
    else:
        entry.update(
            kind=scalar_name(annotation), dtype=scalar_name(annotation), ndim=0, element=[]
        )
    return entry


def dispatch_counts(archive):
    """Compute tasks per kernel name, from the module image's metadata."""
    with zipfile.ZipFile(archive) as image:
        metadata = json.loads(image.read("metadata.json"))
    return {kernel["name"]: len(kernel["tasks_attribs"]) for kernel in metadata["kernels"]}


def signatures(kernels, dispatches):
    return [
        {
            "name": name,
            "parameters": [parameter(a) for a in kernel._primal.arguments],
            "dispatches": dispatches.get(name, 0),
        }
        for name, kernel in kernels
    ]


def main():
    source, output = sys.argv[1], sys.argv[2]
    signature_output = sys.argv[3] if len(sys.argv) > 3 else None
    sys.path.insert(0, os.path.dirname(os.path.abspath(source)))
    import taichi as ti

    ti.init(arch=ti.vulkan, offline_cache=False, log_level=ti.WARN, print_ir=False)
    module_source = load_source(source)
    module = ti.aot.Module(ti.vulkan, caps=list(module_source.CAPS))
    for name, kernel in module_source.KERNELS:
        module.add_kernel(kernel, name=name)
    tmp = output[: -len(".tcm")] + ".partial.tcm"
    module.archive(tmp)
    patch_archive(tmp)
    os.replace(tmp, output)
    if signature_output:
        dispatches = dispatch_counts(output)
        write_if_changed(
            signature_output,
            json.dumps(signatures(module_source.KERNELS, dispatches), indent=1) + "\n",
        )


if __name__ == "__main__":
    main()
