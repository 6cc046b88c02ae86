/*
 * Turns C creation records into C++ shapes and points, and reports the records it cannot use. The
 * checks print their own warning through WarnNothingCreated, so a caller that gets false or null
 * only has to return. They run before the caller dereferences a record or changes a world.
 */
#include "capi/creation_checks.hpp"

#include "capi/value_records.hpp"
#include "device/warning.hpp"

namespace plumo::capi {

void WarnNothingCreated(const char* function, const std::string& reason, const char* object) {
  PrintWarning(std::string(function) + ": " + reason + "; no " + object + " was created.");
}

bool HasBodyRecords(const char* function, const PmMaterial* material,
                    const PmKinematics* kinematics, const char* object) {
  if (material != nullptr && kinematics != nullptr) return true;
  WarnNothingCreated(function, "the material and kinematics records must not be NULL", object);
  return false;
}

std::vector<glm::vec2> PointsFromRecords(const std::vector<PmVec2>& records) {
  std::vector<glm::vec2> points;
  points.reserve(records.size());
  for (const PmVec2& v : records) points.emplace_back(v.x, v.y);
  return points;
}

std::unique_ptr<Shape> BuildShape(const char* function, const PmShape* shape, const char* object) {
  if (shape == nullptr) {
    WarnNothingCreated(function, "the shape record is NULL", object);
    return nullptr;
  }
  std::unique_ptr<Shape> built = ShapeFromRecord(*shape);
  // An unknown type gives a null shape, which is warned about here and then returned like a built
  // one, so callers must test the result.
  if (!built) {
    WarnNothingCreated(function,
                       "shape type " + std::to_string(shape->type) + " is none of the five shapes",
                       object);
  }
  return built;
}

}  // namespace plumo::capi
