#pragma once

#include <string>

#include "plumo/messages.hpp"

namespace plumo {

/// Prints "Warning: " and `text` as one line on standard output in red, and flushes it; with a
/// message hook set, the hook receives the line instead.
void PrintWarning(const std::string& text, MessageSeverity severity = MessageSeverity::Warning);

/// Prints `text` the same way, without the prefix: the notices that an operation needs a feature
/// switch ("... won't be working when ... is disabled!") are worded without it.
void PrintFeatureWarning(const std::string& text);

/// Prints `text` as a plain line (no colour) and flushes it, or hands it to the hook as a warning:
/// the capacity notices ("Too many particles!").
void PrintPlainWarning(const std::string& text);

}  // namespace plumo
