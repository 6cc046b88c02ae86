# The fuzz build: everything compiled by clang with AddressSanitizer and UndefinedBehaviorSanitizer
# (any report aborts), the library's code instrumented for libFuzzer's coverage feedback.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "PLUMO_BUILD_FUZZER needs clang (configure with CC=clang CXX=clang++)")
endif()
set(PLUMO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${PLUMO_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
add_link_options(-fsanitize=address,undefined)
