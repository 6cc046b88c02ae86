#pragma once

#include <cstdint>

#include "plumo/export.h"

namespace plumo {

/// A number that names one object (or world) for the life of the process and, with a random start
/// per process, practically never one of another process. Snapshots carry it, so that a restore
/// gives each saved object back to the handles that named it.
PLUMO_API uint64_t NewObjectSerial();

/// Base of `Body`: records whether the world has already sampled the body and added it.
struct Object {
  bool is_initialized = false;          ///< set once the body's add path has run
  uint64_t serial = NewObjectSerial();  ///< the object's identity across snapshots
};

}  // namespace plumo
