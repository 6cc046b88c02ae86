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
#include "device/warning.hpp"

using plumo::capi::PointsFromRecords;
using plumo::capi::ReadCounted;
using plumo::capi::ResolveBody;

namespace {

bool HasRecords(const char* function, const PmMaterial* material, const PmKinematics* kinematics) {
  return plumo::capi::HasBodyRecords(function, material, kinematics, "body");
}

// An enum value from 0 to `last`; another is refused with a warning and the body keeps its own.
template <typename Enum>
bool AcceptsValue(const char* function, const char* what, int32_t value, Enum last) {
  if (value >= 0 && value <= static_cast<int32_t>(last)) return true;
  plumo::PrintWarning(std::string(function) + " was given the " + what + " " +
                      std::to_string(value) + ", not one of 0 to " +
                      std::to_string(static_cast<int32_t>(last)) + "; the body keeps its own.");
  return false;
}

}  // namespace

PmBody pm_create_body(PmWorld world, const PmMaterial* material, const PmKinematics* kinematics,
                      const PmShape* shape, int32_t tag) {
  // A null world is turned away silently, while null records, bad arrays and bad shapes each print
  // a reason.
  if (world == nullptr) return nullptr;
  if (!HasRecords(__func__, material, kinematics)) return nullptr;
  // BuildShape has already printed why when it returns null, so the check below only has to leave.
  const std::unique_ptr<plumo::Shape> built = plumo::capi::BuildShape(__func__, shape, "body");
  if (!built) return nullptr;
  // A body the world refused comes back detached and is issued a null handle, so the host sees
  // NULL for that refusal as well.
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
      !ReadCounted(__func__, "positions", n, positions, points, "body")) {
    return nullptr;
  }
  return plumo::capi::IssueBodyHandle(world->world->CreateCustomBody(
      plumo::MaterialForBodyCreation(*material), plumo::KinematicsFromRecord(*kinematics),
      PointsFromRecords(points), tag));
}

PmBody pm_create_mesh_body(PmWorld world, const PmMaterial* material,
                           const PmKinematics* kinematics, int32_t n_vertices,
                           const PmVec2* vertices, int32_t n_indices, const int32_t* indices,
                           int32_t tag) {
  if (world == nullptr) return nullptr;
  std::vector<PmVec2> points;
  std::vector<int32_t> triangles;
  if (!HasRecords(__func__, material, kinematics) ||
      !ReadCounted(__func__, "vertices", n_vertices, vertices, points, "body") ||
      !ReadCounted(__func__, "indices", n_indices, indices, triangles, "body")) {
    return nullptr;
  }
  return plumo::capi::IssueBodyHandle(world->world->CreateMeshBody(
      plumo::MaterialForBodyCreation(*material), plumo::KinematicsFromRecord(*kinematics),
      PointsFromRecords(points), triangles, tag));
}

void pm_destroy_body(PmBody handle) {
  // The resolved body holds a shared reference until the if statement ends, so the object outlives
  // its own removal from the world. Once it is detached, a second destroy through the same handle
  // only prints the stale-handle warning.
  if (const auto body = ResolveBody(handle, __func__))
    body.world->RemoveBodyById(body->GetBodyId());
}

// The null function name keeps the lookup silent, because asking about a stale handle is the
// purpose of this call.
int32_t pm_body_is_valid(PmBody handle) { return ResolveBody(handle, nullptr) ? 1 : 0; }

int32_t pm_get_body_id(PmBody handle) {
  const auto body = ResolveBody(handle, __func__);
  // -1 answers both a null handle, silently, and a stale one, after a warning.
  return body ? body->GetBodyId() : -1;
}

void pm_set_mesh_body_force_scale(PmWorld world, float scale) {
  const plumo::CallerNames names{{"SetLagrangianForceScale", __func__}};
  if (world != nullptr) world->world->SetLagrangianForceScale(scale);
}

// Changes reach a body that a step has added; a body created since the last step ignores them.
void pm_set_body_material(PmBody handle, const PmMaterial* material) {
  const auto body = ResolveBody(handle, __func__);
  // The handle is resolved before the record is looked at, so a stale handle is reported even when
  // material is NULL. A NULL material with a live handle is ignored without a warning.
  if (body && material != nullptr) {
    body.world->SetBodyMaterialById(body->GetBodyId(),
                                    plumo::MaterialForSetBodyMaterial(*material));
  }
}

void pm_set_body_material_type(PmBody handle, int32_t type) {
  const auto body = ResolveBody(handle, __func__);
  if (body && AcceptsValue(__func__, "material type", type, plumo::MaterialType::Sand)) {
    body.world->SetBodyMaterialTypeById(body->GetBodyId(), static_cast<plumo::MaterialType>(type));
  }
}

void pm_set_body_mobility(PmBody handle, int32_t mobility) {
  const auto body = ResolveBody(handle, __func__);
  if (body && AcceptsValue(__func__, "mobility", mobility, plumo::Mobility::Kinematic)) {
    body.world->SetBodyMobilityById(body->GetBodyId(), static_cast<plumo::Mobility>(mobility));
  }
}

void pm_set_body_linear_velocity(PmBody handle, const PmVec2* velocity) {
  const auto body = ResolveBody(handle, __func__);
  if (body && velocity != nullptr) body->SetLinearVelocity(plumo::Vec2FromRecord(*velocity));
}

void pm_set_body_angular_velocity(PmBody handle, float angular_velocity) {
  const auto body = ResolveBody(handle, __func__);
  if (body) body->SetAngularVelocity(angular_velocity);
}

void pm_set_body_tag(PmBody handle, int32_t tag) {
  const auto body = ResolveBody(handle, __func__);
  // The cast keeps the tag's bits, modulo 2^32: a tag of -1 reaches the world as 4294967295.
  if (body) body.world->SetBodyTagById(body->GetBodyId(), static_cast<unsigned int>(tag));
}

void pm_apply_linear_impulse(PmBody handle, const PmVec2* impulse) {
  const auto body = ResolveBody(handle, __func__);
  const plumo::CallerNames names{{"ApplyLinearImpulseById", __func__}};
  if (body && impulse != nullptr) {
    body.world->ApplyLinearImpulseById(body->GetBodyId(), plumo::Vec2FromRecord(*impulse));
  }
}

void pm_apply_angular_impulse(PmBody handle, float impulse) {
  const auto body = ResolveBody(handle, __func__);
  const plumo::CallerNames names{{"ApplyAngularImpulseById", __func__}};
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
  const plumo::CallerNames names{{"SetRigidBodyVelocityById", __func__}};
  if (body && linear_velocity != nullptr) {
    body.world->SetRigidBodyVelocityById(body->GetBodyId(), plumo::Vec2FromRecord(*linear_velocity),
                                         angular_velocity);
  }
}

void pm_add_force_field(PmWorld world, const PmVec2* force, float duration, const PmVec2* center,
                        float radius) {
  if (world == nullptr || force == nullptr || center == nullptr) return;
  const plumo::CallerNames names{{"AddForceField", __func__}};
  world->world->AddForceField(plumo::Vec2FromRecord(*force), duration,
                              plumo::Vec2FromRecord(*center), radius);
}

// A force field of strength `impulse` for a duration of 1: over the next step each node within
// radius of center receives the momentum impulse.
void pm_apply_impulse_in_circular_area(PmWorld world, const PmVec2* impulse, const PmVec2* center,
                                       float radius) {
  if (world == nullptr || impulse == nullptr || center == nullptr) return;
  const plumo::CallerNames names{{"AddForceField", __func__}};
  world->world->AddForceField(plumo::Vec2FromRecord(*impulse), 1.0f, plumo::Vec2FromRecord(*center),
                              radius);
}
