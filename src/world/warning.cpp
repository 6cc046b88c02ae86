#include "world/warning.hpp"

#include <cstdio>

namespace plumo {

void PrintWarning(const std::string& text) {
  std::printf("\x1b[31m%s\x1b[0m\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace plumo
