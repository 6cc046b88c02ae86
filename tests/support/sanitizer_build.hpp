#pragma once

#include "address_sanitizer.h"

namespace plumo::testing {

// True in the sanitizer build, where resident memory says nothing about leaks.
#if defined(PLUMO_TEST_ADDRESS_SANITIZER)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace plumo::testing
