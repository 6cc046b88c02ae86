#pragma once

// The checks the C creation functions share: a refused creation prints why and makes nothing.

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/plumo.h"
#include "plumo/shapes.hpp"

namespace plumo::capi {

/// Prints "Warning: <function>: <reason>; no <object> was created."
void WarnNothingCreated(const char* function, const std::string& reason, const char* object);

/// The shape a record names, or null with a warning for a NULL record or an unknown type.
std::unique_ptr<Shape> BuildShape(const char* function, const PmShape* shape, const char* object);

/// Copies a counted array the caller owns into `out`. A negative count, or a positive one without
/// an array, cannot be read: it warns that no `object` was created and returns false.
template <typename T>
bool ReadCounted(const char* function, const char* what, int32_t n, const T* items,
                 std::vector<T>& out, const char* object) {
  if (n < 0 || (n > 0 && items == nullptr)) {
    WarnNothingCreated(
        function, std::string(what) + " must be a count of 0 or more and an array of that many",
        object);
    return false;
  }
  out.assign(items, items + n);
  return true;
}

/// True when both records are there; otherwise warns that no `object` was created.
bool HasBodyRecords(const char* function, const PmMaterial* material,
                    const PmKinematics* kinematics, const char* object);

/// The points of C records.
std::vector<glm::vec2> PointsFromRecords(const std::vector<PmVec2>& records);

}  // namespace plumo::capi
