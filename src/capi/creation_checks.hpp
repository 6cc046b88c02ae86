#pragma once

// The checks the C creation functions share: a refused creation prints why and makes nothing.

#include <memory>
#include <string>

#include "plumo/plumo.h"
#include "plumo/shapes.hpp"

namespace plumo::capi {

/// Prints "Warning: <function>: <reason>; no <object> was created."
void WarnNothingCreated(const char* function, const std::string& reason, const char* object);

/// The shape a record names, or null with a warning for a NULL record or an unknown type.
std::unique_ptr<Shape> BuildShape(const char* function, const PmShape* shape, const char* object);

}  // namespace plumo::capi
