/*
 * Estimates whether a body can carry its own weight and prints a warning when it cannot. The
 * measurement takes the body's extent along gravity and sets the stiffness its particles really
 * have against density times gravity times that extent. It reads the body's device row, so that
 * row must be filled in before the check runs. The world remembers each row and height it has
 * warned about, so a stream of identical bodies gives one message.
 */
#include "bodies/body_sag.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bodies/shape_measures.hpp"
#include "device/warning.hpp"
#include "world/world_impl.hpp"

namespace plumo {

namespace {

// The body's points in its own frame: its given points, or the corners of the box that holds its
// shape (the height of a turned round shape is then overstated a little).
std::vector<glm::dvec2> OutlinePoints(const Body& body) {
  std::vector<glm::dvec2> points;
  if (body.is_custom) {
    for (const glm::vec2& p : body.custom_positions) points.emplace_back(p);
  } else if (body.shape) {
    const glm::dvec2 r = ShapeReach(*body.shape);
    points = {{-r.x, -r.y}, {r.x, -r.y}, {r.x, r.y}, {-r.x, r.y}};
  }
  return points;
}

// Turns each outline point by the body's rotation and projects it on the unit vector `down`; the
// spread of the projections is the height. A box with half sides (1, 0.5) turned by 90 degrees
// under gravity (0, -1) projects to -1 and 1, so its height is 2.
double HeightAlong(const Body& body, glm::dvec2 down) {
  const double c = std::cos(body.kinematics.rotation), s = std::sin(body.kinematics.rotation);
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const glm::dvec2& p : OutlinePoints(body)) {
    const double along = glm::dot(glm::dvec2(c * p.x - s * p.y, s * p.x + c * p.y), down);
    low = std::min(low, along);
    high = std::max(high, along);
  }
  // Without points, low is still +infinity and high -infinity, so the height is 0 rather than
  // -infinity.
  return high > low ? high - low : 0.0;
}

bool KeepsItsShape(const BodyDeviceRow& row) {
  if (row.is_mesh != 0) return true;  // the triangles hold it whatever its type
  return row.material == static_cast<int32_t>(MaterialType::Elastic) ||
         row.material == static_cast<int32_t>(MaterialType::Snow);
}

}  // namespace

BodySag MeasureBodySag(const Body& body, const WorldConfig& config) {
  const BodyDeviceRow& row = body.device_row;
  const glm::dvec2 g(config.gravity);
  const double gravity = glm::length(g);
  BodySag sag;
  // The negated comparisons also turn away NaN, and they keep the divisions by gravity and p_vol
  // below from dividing by zero.
  if (body.kinematics.mobility == Mobility::Static || !KeepsItsShape(row) || !(gravity > 0.0) ||
      !std::isfinite(gravity) || !(row.p_vol > 0.0f)) {
    return sag;
  }
  sag.effective_E = row.E * (row.is_mesh != 0 ? std::fabs(config.lagrangian_force_scale) : 1.0);
  sag.height = HeightAlong(body, g / gravity);
  // This gives back the density only because static bodies, whose particle mass is a fixed
  // constant, have already returned. Density 1000, gravity 10 and height 0.2 need 2000 Pa.
  const double density = static_cast<double>(row.p_mass) / row.p_vol;
  sag.holding_E = density * gravity * sag.height;
  return sag;
}

void WorldImpl::WarnIfTooSoft(const Body& body) {
  const BodySag sag = MeasureBodySag(body, config);
  if (!sag.too_soft()) return;
  const BodyDeviceRow& row = body.device_row;
  // Heights are stored as float, so the new one is narrowed before the exact comparison; a double
  // would rarely match.
  const auto same = [&](const std::pair<BodyDeviceRow, float>& warned) {
    const BodyDeviceRow& w = warned.first;
    return warned.second == static_cast<float>(sag.height) && w.material == row.material &&
           w.E == row.E && w.nu == row.nu && w.p_mass == row.p_mass && w.p_vol == row.p_vol &&
           w.is_mesh == row.is_mesh;
  };
  if (std::any_of(soft_warned.begin(), soft_warned.end(), same)) return;
  soft_warned.emplace_back(row, static_cast<float>(sag.height));
  // Where the world's E scaling is to blame, say so.
  const double particle_factor = config.DeviceYoungsModulus(1.0f);
  const std::string scaling =
      config.youngs_modulus_in_pascals
          ? std::string()
          : " (this world multiplies a particle body's E by " +
                std::string(config.scale_E_by_1e6 != 0 ? "1e6" : "1") + " and a mesh body's by " +
                ShortNumber(particle_factor * config.lagrangian_force_scale) +
                "; WorldConfig.youngs_modulus_in_pascals makes E pascals for both)";
  PrintWarning("body " + std::to_string(body.GetBodyId()) +
               " is too soft to hold its shape under gravity: its effective Young's modulus is " +
               ShortNumber(sag.effective_E) + " Pa, and a body " + ShortNumber(sag.height) +
               " high of its density needs " + ShortNumber(sag.holding_E) + " Pa or more" +
               scaling + ".");
}

}  // namespace plumo
