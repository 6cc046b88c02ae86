"""Compiles one kernel module source into a Vulkan module image (.tcm).

Usage: compile_module.py <module source .py> <output .tcm>

A module source defines CAPS, the device capabilities the module is compiled for, and KERNELS, a
list of (name, kernel) pairs. Kernels are exported under exactly those names, which the library
looks them up by.
"""
import importlib.util
import os
import sys

from spirv_capabilities import patch_archive


def load_source(path):
    spec = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    source, output = sys.argv[1], sys.argv[2]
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


if __name__ == "__main__":
    main()
