// The checks at the doors of the library: values that would reach the device as NaN or infinity
// (or make the solver produce them) are refused where they enter, with a warning.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/collision_parameter.hpp"
#include "plumo/kinematics.hpp"
#include "plumo/material.hpp"
#include "plumo/world_config.hpp"

namespace plumo {

/// Largest speed a body or collider may be given, per velocity component in units per second and
/// for angular velocities in radians per second. No game comes near it, and any mass times it stays
/// far from the float range.
inline constexpr float kMaxSpeed = 1e10f;

/// Largest momentum a force field may give a grid node over its whole duration (force times
/// duration), per axis. The grid pass holds every node to the speed limit, so a larger push moves
/// nothing faster; bounded, the node sums it joins stay far from the float range.
inline constexpr float kMaxImpulse = 1e10f;

/// Smallest density a body may have. Lighter particles carry their stress on a mass so small that
/// the grid sums lose it to rounding, and their nodes underflow to zero.
inline constexpr float kMinDensity = 1e-6f;

/// Largest coordinate of a constraint's fixed point, on either axis: a rope pulls with a force in
/// proportion to its stretch, and one to a farther point overflows.
inline constexpr float kMaxCoordinate = 1e10f;

inline bool IsFinite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

/// Whether `v` is a velocity change or velocity within kMaxSpeed on both axes (NaN is not).
inline bool IsCarriedSpeed(glm::vec2 v) {
  return std::abs(v.x) <= kMaxSpeed && std::abs(v.y) <= kMaxSpeed;
}
inline bool IsCarriedSpeed(float w) { return std::abs(w) <= kMaxSpeed; }

/// Why `k` cannot be given to a new object (a non-finite pose, a speed above kMaxSpeed), or empty.
std::string KinematicsProblem(const Kinematics& k);

/// Why `p` cannot reach a collider's cells (a non-finite or negative friction, a restitution
/// outside [0, 1]), or empty.
std::string CollisionParameterProblem(const CollisionParameter& p);

/// Whether both coordinates of `p` are within kMaxCoordinate (NaN is not).
inline bool IsCarriedCoordinate(glm::vec2 p) {
  return std::abs(p.x) <= kMaxCoordinate && std::abs(p.y) <= kMaxCoordinate;
}

/// Why the local points of a custom or mesh body cannot be placed (one is not finite or beyond
/// kMaxCoordinate), or empty.
std::string PointsProblem(const std::vector<glm::vec2>& points);

/// Prints "Warning: <what> is not finite or above 1e10 per second; <outcome>." and returns false
/// for a speed beyond kMaxSpeed.
bool AcceptSpeed(glm::vec2 velocity, const char* what, const char* outcome);
bool AcceptSpeed(float angular_velocity, const char* what, const char* outcome);

/// Why `m` cannot reach the device of a world with `config` (a non-finite value, a Poisson's ratio
/// outside (-1, 0.5), a density below kMinDensity, a Young's modulus that overflows after its
/// scaling), or empty.
std::string MaterialProblem(const Material& m, const WorldConfig& config);

/// Prints "Warning: <what> is not finite; <outcome>." and returns false for a non-finite value.
bool AcceptFinite(float value, const char* what, const char* outcome);
bool AcceptFinite(glm::vec2 value, const char* what, const char* outcome);

}  // namespace plumo
