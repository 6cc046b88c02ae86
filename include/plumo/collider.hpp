#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include <taichi/cpp/taichi.hpp>

#include "plumo/collision_parameter.hpp"
#include "plumo/export.h"
#include "plumo/spatial_body.hpp"

namespace plumo {

class World;
struct Collider;

/// A non-owning address of a collider; null means no collider. It dangles once the collider is
/// removed by a step or its world is destroyed, and nothing detects that.
struct ColliderHandle {
  Collider* collider = nullptr;  ///< the collider, or null

  Collider* operator->() const { return collider; }
  explicit operator bool() const { return collider != nullptr; }
};

/// An obstacle rasterised onto the world's collider grid. Made by `World::CreateCollider` (or
/// `CreateNoSemanticsCollider`), owned by its world. Pose changes reach the grid at the next frame.
struct PLUMO_API Collider : SpatialBody {
  bool is_added = false;                    ///< the collider's cells are on the grid
  int32_t id = 0;                           ///< given by the world at creation, never changed
  CollisionParameter collision_parameter;   ///< contact behaviour of its cells
  World* world = nullptr;                   ///< the owning world, set at creation
  /// Triangles of a polygon collider, made on its first rasterisation and reused by every later
  /// one (vertices in the collider's frame, three indices per triangle).
  ti::NdArray<float> mesh_vertices;
  ti::NdArray<int> mesh_indices;

  Collider(const Kinematics& kinematics, const Shape& shape, const CollisionParameter& parameter);
  Collider(Collider&&) noexcept = default;
  Collider& operator=(Collider&&) noexcept = default;

  /// Shifts the centre by `delta` now. For an added, moving collider the next frame then takes its
  /// cells off at the shifted pose, where they never were: prefer `SetPosition` to relocate it.
  void Move(glm::vec2 delta);
  /// Sets the linear velocity; a collider that is not `Static` moves by it from the next frame on.
  void MoveUseVelocity(glm::vec2 velocity);
  CollisionParameter GetCollisionParameter() const { return collision_parameter; }
  int32_t GetColliderId() const { return id; }
  World* GetWorld() const { return world; }
  ColliderHandle GetHandle() { return ColliderHandle{this}; }
};

}  // namespace plumo
