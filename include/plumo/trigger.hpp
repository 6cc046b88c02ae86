#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <taichi/cpp/taichi.hpp>

#include "plumo/export.h"
#include "plumo/spatial_body.hpp"

namespace plumo {

class World;
class WorldLink;
struct Trigger;

/// The address of a trigger; null means no trigger (a refused creation, a failed lookup). A handle
/// the world hands out shares the trigger with the world, so it never dangles: once a step removes
/// the trigger, or its world is destroyed, it names the detached trigger (`GetWorld()` is null).
struct TriggerHandle {
  Trigger* trigger = nullptr;      ///< the trigger, or null
  std::shared_ptr<Trigger> owner;  ///< keeps `trigger` alive; empty for a trigger no world made

  Trigger* operator->() const { return trigger; }
  explicit operator bool() const { return trigger != nullptr; }
};

/// A sensor region rasterised onto the world's trigger grid; it reports the particles inside it.
/// Made by `World::CreateTrigger`, shared by its world and its handles.
struct PLUMO_API Trigger : SpatialBody, std::enable_shared_from_this<Trigger> {
  bool is_added = false;  ///< the trigger's cells are on the grid
  int32_t id = 0;         ///< given by the world at creation (from 1), never changed
  std::shared_ptr<const WorldLink> world_link;  ///< leads to the owning world; empty once detached
  /// Triangles of a polygon trigger, made on its first rasterisation and reused by every later one
  /// (vertices in the trigger's frame, three indices per triangle).
  ti::NdArray<float> mesh_vertices;
  ti::NdArray<int> mesh_indices;
  /// Whether particles were inside at the end of the last step with world query on: -1 at no such
  /// step yet, 0 none then, 1 some then.
  int32_t contact = -1;
  /// Slots of the particles inside at the end of that step, ascending.
  std::vector<int> particles_inside;

  Trigger(const Kinematics& kinematics, const Shape& shape);
  Trigger(Trigger&&) noexcept = default;
  Trigger& operator=(Trigger&&) noexcept = default;

  int32_t GetTriggerId() const { return id; }
  /// The world the trigger is in now; null once it was removed or its world destroyed.
  World* GetWorld() const;
  TriggerHandle GetHandle() { return TriggerHandle{this, weak_from_this().lock()}; }
};

}  // namespace plumo
