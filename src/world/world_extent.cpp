// The simulated domain: its boundary, its offset over a larger world, and offset removal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "plumo/collider.hpp"
#include "world/world_impl.hpp"
#include "device/input_checks.hpp"
#include "device/kernel_call.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

// The grid, cell size and extent a new boundary of `size` gives, all in single precision: the
// default grid's cell count along the longer side, and along the shorter one as many cells as it
// takes to span it (its extent then reaches to the next whole cell).
struct BoundaryGrid {
  float dx;
  float inv_dx;
  glm::ivec2 n_grid;
  float p_vol;
  glm::vec2 extent;
};

// Empty when the boundary gives no usable grid: a corner that is not finite, a side that is not
// positive, a side shorter than half a cell, more fine cells than fit, or a cell size, particle
// volume or extent that overflows or vanishes.
std::optional<BoundaryGrid> GridForBoundary(glm::vec2 low, glm::vec2 high, int32_t super_sampling) {
  const glm::vec2 size = high - low;
  if (!IsFinite(low) || !IsFinite(high) || !IsFinite(size) || !(size.x > 0.0f) ||
      !(size.y > 0.0f)) {
    return std::nullopt;
  }
  BoundaryGrid grid{};
  const float longer_side = std::max(size.x, size.y);
  const glm::ivec2 default_grid = DefaultWorldConfig().n_grid;
  const float cells = static_cast<float>(std::max(default_grid.x, default_grid.y));
  grid.dx = longer_side / cells;
  grid.inv_dx = 1.0f / grid.dx;
  // Both quotients lie between 0 and `cells` + 0.5 here, so their conversion is defined.
  const glm::vec2 rounded(size.x / grid.dx + 0.5f, size.y / grid.dx + 0.5f);
  if (!(grid.dx > 0.0f) || !std::isfinite(grid.inv_dx) || !(rounded.x >= 1.0f) ||
      !(rounded.y >= 1.0f) || !(rounded.x <= cells + 1.0f) || !(rounded.y <= cells + 1.0f)) {
    return std::nullopt;
  }
  // Rounded up (past a float's noise), so that the grid spans the whole boundary asked for.
  const auto spanning = [](float quotient) {
    return std::max(1, static_cast<int>(std::ceil(static_cast<double>(quotient) - 1e-3)));
  };
  grid.n_grid = glm::ivec2(spanning(rounded.x - 0.5f), spanning(rounded.y - 0.5f));
  const double half_dx = 0.5 * static_cast<double>(grid.dx);
  grid.p_vol = static_cast<float>(half_dx * half_dx);
  grid.extent = (low + glm::vec2(grid.n_grid) * grid.dx) - low;
  WorldConfig fits;
  fits.n_grid = grid.n_grid;
  fits.super_sampling = super_sampling;
  if (!fits.FineGridFits() || !(grid.p_vol > 0.0f) || !std::isfinite(grid.p_vol) ||
      !IsFinite(grid.extent) || !(grid.extent.x > 0.0f) || !(grid.extent.y > 0.0f)) {
    return std::nullopt;
  }
  return grid;
}

}  // namespace

void WorldImpl::SetWorldBoundary(glm::vec2 low, glm::vec2 high) {
  const std::optional<BoundaryGrid> grid = GridForBoundary(low, high, config.super_sampling);
  if (!grid) {
    PrintWarning(
        "SetWorldBoundary needs finite corners with high above low on both "
        "axes, giving a grid of at least one cell per axis; the boundary is unchanged.");
    return;
  }
  pending_offset = low;
  offset_pending = true;
  collider_grid_dirty = true;
  config.dx = grid->dx;
  config.inv_dx = grid->inv_dx;
  config.n_grid = grid->n_grid;
  config.p_vol = grid->p_vol;
  config.extent = grid->extent;
  if (initialized || HoldsMemory(grid_m)) ReAllocateGridBuffers();
  initialized = false;
  initialization_failed = false;  // the new grid gets a fresh attempt at the next step
}

void WorldImpl::SetWorldOffset(const glm::vec2& offset) {
  if (!AcceptFinite(offset, "SetWorldOffset's offset", "the offset is unchanged")) return;
  pending_offset = offset;
  offset_pending = true;
  collider_grid_dirty = true;
}

void WorldImpl::UpdateWorldOffset(const glm::vec2& offset) {
  if (!AcceptFinite(offset, "UpdateWorldOffset's offset", "the offset is unchanged")) return;
  // Colliders and triggers keep their world positions: off the grid at the old offset, on at the
  // new one. Only those on the grid are redrawn: counts never go below zero, and a trigger removed
  // before its first frame never reaches the grid.
  for (auto& entry : colliders) {
    if (entry.second->is_added) RemoveColliderByIdInternal(entry.first);
  }
  for (auto& entry : triggers) {
    if (entry.second->is_added) RemoveTriggerByIdInternal(entry.first);
  }
  config.offset = offset;
  for (auto& entry : colliders) {
    if (entry.second->is_added) AddColliderInternal(entry.second.get());
  }
  for (auto& entry : triggers) {
    if (entry.second->is_added) AddTriggerInternal(entry.second.get());
  }
}

void WorldImpl::EliminateWorldOffset(const ti::NdArray<float>& array) {
  KernelCall(kernels.apply_offset, *this)
      .Set(arg::arr, array)
      .Set(arg::offset, config.offset)
      .Launch();
}

void WorldImpl::EliminateWorldOffsetVec4(const ti::NdArray<float>& array) {
  KernelCall(kernels.apply_offset_vec4, *this)
      .Set(arg::arr, array)
      .Set(arg::offset, config.offset)
      .Launch();
}

}  // namespace plumo
