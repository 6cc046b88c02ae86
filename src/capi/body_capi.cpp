// C functions for bodies: creation from the C records, removal, changes and pushes, each a thin
// translation onto the world's body operations through a checked handle.
#include <optional>
#include <string>
#include <vector>

#include "capi/creation_checks.hpp"
#include "capi/handle_registry.hpp"
#include "capi/value_records.hpp"
#include "capi/world_handle.hpp"
#include "plumo/plumo.h"

using plumo::capi::ResolveBody;

namespace {

void Refuse(const char* function, const std::string& reason) {
  plumo::capi::WarnNothingCreated(function, reason, "body");
}

bool HasRecords(const char* function, const PmMaterial* material, const PmKinematics* kinematics) {
  if (material != nullptr && kinematics != nullptr) return true;
  Refuse(function, "the material and kinematics records must not be NULL");
  return false;
}

// A counted array the caller owns: a negative count, or a positive one without an array, cannot be
// read and refuses the call.
template <typename T>
bool ReadCounted(const char* function, const char* what, int32_t n, const T* items,
                 std::vector<T>& out) {
  if (n < 0 || (n > 0 && items == nullptr)) {
    Refuse(function, std::string(what) + " must be a count of 0 or more and an array of that many");
    return false;
  }
  out.assign(items, items + n);
  return true;
}

std::vector<glm::vec2> ToPoints(const std::vector<PmVec2>& records) {
  std::vector<glm::vec2> points;
  points.reserve(records.size());
  for (const PmVec2& v : records) points.push_back(plumo::Vec2FromRecord(v));
  return points;
}

}  // namespace

PmBody pm_create_body(PmWorld world, const PmMaterial* material, const PmKinematics* kinematics,
                      const PmShape* shape, int32_t tag) {
  if (world == nullptr) return nullptr;
  if (!HasRecords(__func__, material, kinematics)) return nullptr;
  const std::unique_ptr<plumo::Shape> built = plumo::capi::BuildShape(__func__, shape, "body");
  if (!built) return nullptr;
  return plumo::capi::IssueBodyHandle(
      world->world->CreateBody(plumo::MaterialForBodyCreation(*material),
                               plumo::KinematicsFromRecord(*kinematics), *built, tag));
}

PmBody pm_create_custom_body(PmWorld world, const PmMaterial* material,
                             const PmKinematics* kinematics, int32_t n, const PmVec2* positions,
                             int32_t tag) {
  if (world == nullptr) return nullptr;
  std::vector<PmVec2> points;
  if (!HasRecords(__func__, material, kinematics) ||
      !ReadCounted(__func__, "positions", n, positions, points)) {
    return nullptr;
  }
  return plumo::capi::IssueBodyHandle(world->world->CreateCustomBody(
      plumo::MaterialForBodyCreation(*material), plumo::KinematicsFromRecord(*kinematics),
      ToPoints(points), tag));
}

PmBody pm_create_mesh_body(PmWorld world, const PmMaterial* material,
                           const PmKinematics* kinematics, int32_t n_vertices,
                           const PmVec2* vertices, int32_t n_indices, const int32_t* indices,
                           int32_t tag) {
  if (world == nullptr) return nullptr;
  std::vector<PmVec2> points;
  std::vector<int32_t> triangles;
  if (!HasRecords(__func__, material, kinematics) ||
      !ReadCounted(__func__, "vertices", n_vertices, vertices, points) ||
      !ReadCounted(__func__, "indices", n_indices, indices, triangles)) {
    return nullptr;
  }
  return plumo::capi::IssueBodyHandle(world->world->CreateMeshBody(
      plumo::MaterialForBodyCreation(*material), plumo::KinematicsFromRecord(*kinematics),
      ToPoints(points), triangles, tag));
}

void pm_destroy_body(PmBody handle) {
  if (const auto body = ResolveBody(handle, __func__))
    body.world->RemoveBodyById(body->GetBodyId());
}

int32_t pm_body_is_valid(PmBody handle) { return ResolveBody(handle, nullptr) ? 1 : 0; }

int32_t pm_get_body_id(PmBody handle) {
  const auto body = ResolveBody(handle, __func__);
  return body ? body->GetBodyId() : -1;
}

void pm_set_mesh_body_force_scale(PmWorld world, float scale) {
  if (world != nullptr) world->world->SetLagrangianForceScale(scale);
}

// Changes reach a body that a step has added; a body created since the last step ignores them.
void pm_set_body_material(PmBody handle, const PmMaterial* material) {
  const auto body = ResolveBody(handle, __func__);
  if (body && material != nullptr) {
    body.world->SetBodyMaterialById(body->GetBodyId(),
                                    plumo::MaterialForSetBodyMaterial(*material));
  }
}

void pm_set_body_tag(PmBody handle, int32_t tag) {
  const auto body = ResolveBody(handle, __func__);
  if (body) body.world->SetBodyTagById(body->GetBodyId(), static_cast<unsigned int>(tag));
}

void pm_apply_linear_impulse(PmBody handle, const PmVec2* impulse) {
  const auto body = ResolveBody(handle, __func__);
  if (body && impulse != nullptr) {
    body.world->ApplyLinearImpulseById(body->GetBodyId(), plumo::Vec2FromRecord(*impulse));
  }
}

void pm_apply_angular_impulse(PmBody handle, float impulse) {
  const auto body = ResolveBody(handle, __func__);
  if (body) body.world->ApplyAngularImpulseById(body->GetBodyId(), impulse);
}

int32_t pm_get_rigid_body_kinematics(PmBody handle, PmKinematics* kinematics) {
  const auto body = ResolveBody(handle, __func__);
  if (!body || kinematics == nullptr) return 0;
  const std::optional<plumo::Kinematics> k =
      body.world->GetRigidBodyKinematicsById(body->GetBodyId());
  if (!k) return 0;
  *kinematics = PmKinematics{plumo::Vec2ToRecord(k->center), k->rotation,
                             plumo::Vec2ToRecord(k->linear_velocity), k->angular_velocity,
                             static_cast<int32_t>(k->mobility)};
  return 1;
}

void pm_set_rigid_body_velocity(PmBody handle, const PmVec2* linear_velocity,
                                float angular_velocity) {
  const auto body = ResolveBody(handle, __func__);
  if (body && linear_velocity != nullptr) {
    body.world->SetRigidBodyVelocityById(body->GetBodyId(), plumo::Vec2FromRecord(*linear_velocity),
                                         angular_velocity);
  }
}

// A force field of strength `impulse` for a duration of 1: over the next step each node within
// radius of center receives the momentum impulse.
void pm_apply_impulse_in_circular_area(PmWorld world, const PmVec2* impulse, const PmVec2* center,
                                       float radius) {
  if (world == nullptr || impulse == nullptr || center == nullptr) return;
  world->world->AddForceField(plumo::Vec2FromRecord(*impulse), 1.0f, plumo::Vec2FromRecord(*center),
                              radius);
}
