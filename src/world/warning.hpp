#pragma once

#include <string>

namespace plumo {

/// Prints one warning line on standard output in red, and flushes it.
void PrintWarning(const std::string& text);

}  // namespace plumo
