/* PLUMO_TEST_ADDRESS_SANITIZER is defined in the AddressSanitizer build (g++ says so with a macro,
 * clang through __has_feature). Its allocator keeps freed memory in quarantine, so resident memory
 * says nothing about leaks there; LeakSanitizer checks them instead. C and C++ tests include it. */
#ifndef PLUMO_TESTS_ADDRESS_SANITIZER_H
#define PLUMO_TESTS_ADDRESS_SANITIZER_H

#if defined(__SANITIZE_ADDRESS__)
#define PLUMO_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLUMO_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#endif
