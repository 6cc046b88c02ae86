/*
 * Prints red, flushed lines to standard output through one shared helper, with or without a
 * prefix.
 */
#include "world/warning.hpp"

#include <cstdio>

namespace plumo {

namespace {

void PrintRedLine(const char* prefix, const std::string& text) {
  // Passing the text through %s keeps percent signs in it literal.
  std::printf("\x1b[31m%s%s\x1b[0m\n", prefix, text.c_str());
  std::fflush(stdout);
}

}  // namespace

void PrintWarning(const std::string& text) { PrintRedLine("Warning: ", text); }

void PrintFeatureWarning(const std::string& text) { PrintRedLine("", text); }

}  // namespace plumo
