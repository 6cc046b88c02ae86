#pragma once

namespace plumo::testing {

// True in the sanitizer build. Its allocator keeps freed memory in quarantine, so resident memory
// says nothing about leaks there; LeakSanitizer checks them instead.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace plumo::testing
