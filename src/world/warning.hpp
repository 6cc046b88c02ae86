#pragma once

#include <string>

namespace plumo {

/// Prints "Warning: " and `text` as one line on standard output in red, and flushes it.
void PrintWarning(const std::string& text);

/// Prints `text` the same way, without the prefix: the notices that an operation needs a feature
/// switch ("... won't be working when ... is disabled!") are worded without it.
void PrintFeatureWarning(const std::string& text);

}  // namespace plumo
