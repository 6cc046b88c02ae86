# Finds the Taichi runtime C API shipped inside the taichi Python wheel of the project's venv.
# Defines the imported target Taichi::CAPI and TAICHI_PYTHON (the interpreter that compiles kernels).
set(_venv "${PROJECT_SOURCE_DIR}/.venv")
find_program(TAICHI_PYTHON NAMES python3 python PATHS "${_venv}/bin" NO_DEFAULT_PATH REQUIRED)
if(NOT TAICHI_C_API_DIR)
  execute_process(
    COMMAND "${TAICHI_PYTHON}" -c "import importlib.util, os; print(os.path.join(os.path.dirname(importlib.util.find_spec('taichi').origin), '_lib', 'c_api'))"
    OUTPUT_VARIABLE _c_api OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "taichi is not installed in ${_venv}; run scripts/setup.sh")
  endif()
  set(TAICHI_C_API_DIR "${_c_api}" CACHE PATH "Taichi C API folder (include/, lib/)")
endif()
find_library(TAICHI_C_API_LIBRARY taichi_c_api PATHS "${TAICHI_C_API_DIR}/lib" NO_DEFAULT_PATH REQUIRED)
add_library(Taichi::CAPI SHARED IMPORTED)
set_target_properties(Taichi::CAPI PROPERTIES
  IMPORTED_LOCATION "${TAICHI_C_API_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${TAICHI_C_API_DIR}/include")
