#include "plumo/world_config.hpp"

#include <algorithm>

#include "world/warning.hpp"

namespace plumo {

namespace {
constexpr int kMinimumGridSize = 16;
constexpr int kRaisedGridSize = 64;
}  // namespace

WorldConfig::WorldConfig() { UpdateDerivedFields(); }

void WorldConfig::UpdateDerivedFields() {
  dx = std::min(extent.x, extent.y) / static_cast<float>(std::max(n_grid.x, n_grid.y));
  inv_dx = 1.0f / dx;
  p_vol = (0.5f * dx) * (0.5f * dx);
}

const WorldConfig& DefaultWorldConfig() {
  static const WorldConfig config;
  return config;
}

bool ApplyGridCheck(WorldConfig& config) {
  if (config.n_grid.x >= kMinimumGridSize && config.n_grid.y >= kMinimumGridSize) return false;
  PrintWarning(
      "Warning: world_n_grid is too small, which may cause instability. Please increase it to at "
      "least 16.");
  // The raised minimum is deliberately larger than the threshold.
  config.n_grid.x = std::max(config.n_grid.x, kRaisedGridSize);
  config.n_grid.y = std::max(config.n_grid.y, kRaisedGridSize);
  return true;
}

}  // namespace plumo
