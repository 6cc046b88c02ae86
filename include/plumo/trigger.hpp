#pragma once

#include <cstdint>

#include <taichi/cpp/taichi.hpp>

#include "plumo/export.h"
#include "plumo/spatial_body.hpp"

namespace plumo {

class World;
struct Trigger;

/// A non-owning address of a trigger; null means no trigger (a refused creation, a failed lookup).
/// It dangles once the trigger is removed by a step or its world is destroyed.
struct TriggerHandle {
  Trigger* trigger = nullptr;  ///< the trigger, or null

  Trigger* operator->() const { return trigger; }
  explicit operator bool() const { return trigger != nullptr; }
};

/// A sensor region rasterised onto the world's trigger grid; it reports whether particles touch
/// it. Made by `World::CreateTrigger`, owned by its world.
struct PLUMO_API Trigger : SpatialBody {
  bool is_added = false;   ///< the trigger's cells are on the grid
  int32_t id = 0;          ///< given by the world at creation (from 1), never changed
  World* world = nullptr;  ///< the owning world, set at creation
  /// Triangles of a polygon trigger, made on its first rasterisation and reused by every later one
  /// (vertices in the trigger's frame, three indices per triangle).
  ti::NdArray<float> mesh_vertices;
  ti::NdArray<int> mesh_indices;

  Trigger(const Kinematics& kinematics, const Shape& shape);
  Trigger(Trigger&&) noexcept = default;
  Trigger& operator=(Trigger&&) noexcept = default;

  int32_t GetTriggerId() const { return id; }
  World* GetWorld() const { return world; }
  TriggerHandle GetHandle() { return TriggerHandle{this}; }
};

}  // namespace plumo
