/*
 * Validates poses, speeds, materials, points and collision values before use. The functions that
 * return a string hand back the first reason found, worded to follow a subject such as "its", or
 * an empty string if the value is acceptable. The Accept functions test a single value instead,
 * print the warning themselves and return the verdict so that the caller can branch on it.
 */
#include "device/input_checks.hpp"

#include "device/warning.hpp"

namespace plumo {

std::string KinematicsProblem(const Kinematics& k) {
  if (!IsFinite(k.center) || !std::isfinite(k.rotation))
    return "its position or rotation is not finite";
  // The pose only has to be finite, whereas speeds are also bounded: 1e10 itself passes. A NaN
  // fails the `<=` inside IsCarriedSpeed, so it needs no test of its own.
  if (!IsCarriedSpeed(k.linear_velocity) || !IsCarriedSpeed(k.angular_velocity)) {
    return "its velocity is not finite or above 1e10 per second";
  }
  return {};
}

std::string MaterialProblem(const Material& m, const WorldConfig& config) {
  // Finiteness comes first because an infinite density would pass the minimum below, and a NaN
  // would be reported as too small.
  if (!std::isfinite(m.density) || !std::isfinite(m.youngs_modulus) ||
      !std::isfinite(m.poisson_ratio)) {
    return "its density, Young's modulus or Poisson's ratio is not finite";
  }
  if (!(m.density >= kMinDensity)) return "its density is below the minimum of 1e-6";
  // The Lame parameters divide by 1 + nu and 1 - 2 nu: both must stay positive.
  if (!(m.poisson_ratio > -1.0f && m.poisson_ratio < 0.5f)) {
    return "its Poisson's ratio is not strictly between -1 and 0.5";
  }
  // A finite modulus can still leave the float range once scaled, so the scaled value is tested,
  // not the input.
  if (!std::isfinite(config.DeviceYoungsModulus(m.youngs_modulus))) {
    return "its Young's modulus overflows once scaled by 1e6";
  }
  return {};
}

std::string PointsProblem(const std::vector<glm::vec2>& points) {
  for (const glm::vec2& p : points) {
    // The first bad point ends the search; an empty list passes.
    if (!IsCarriedCoordinate(p)) return "a point of it is not finite or beyond 1e10";
  }
  return {};
}

std::string CollisionParameterProblem(const CollisionParameter& p) {
  if (!std::isfinite(p.friction_coeff) || !std::isfinite(p.restitution_coeff)) {
    return "its friction or restitution is not finite";
  }
  // A negative friction speeds sliding up and a restitution outside [0, 1] feeds every bounce:
  // both grow without end, substep after substep.
  if (p.friction_coeff < 0.0f) return "its friction is negative";
  if (!(p.restitution_coeff >= 0.0f && p.restitution_coeff <= 1.0f)) {
    return "its restitution is not between 0 and 1";
  }
  return {};
}

namespace {

// Hands the verdict back unchanged, so a caller can test and warn in one expression.
bool Accept(bool finite, const char* what, const char* outcome) {
  if (!finite) PrintWarning(std::string(what) + " is not finite; " + outcome + ".");
  return finite;
}

bool AcceptCarried(bool carried, const char* what, const char* outcome) {
  if (!carried) {
    PrintWarning(std::string(what) + " is not finite or above 1e10 per second; " + outcome + ".");
  }
  return carried;
}

}  // namespace

bool AcceptSpeed(glm::vec2 velocity, const char* what, const char* outcome) {
  return AcceptCarried(IsCarriedSpeed(velocity), what, outcome);
}

bool AcceptSpeed(float angular_velocity, const char* what, const char* outcome) {
  return AcceptCarried(IsCarriedSpeed(angular_velocity), what, outcome);
}

bool AcceptFinite(float value, const char* what, const char* outcome) {
  return Accept(std::isfinite(value), what, outcome);
}

bool AcceptFinite(glm::vec2 value, const char* what, const char* outcome) {
  return Accept(IsFinite(value), what, outcome);
}

}  // namespace plumo
