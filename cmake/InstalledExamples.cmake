# The demo, the examples and the samples app build the way a game builds against plumo: the build
# installs the library into a folder of its build tree, and examples/ is a project of its own that
# finds it there with find_package(plumo). It sees the installed headers and nothing else, so a
# program that needs more than a game gets fails to build.
#
# Run by the build itself (cmake -P this file) it is the quiet install step.
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${PLUMO_BUILD_DIR}" --prefix "${PLUMO_PREFIX}"
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "installing plumo into ${PLUMO_PREFIX} failed:\n${output}")
  endif()
  return()
endif()

set(PLUMO_INSTALLED_PREFIX "${PROJECT_BINARY_DIR}/installed")
set(PLUMO_EXAMPLES_BINARY_DIR "${PROJECT_BINARY_DIR}/examples")

# Every build brings the installed copy up to date; unchanged files are not copied again.
add_custom_target(plumo_installed_in_tree
  COMMAND "${CMAKE_COMMAND}" -DPLUMO_BUILD_DIR=${PROJECT_BINARY_DIR}
          -DPLUMO_PREFIX=${PLUMO_INSTALLED_PREFIX} -P "${CMAKE_CURRENT_LIST_FILE}"
  VERBATIM)
# What the install rules copy must be built first.
add_dependencies(plumo_installed_in_tree plumo)
if(TARGET plumo_unity)
  add_dependencies(plumo_installed_in_tree plumo_unity)
endif()

# The outside project's settings, handed over as its initial cache: the same compilers, build type
# and (in a sanitizer build) flags as this build. Configured again when they change.
set(outside_flags)
if(PLUMO_SANITIZE)
  set(outside_flags "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer")
elseif(PLUMO_SANITIZE_THREAD)
  set(outside_flags "-fsanitize=thread -fno-omit-frame-pointer")
endif()
set(outside_cache "${PROJECT_BINARY_DIR}/examples_settings.cmake")
file(CONFIGURE OUTPUT "${outside_cache}" CONTENT [[
set(CMAKE_PREFIX_PATH "@PLUMO_INSTALLED_PREFIX@" CACHE PATH "" FORCE)
set(CMAKE_BUILD_TYPE "@CMAKE_BUILD_TYPE@" CACHE STRING "" FORCE)
set(CMAKE_C_COMPILER "@CMAKE_C_COMPILER@" CACHE FILEPATH "" FORCE)
set(CMAKE_CXX_COMPILER "@CMAKE_CXX_COMPILER@" CACHE FILEPATH "" FORCE)
set(CMAKE_C_FLAGS "@CMAKE_C_FLAGS@ @outside_flags@" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS "@CMAKE_CXX_FLAGS@ @outside_flags@" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS "@CMAKE_EXE_LINKER_FLAGS@ @outside_flags@" CACHE STRING "" FORCE)
set(PLUMO_BUILD_TESTS "@PLUMO_BUILD_TESTS@" CACHE BOOL "" FORCE)
set(PLUMO_SANITIZER_ENVIRONMENT "@PLUMO_SANITIZER_ENVIRONMENT@" CACHE STRING "" FORCE)
]] @ONLY)

add_custom_command(OUTPUT "${PLUMO_EXAMPLES_BINARY_DIR}/CMakeCache.txt"
  COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_SOURCE_DIR}/examples" -B "${PLUMO_EXAMPLES_BINARY_DIR}"
          -G "${CMAKE_GENERATOR}" -C "${outside_cache}" --log-level=WARNING
  DEPENDS "${outside_cache}"
  VERBATIM)
# A make build shares its job slots with the outside project's make.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(build_outside $(MAKE) -C "${PLUMO_EXAMPLES_BINARY_DIR}")
else()
  set(build_outside "${CMAKE_COMMAND}" --build "${PLUMO_EXAMPLES_BINARY_DIR}")
endif()
add_custom_target(plumo_examples ALL
  COMMAND ${build_outside}
  DEPENDS "${PLUMO_EXAMPLES_BINARY_DIR}/CMakeCache.txt"
  VERBATIM)
add_dependencies(plumo_examples plumo_installed_in_tree)

# The outside project's tests (the samples' screenshots) run with this build's.
if(PLUMO_BUILD_TESTS)
  set(outside_tests "${PROJECT_BINARY_DIR}/examples_tests.cmake")
  file(WRITE "${outside_tests}" "subdirs(\"${PLUMO_EXAMPLES_BINARY_DIR}\")\n")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES "${outside_tests}")
endif()
