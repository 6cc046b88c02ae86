/*
 * Turns unusable input into text. The two Problem functions print nothing and return a phrase
 * beginning with "its", or an empty string when the input passes; the AcceptFinite overloads print
 * their own warning through Accept and return whether the value was finite.
 */
#include "world/input_checks.hpp"

#include "world/warning.hpp"

namespace plumo {

std::string KinematicsProblem(const Kinematics& k) {
  if (!IsFinite(k.center) || !std::isfinite(k.rotation))
    return "its position or rotation is not finite";
  if (!IsCarriedSpeed(k.linear_velocity) || !IsCarriedSpeed(k.angular_velocity)) {
    return "its velocity is not finite or above 1e10 per second";
  }
  return {};
}

std::string MaterialProblem(const Material& m, const WorldConfig& config) {
  if (!std::isfinite(m.density) || !std::isfinite(m.youngs_modulus) ||
      !std::isfinite(m.poisson_ratio)) {
    return "its density, Young's modulus or Poisson's ratio is not finite";
  }
  // The Lame parameters divide by 1 + nu and 1 - 2 nu: both must stay positive.
  if (!(m.poisson_ratio > -1.0f && m.poisson_ratio < 0.5f)) {
    return "its Poisson's ratio is not strictly between -1 and 0.5";
  }
  // A finite modulus can still fail here: with the factor the message gives, 1e33 becomes 1e39,
  // above the largest float of about 3.4e38.
  if (!std::isfinite(config.DeviceYoungsModulus(m.youngs_modulus))) {
    return "its Young's modulus overflows once scaled by 1e6";
  }
  return {};
}

namespace {

bool Accept(bool finite, const char* what, const char* outcome) {
  if (!finite) PrintWarning(std::string(what) + " is not finite; " + outcome + ".");
  return finite;
}

}  // namespace

bool AcceptFinite(float value, const char* what, const char* outcome) {
  return Accept(std::isfinite(value), what, outcome);
}

bool AcceptFinite(glm::vec2 value, const char* what, const char* outcome) {
  return Accept(IsFinite(value), what, outcome);
}

}  // namespace plumo
