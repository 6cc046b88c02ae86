#pragma once

// Argument groups that several kernels take in the same order.
#include <vector>

#include "plumo/kinematics.hpp"
#include "plumo/world_state.hpp"

namespace plumo {

/// A view of the first `rows` rows of an array (never more than it has): kernels given it loop
/// over those rows only, with the same argument list. Used to hand the per-particle passes just
/// the live rows, and to leave a pass out of a launch (no rows).
inline TiNdArray FirstRows(const TiNdArray& array, int32_t rows) {
  TiNdArray view = array;
  const uint32_t wanted = rows > 0 ? static_cast<uint32_t>(rows) : 0u;
  if (view.shape.dim_count > 0 && wanted < view.shape.dims[0]) view.shape.dims[0] = wanted;
  return view;
}

/// A pose and its motion: centre x, y, rotation, linear velocity x, y, angular velocity.
inline std::vector<float> MotionArguments(const Kinematics& k) {
  return {k.center.x, k.center.y, k.rotation, k.linear_velocity.x, k.linear_velocity.y,
          k.angular_velocity};
}

/// The per-body parameter arrays, in the order the body kernels take them.
inline std::vector<TiNdArray> BodyParameterArrays(const WorldState& w) {
  return {w.body_id.ndarray(),     w.body_p_mass.ndarray(),   w.body_p_vol.ndarray(),
          w.body_rho.ndarray(),    w.body_material.ndarray(), w.body_mobility.ndarray(),
          w.body_E.ndarray(),      w.body_nu.ndarray()};
}

/// The trigger arrays the solver passes read and mark: grid_trigger, grid_trigger_state,
/// trigger_list.
inline std::vector<TiNdArray> TriggerGridArrays(const WorldState& w) {
  return {w.grid_trigger.ndarray(), w.grid_trigger_state.ndarray(), w.trigger_list.ndarray()};
}

/// The per-body arrays the transfer passes read, in their order.
inline std::vector<TiNdArray> SolverBodyArrays(const WorldState& w) {
  return {w.body_p_mass.ndarray(), w.body_p_vol.ndarray(), w.body_material.ndarray(),
          w.body_mobility.ndarray(), w.body_E.ndarray(), w.body_nu.ndarray()};
}

}  // namespace plumo
