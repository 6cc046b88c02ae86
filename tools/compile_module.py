"""Compiles one kernel module source into a Vulkan module image (.tcm).

Usage: compile_module.py [--cache-dir DIR] <module source .py> <output .tcm> [<output signatures .json>]

A module source defines CAPS, the device capabilities the module is compiled for, and KERNELS, a
list of (name, kernel) pairs. Kernels are exported under exactly those names, which the library
looks them up by. Beside the image goes each kernel's ordered parameter list (name, kind, element
type, dimensions, element shape) and its dispatch count (the compute tasks one launch runs), from
which the build writes the host's signature tables.

With --cache-dir, a module compiled before from the same sources by the same Taichi is copied from
there instead (the sanitizer and fuzz builds share the main build's modules: the device code does
not depend on how the host is built, and the solver alone takes minutes to compile).
"""

import glob
import hashlib
import importlib.metadata
import importlib.util
import json
import os
import shutil
import sys
import tempfile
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


def cache_key(source):
    """A digest of everything the module image depends on: its source, the shared kernel helpers
    beside it, these tools and the Taichi version."""
    kernel_dir = os.path.dirname(os.path.abspath(source))
    tools_dir = os.path.dirname(os.path.abspath(__file__))
    inputs = [os.path.abspath(source)]
    inputs += sorted(glob.glob(os.path.join(kernel_dir, "common", "*.py")))
    inputs += [os.path.join(tools_dir, name) for name in ("compile_module.py", "spirv_capabilities.py")]
    digest = hashlib.sha256(importlib.metadata.version("taichi").encode())
    for path in inputs:
        digest.update(os.path.relpath(path, kernel_dir).encode())
        with open(path, "rb") as f:
            digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()[:32]


def copy_atomically(source, destination):
    """Copies through a temporary file in the destination's folder, so that a reader (another
    build filling the same cache at the same time) never sees half a file."""
    folder = os.path.dirname(os.path.abspath(destination))
    descriptor, tmp = tempfile.mkstemp(dir=folder, suffix=".partial")
    os.close(descriptor)
    shutil.copyfile(source, tmp)
    os.replace(tmp, destination)


def main():
    args = sys.argv[1:]
    cache_dir = None
    if len(args) >= 2 and args[0] == "--cache-dir":
        cache_dir, args = args[1], args[2:]
    source, output = args[0], args[1]
    signature_output = args[2] if len(args) > 2 else None
    cached = None
    if cache_dir:
        os.makedirs(cache_dir, exist_ok=True)
        name = os.path.splitext(os.path.basename(source))[0]
        cached = os.path.join(cache_dir, f"{name}-{cache_key(source)}")
        if os.path.exists(cached + ".tcm") and os.path.exists(cached + ".json"):
            copy_atomically(cached + ".tcm", output)
            if signature_output:
                with open(cached + ".json") as f:
                    write_if_changed(signature_output, f.read())
            return
    signature_text = compile_module(source, output)
    if signature_output:
        write_if_changed(signature_output, signature_text)
    if cached:
        # The signatures first: a cached image is used only with its signatures beside it.
        with tempfile.NamedTemporaryFile("w", dir=cache_dir, suffix=".partial", delete=False) as f:
            f.write(signature_text)
        os.replace(f.name, cached + ".json")
        copy_atomically(output, cached + ".tcm")


def compile_module(source, output):
    """Compiles `source` into the image `output`; returns its kernel signatures as JSON text."""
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
    return json.dumps(signatures(module_source.KERNELS, dispatch_counts(output)), indent=1) + "\n"


if __name__ == "__main__":
    main()
