# The fuzz build: the sanitized build (PLUMO_SANITIZE) compiled by clang, the library's code
# instrumented for libFuzzer's coverage feedback.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT PLUMO_SANITIZE)
  message(FATAL_ERROR "PLUMO_BUILD_FUZZER needs clang and PLUMO_SANITIZE "
                      "(CC=clang CXX=clang++ cmake -DPLUMO_SANITIZE=ON -DPLUMO_BUILD_FUZZER=ON)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link)
