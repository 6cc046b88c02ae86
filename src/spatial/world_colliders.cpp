// Colliders on the grid: creation, rasterisation (add and delete), the per-frame pass, removal,
// the derived distance field and normals, image colliders and the domain walls.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "bodies/shape_arguments.hpp"
#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "plumo/triangulation.hpp"
#include "world/world_impl.hpp"
#include "device/input_checks.hpp"
#include "device/kernel_call.hpp"
#include "world/object_detach.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

// Makes the host object only; drawing is left to the callers. The id is set here because each draw
// passes it to the kernel.
std::shared_ptr<Collider> MakeCollider(const WorldImpl& world, int32_t id,
                                       const Kinematics& kinematics, const Shape& shape,
                                       const CollisionParameter& parameter) {
  auto collider = std::make_shared<Collider>(kinematics, shape, parameter);
  collider->world_link = world.Link();
  collider->id = id;
  return collider;
}

// A pose, velocity or contact value the grid could not carry refuses the collider.
bool AcceptsCollider(const Kinematics& kinematics, const CollisionParameter& parameter) {
  // An empty string means no problem. The contact values are checked only once the kinematics
  // pass, so the warning names the first problem found.
  std::string problem = KinematicsProblem(kinematics);
  if (problem.empty()) problem = CollisionParameterProblem(parameter);
  if (!problem.empty()) PrintWarning("the new collider is refused: " + problem + ".");
  return problem.empty();
}

}  // namespace

// Registers the collider without any launch of its own; UpdateColliders draws it on a later pass.
// A refused collider gets an empty handle and uses up no id.
ColliderHandle WorldImpl::CreateCollider(const Kinematics& kinematics, const Shape& shape,
                                         const CollisionParameter& parameter) {
  if (!AcceptsCollider(kinematics, parameter)) return {};
  const int32_t id = next_collider_id++;
  auto& slot = colliders[id];
  slot = MakeCollider(*this, id, kinematics, shape, parameter);
  return slot->GetHandle();
}

// Keeps the collider in a map of its own, which UpdateColliders and RemoveColliderInternal do not
// search, so those passes neither move nor erase it. Ids come from the counter CreateCollider
// uses, so an id names one collider across both maps.
ColliderHandle WorldImpl::CreateNoSemanticsCollider(const Kinematics& kinematics,
                                                    const Shape& shape,
                                                    const CollisionParameter& parameter) {
  if (!AcceptsCollider(kinematics, parameter)) return {};
  const int32_t id = next_collider_id++;
  auto& slot = no_semantics_colliders[id];
  slot = MakeCollider(*this, id, kinematics, shape, parameter);
  // Drawn now, so the world must hold its grid now.
  if (!initialized) Initialize();
  AddColliderInternal(slot.get());
  return slot->GetHandle();
}

// Only queues the id. The grid and the map change when RemoveColliderInternal runs, and an id
// queued twice is skipped the second time.
void WorldImpl::RemoveColliderById(int id) { collider_ids_to_remove.push_back(id); }

void WorldImpl::AddColliderInternal(Collider* collider) { ManipulateColliderInternal(collider, 0); }

// Draws (is_delete 0) or erases (is_delete 1) with the same kernel and the collider's current
// kinematics. An erase must therefore run while the kinematics still hold the pose that was drawn.
void WorldImpl::ManipulateColliderInternal(Collider* collider, int is_delete) {
  if (collider == nullptr || collider->shape == nullptr || !CanDoDeviceWork()) return;
  const Shape& shape = *collider->shape;
  Kernel* kernel =
      KernelForShape({&kernels.manipulate_box_collider, &kernels.manipulate_circle_collider,
                      &kernels.manipulate_ellipse_collider, &kernels.manipulate_capsule_collider,
                      &kernels.manipulate_mesh_collider},
                     shape);
  if (kernel == nullptr) return;  // an unknown shape draws nothing
  // Without usable triangles nothing is launched, so the grid keeps what it had.
  if (!PrepareTriangles(shape, collider->mesh_vertices, collider->mesh_indices, runtime,
                        config.FineCellCount(), "collider")) {
    return;
  }
  const CollisionParameter& parameter = collider->collision_parameter;
  KernelCall call(*kernel, *this);
  SetShapeArguments(call, shape, 1.0f, collider->mesh_vertices, collider->mesh_indices);
  call.Set(arg::is_delete, is_delete)
      .Set(arg::mobility, static_cast<int32_t>(collider->kinematics.mobility))
      .Set(arg::bc, static_cast<int32_t>(parameter.type))
      .Set(arg::cps, glm::vec2(parameter.friction_coeff, parameter.restitution_coeff))
      .Set(arg::new_collider_id, collider->id)
      .SetMotion(arg::new_collider, collider->kinematics)
      .Launch();
}

// Takes the collider off the grid but leaves it in the map, so that UpdateColliders can erase it,
// move it and draw it again. An id that is not in the map does nothing.
void WorldImpl::RemoveColliderByIdInternal(int id) {
  auto found = colliders.find(id);
  if (found != colliders.end()) ManipulateColliderInternal(found->second.get(), 1);
}

void WorldImpl::RemoveColliderInternal() {
  for (int32_t id : collider_ids_to_remove) {
    auto found = colliders.find(id);
    if (found == colliders.end()) continue;  // unknown, already removed or without semantics
    // A collider removed before its first draw has no cells to erase, so the derived fields need
    // no refresh on its account.
    if (found->second->is_added) {
      collider_grid_dirty = true;
      RemoveColliderByIdInternal(id);
      // The erase launch reads the polygon's triangle arrays, which go with the collider.
      if (HoldsMemory(found->second->mesh_indices)) runtime.wait();
    }
    // Detach needs the object, so it comes before the erase, which ends the map's share in it and
    // makes the iterator invalid.
    Detach(*found->second);
    colliders.erase(found);
  }
  collider_ids_to_remove.clear();
}

// Draws new colliders, carries the moving ones to their new pose, then refreshes the derived
// fields at most once. Three moving colliders already on the grid cost three erases, three draws
// and one refresh.
void WorldImpl::UpdateColliders(float dt) {
  if (!CanDoDeviceWork()) return;
  for (auto& [id, collider] : colliders) {
    if (!collider->is_added) {
      collider->is_added = true;
      ManipulateColliderInternal(collider.get(), 0);
      collider_grid_dirty = true;
    }
    // Static colliders are drawn when added and skipped here. A new moving one is drawn above
    // first, so this erase finds it at the same pose.
    if (collider->kinematics.mobility != Mobility::Static) {
      // Off at the current pose, on at the new one; the launches run in this order.
      RemoveColliderByIdInternal(id);
      collider->Update(dt);
      ManipulateColliderInternal(collider.get(), 0);
      collider_grid_dirty = true;
    }
  }
  // The flag may also come from RemoveColliderInternal, so a removal refreshes the fields here
  // even when nothing moved.
  if (collider_grid_dirty) {
    collider_grid_dirty = false;
    RecomputeColliderFields();
  }
}

void WorldImpl::InitializeColliderFromImage(const std::vector<int>& image, int width, int height,
                                            CollisionParameter parameter) {
  // Both sides are widened before the product: 65536 x 65536 does not fit in 32 bits and could
  // otherwise match the wrong image size.
  const int64_t cells = static_cast<int64_t>(width) * static_cast<int64_t>(height);
  if (width <= 0 || height <= 0 || static_cast<int64_t>(image.size()) != cells) {
    PrintWarning(
        "the collider image must hold width * height entries with a positive "
        "width and height; the image is ignored.");
    return;
  }
  const std::string problem = CollisionParameterProblem(parameter);
  if (!problem.empty()) {
    PrintWarning("the collider image's collision parameter is refused: " + problem +
                 "; the image is ignored.");
    return;
  }
  // The image and its parameter are checked first, so a refused image does not set off the
  // initialisation.
  if (!initialized) Initialize();
  if (!CanDoDeviceWork()) return;
  ti::NdArray<int> gray_img = AllocateArray<int>(
      runtime, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}, {}, true);
  WriteArray(image, gray_img);
  KernelCall(kernels.initialize_collider_from_image, *this)
      .Set(arg::bc, static_cast<int32_t>(parameter.type))
      .Set(arg::cps, glm::vec2(parameter.friction_coeff, parameter.restitution_coeff))
      .Set(arg::gray_img, gray_img)
      .Launch();
  runtime.wait();  // the launch reads the image, which is freed on return
}

// Each wall is a static box centred on a domain edge, so half its thickness lies outside. With dx
// 0.01, h is 0.03: the wall is 0.06 thick and reaches 0.03 into the domain. The walls are ordinary
// colliders, drawn by UpdateColliders.
void WorldImpl::CreateWallColliders() {
  const glm::vec2 o = config.offset;
  const glm::vec2 e = config.extent;
  const float h = 3.0f * config.dx;
  const std::pair<glm::vec2, glm::vec2> walls[] = {
      {{o.x + 0.5f * e.x, o.y + e.y}, {0.5f * e.x, h}},  // top
      {{o.x + 0.5f * e.x, o.y}, {0.5f * e.x, h}},        // bottom
      {{o.x, o.y + 0.5f * e.y}, {h, 0.5f * e.y}},        // left
      {{o.x + e.x, o.y + 0.5f * e.y}, {h, 0.5f * e.y}},  // right
  };
  for (const auto& [center, half_extent] : walls) {
    const Kinematics kinematics(center, 0.0f, glm::vec2(0.0f), 0.0f, Mobility::Static);
    ColliderHandle wall =
        CreateCollider(kinematics, BoxShape(half_extent), config.boundary_collision_parameter);
    // A refused wall gives an empty handle and is left out of the list; the loop still goes on to
    // the others.
    if (wall) wall_collider_ids.push_back(wall->id);
  }
}

// Signed distance and directions on the fine grid, then counts and normals on the coarse grid.
void WorldImpl::RecomputeColliderFields() {
  KernelCall(kernels.calc_fine_collider_sdf, *this).Launch();
  KernelCall(kernels.calc_collider_normal, *this).Launch();
}

}  // namespace plumo
