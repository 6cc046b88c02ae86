# Compiles the eight kernel modules (src/kernels/<module>.py) into Vulkan images and embeds them in
# one generated source, with the build tools of tools/. Each module recompiles only when its own source or a shared kernel helper
# changes; the modules compile in parallel. Each compile also emits the module's kernel signatures,
# from which the host's module ids, `WorldKernels`, argument names and kernel tables are generated
# (a kernel above the launch ceiling fails there).
# The world loads its modules in the order listed here; the other two belong to helper objects.
set(PLUMO_WORLD_MODULES particle solver collider trigger constraint outline)
set(PLUMO_KERNEL_MODULES shape_sampling prefix_sum ${PLUMO_WORLD_MODULES})
set(_kernel_dir "${PROJECT_SOURCE_DIR}/src/kernels")
set(_tools_dir "${PROJECT_SOURCE_DIR}/tools")
set(_module_dir "${PROJECT_BINARY_DIR}/kernel_modules")
set(PLUMO_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${_module_dir}" "${PLUMO_GENERATED_DIR}")
file(GLOB _kernel_common CONFIGURE_DEPENDS "${_kernel_dir}/common/*.py")

# Module images shared by every build folder of this checkout (see tools/compile_module.py).
set(PLUMO_KERNEL_CACHE_DIR "${PROJECT_SOURCE_DIR}/build-cache/kernel_modules" CACHE PATH
    "Where compiled kernel modules are kept for other build folders; empty: no cache")
set(_cache_args)
if(PLUMO_KERNEL_CACHE_DIR)
  set(_cache_args --cache-dir "${PLUMO_KERNEL_CACHE_DIR}")
endif()

set(_images)
set(_signatures)
set(_embed_args)
set(_table_args)
foreach(module ${PLUMO_KERNEL_MODULES})
  set(_image "${_module_dir}/${module}.tcm")
  set(_signature "${_module_dir}/${module}.signatures.json")
  add_custom_command(
    OUTPUT "${_image}" "${_signature}"
    COMMAND "${TAICHI_PYTHON}" "${_tools_dir}/compile_module.py" ${_cache_args} "${_kernel_dir}/${module}.py" "${_image}" "${_signature}"
    DEPENDS "${_kernel_dir}/${module}.py" "${_tools_dir}/compile_module.py"
            "${_tools_dir}/spirv_capabilities.py" "${_tools_dir}/write_if_changed.py" ${_kernel_common}
    COMMENT "Compiling kernel module ${module}"
    VERBATIM)
  list(APPEND _images "${_image}")
  list(APPEND _signatures "${_signature}")
  list(APPEND _embed_args "${module}=${_image}")
  list(APPEND _table_args "${module}=${_signature}")
endforeach()

set(PLUMO_EMBEDDED_MODULES_SOURCE "${_module_dir}/embedded_modules.cpp")
add_custom_command(
  OUTPUT "${PLUMO_EMBEDDED_MODULES_SOURCE}"
  COMMAND "${TAICHI_PYTHON}" "${_tools_dir}/embed_modules.py" "${PLUMO_EMBEDDED_MODULES_SOURCE}" ${_embed_args}
  DEPENDS ${_images} "${_tools_dir}/embed_modules.py" "${_tools_dir}/write_if_changed.py"
  COMMENT "Embedding kernel modules"
  VERBATIM)

list(JOIN PLUMO_WORLD_MODULES "," _world_modules)
set(PLUMO_KERNEL_TABLE_SOURCES
  "${PLUMO_GENERATED_DIR}/kernels/module_ids.hpp"
  "${PLUMO_GENERATED_DIR}/kernels/argument_names.hpp"
  "${PLUMO_GENERATED_DIR}/plumo/world_kernels.hpp"
  "${PLUMO_GENERATED_DIR}/kernel_tables.cpp")
add_custom_command(
  OUTPUT ${PLUMO_KERNEL_TABLE_SOURCES}
  COMMAND "${TAICHI_PYTHON}" "${_tools_dir}/write_kernel_tables.py" "${PLUMO_GENERATED_DIR}" "${_world_modules}" ${_table_args}
  DEPENDS ${_signatures} "${_tools_dir}/write_kernel_tables.py" "${_tools_dir}/write_if_changed.py"
  COMMENT "Writing the kernel signature tables"
  VERBATIM)

# The constants the kernels share, on the library's side: a private header, the compile-time checks
# of the public enums against them and the fast path's per-material kernel table.
set(PLUMO_CONSTANTS_SOURCES
  "${PLUMO_GENERATED_DIR}/kernels/constants.hpp"
  "${PLUMO_GENERATED_DIR}/constant_checks.cpp"
  "${PLUMO_GENERATED_DIR}/two_grid_variants.cpp")
add_custom_command(
  OUTPUT ${PLUMO_CONSTANTS_SOURCES}
  COMMAND "${TAICHI_PYTHON}" "${_tools_dir}/write_constants.py" "${_kernel_dir}/common/constants.py" "${PLUMO_GENERATED_DIR}"
  DEPENDS "${_kernel_dir}/common/constants.py" "${_tools_dir}/write_constants.py" "${_tools_dir}/write_if_changed.py"
  COMMENT "Writing the shared constants"
  VERBATIM)

# The particle sample table every body is cut from, generated deterministically at build time.
set(PLUMO_SAMPLE_TABLE_SOURCE "${PROJECT_BINARY_DIR}/sample_table.cpp")
add_custom_command(
  OUTPUT "${PLUMO_SAMPLE_TABLE_SOURCE}"
  COMMAND "${TAICHI_PYTHON}" "${_tools_dir}/generate_sample_table.py" "${PLUMO_SAMPLE_TABLE_SOURCE}"
  DEPENDS "${_tools_dir}/generate_sample_table.py" "${_tools_dir}/write_if_changed.py"
          "${_kernel_dir}/common/constants.py"
  COMMENT "Generating the particle sample table"
  VERBATIM)
