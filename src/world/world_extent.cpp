// The simulated domain: its boundary, its offset over a larger world, and offset removal.
#include <cmath>

#include "plumo/device_array.hpp"
#include "plumo/collider.hpp"
#include "plumo/world.hpp"
#include "world/kernel_call.hpp"

namespace plumo {

void World::SetWorldBoundary(glm::vec2 low, glm::vec2 high) {
  const glm::vec2 size = high - low;
  pending_offset = low;
  offset_pending = true;
  collider_grid_dirty = true;
  const float longer_side = std::max(size.x, size.y);
  const glm::ivec2 default_grid = DefaultWorldConfig().n_grid;
  const float cells = static_cast<float>(std::max(default_grid.x, default_grid.y));
  config.dx = longer_side / cells;
  config.inv_dx = 1.0f / config.dx;
  config.n_grid = glm::ivec2(static_cast<int>(size.x / config.dx + 0.5f),
                             static_cast<int>(size.y / config.dx + 0.5f));
  const double half_dx = 0.5 * static_cast<double>(config.dx);
  config.p_vol = static_cast<float>(half_dx * half_dx);
  config.extent = (low + glm::vec2(config.n_grid) * config.dx) - low;
  if (initialized || HoldsMemory(grid_m)) ReAllocateGridBuffers();
  initialized = false;
  initialization_failed = false;  // the new grid gets a fresh attempt at the next step
}

void World::SetWorldOffset(const glm::vec2& offset) {
  pending_offset = offset;
  offset_pending = true;
  collider_grid_dirty = true;
}

void World::UpdateWorldOffset(const glm::vec2& offset) {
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

void World::EliminateWorldOffset(const ti::NdArray<float>& array) {
  KernelCall(kernels.apply_offset, *this).Set("arr", array).Set("offset", config.offset).Launch();
}

void World::EliminateWorldOffsetVec4(const ti::NdArray<float>& array) {
  KernelCall(kernels.apply_offset_vec4, *this).Set("arr", array).Set("offset", config.offset)
      .Launch();
}

}  // namespace plumo
