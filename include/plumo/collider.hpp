#pragma once

#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include <taichi/cpp/taichi.hpp>

#include "plumo/collision_parameter.hpp"
#include "plumo/export.h"
#include "plumo/spatial_body.hpp"

namespace plumo {

class World;
class WorldLink;
struct Collider;

/// The address of a collider; null means no collider. A handle the world hands out shares the
/// collider with the world, so it never dangles: once a step removes the collider, or its world is
/// destroyed, the handle still names the collider, now detached (`GetWorld()` is null) and reaching
/// no grid.
struct ColliderHandle {
  Collider* collider = nullptr;     ///< the collider, or null
  std::shared_ptr<Collider> owner;  ///< keeps `collider` alive; empty for a collider no world made

  Collider* operator->() const { return collider; }
  explicit operator bool() const { return collider != nullptr; }
};

/// An obstacle rasterised onto the world's collider grid. Made by `World::CreateCollider` (or
/// `CreateNoSemanticsCollider`), shared by its world and its handles. Pose changes reach the grid
/// at the next frame; once the collider is removed or its world destroyed they reach nothing.
struct PLUMO_API Collider : SpatialBody, std::enable_shared_from_this<Collider> {
  bool is_added = false;                        ///< the collider's cells are on the grid
  int32_t id = 0;                               ///< given by the world at creation, never changed
  CollisionParameter collision_parameter;       ///< contact behaviour of its cells
  std::shared_ptr<const WorldLink> world_link;  ///< leads to the owning world; empty once detached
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
  /// A velocity that is not finite or above 1e10 per second on an axis is refused with a warning.
  void MoveUseVelocity(glm::vec2 velocity);
  /// Sets the angular velocity, in radians per second; refused as above.
  void SetAngularVelocity(float angular_velocity);
  CollisionParameter GetCollisionParameter() const { return collision_parameter; }
  int32_t GetColliderId() const { return id; }
  /// The world the collider is in now; null once it was removed or its world destroyed.
  World* GetWorld() const;
  ColliderHandle GetHandle() { return ColliderHandle{this, weak_from_this().lock()}; }
};

}  // namespace plumo
