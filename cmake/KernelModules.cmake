# Compiles the eight kernel modules (src/kernels/<module>.py) into Vulkan images and embeds them in
# one generated source. Each module recompiles only when its own source or a shared kernel helper
# changes; the modules compile in parallel.
set(PLUMO_KERNEL_MODULES shape_sampling prefix_sum particle solver collider trigger constraint outline)
set(_kernel_dir "${PROJECT_SOURCE_DIR}/src/kernels")
set(_module_dir "${PROJECT_BINARY_DIR}/kernel_modules")
file(MAKE_DIRECTORY "${_module_dir}")
file(GLOB _kernel_common CONFIGURE_DEPENDS "${_kernel_dir}/common/*.py")

set(_images)
set(_embed_args)
foreach(module ${PLUMO_KERNEL_MODULES})
  set(_image "${_module_dir}/${module}.tcm")
  add_custom_command(
    OUTPUT "${_image}"
    COMMAND "${TAICHI_PYTHON}" "${_kernel_dir}/compile_module.py" "${_kernel_dir}/${module}.py" "${_image}"
    DEPENDS "${_kernel_dir}/${module}.py" "${_kernel_dir}/compile_module.py"
            "${_kernel_dir}/spirv_capabilities.py" ${_kernel_common}
    COMMENT "Compiling kernel module ${module}"
    VERBATIM)
  list(APPEND _images "${_image}")
  list(APPEND _embed_args "${module}=${_image}")
endforeach()

set(PLUMO_EMBEDDED_MODULES_SOURCE "${_module_dir}/embedded_modules.cpp")
add_custom_command(
  OUTPUT "${PLUMO_EMBEDDED_MODULES_SOURCE}"
  COMMAND "${TAICHI_PYTHON}" "${_kernel_dir}/embed_modules.py" "${PLUMO_EMBEDDED_MODULES_SOURCE}" ${_embed_args}
  DEPENDS ${_images} "${_kernel_dir}/embed_modules.py"
  COMMENT "Embedding kernel modules"
  VERBATIM)

# The particle sample table every body is cut from, generated deterministically at build time.
set(PLUMO_SAMPLE_TABLE_SOURCE "${PROJECT_BINARY_DIR}/sample_table.cpp")
add_custom_command(
  OUTPUT "${PLUMO_SAMPLE_TABLE_SOURCE}"
  COMMAND "${TAICHI_PYTHON}" "${PROJECT_SOURCE_DIR}/src/bodies/generate_sample_table.py" "${PLUMO_SAMPLE_TABLE_SOURCE}"
  DEPENDS "${PROJECT_SOURCE_DIR}/src/bodies/generate_sample_table.py"
  COMMENT "Generating the particle sample table"
  VERBATIM)
