#pragma once

#include <string_view>

namespace plumo {

/// The name of a kernel parameter. The library's own are generated from the compiled kernel
/// signatures as `arg::<name>` (kernels/argument_names.hpp), so that a misspelt argument fails to
/// compile; `ArgName("x")` names a parameter of a kernel the library did not build.
struct ArgName {
  constexpr explicit ArgName(std::string_view name) : text(name) {}
  std::string_view text;
};

}  // namespace plumo
