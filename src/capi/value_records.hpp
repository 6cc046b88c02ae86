#pragma once

// Conversions of the C value records into the class interface's value types.

#include <memory>

#include <glm/glm.hpp>

#include "plumo/collision_parameter.hpp"
#include "plumo/kinematics.hpp"
#include "plumo/material.hpp"
#include "plumo/plumo.h"
#include "plumo/shapes.hpp"

namespace plumo {

/// Builds the concrete shape a record names. A type outside 0 to 4 names no shape: nullptr.
std::unique_ptr<Shape> ShapeFromRecord(const PmShape& record);

/// Copies every float; a mobility other than 0, 1 or 2 becomes `Static`.
Kinematics KinematicsFromRecord(const PmKinematics& record);

/// Material for the body create functions: a type outside 0 to 4 becomes `Elastic`.
Material MaterialForBodyCreation(const PmMaterial& record);

/// Material for `pm_set_body_material`: all four fields unchanged, unknown types included.
Material MaterialForSetBodyMaterial(const PmMaterial& record);

/// Every field copied; the type is passed on unchanged, unknown values included.
CollisionParameter CollisionParameterFromRecord(const PmCollisionParameter& record);

/// A C vector as a GLM vector.
inline glm::vec2 Vec2FromRecord(const PmVec2& v) { return {v.x, v.y}; }
/// A GLM vector as a C vector.
inline PmVec2 Vec2ToRecord(const glm::vec2& v) { return PmVec2{v.x, v.y}; }

}  // namespace plumo
