#include "capi/creation_checks.hpp"

#include "capi/value_records.hpp"
#include "device/warning.hpp"

namespace plumo::capi {

void WarnNothingCreated(const char* function, const std::string& reason, const char* object) {
  PrintWarning(std::string(function) + ": " + reason + "; no " + object + " was created.");
}

std::unique_ptr<Shape> BuildShape(const char* function, const PmShape* shape, const char* object) {
  if (shape == nullptr) {
    WarnNothingCreated(function, "the shape record is NULL", object);
    return nullptr;
  }
  std::unique_ptr<Shape> built = ShapeFromRecord(*shape);
  if (!built) {
    WarnNothingCreated(function,
                       "shape type " + std::to_string(shape->type) + " is none of the five shapes",
                       object);
  }
  return built;
}

}  // namespace plumo::capi
