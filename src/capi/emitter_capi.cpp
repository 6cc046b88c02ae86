// C functions for body emitters: a checked handle over the world's emitter and the records of the
// body it emits.
#include <vector>

#include "capi/creation_checks.hpp"
#include "capi/handle_registry.hpp"
#include "capi/value_records.hpp"
#include "capi/world_handle.hpp"
#include "plumo/plumo.h"

using plumo::capi::ResolveBodyEmitter;

// A null world gives NULL silently. The handle is issued from the result's owner, and an emitter
// that is in no world gets NULL instead of a handle.
PmBodyEmitter pm_create_body_emitter(PmWorld world) {
  if (world == nullptr) return nullptr;
  return plumo::capi::IssueBodyEmitterHandle(world->world->CreateBodyEmitter().owner);
}

int32_t pm_body_emitter_is_valid(PmBodyEmitter handle) {
  // The null function name keeps the resolver silent, so asking about a stale handle is not
  // reported as a mistake.
  return ResolveBodyEmitter(handle, nullptr) ? 1 : 0;
}

void pm_set_body_emitter_body(PmBodyEmitter handle, const PmMaterial* material,
                              const PmKinematics* kinematics, const PmShape* shape, int32_t tag) {
  const auto emitter = ResolveBodyEmitter(handle, __func__);
  // The handle is tested first, so a stale one prints only its own warning, and both records must
  // have passed before they are dereferenced below.
  if (!emitter || !plumo::capi::HasBodyRecords(__func__, material, kinematics, "emitter body")) {
    return;
  }
  const auto built = plumo::capi::BuildShape(__func__, shape, "emitter body");
  // BuildShape has already said why there is no shape; the emitter keeps the body it had.
  if (!built) return;
  emitter->SetBodyParameter(plumo::MaterialForBodyCreation(*material),
                            plumo::KinematicsFromRecord(*kinematics), *built, tag);
}

void pm_set_body_emitter_mesh_body(PmBodyEmitter handle, const PmMaterial* material,
                                   const PmKinematics* kinematics, int32_t n_vertices,
                                   const PmVec2* vertices, int32_t n_indices,
                                   const int32_t* indices, int32_t tag) {
  const auto emitter = ResolveBodyEmitter(handle, __func__);
  std::vector<PmVec2> points;
  std::vector<int32_t> triangles;
  // The tests stop at the first failure, so at most one warning is printed and the emitter is left
  // unchanged. ReadCounted copies the caller's arrays into the local vectors. A count of 0 passes
  // even with a null array: n_vertices 0 gives an empty point list, while -1, or 3 with a null
  // array, is refused.
  if (!emitter || !plumo::capi::HasBodyRecords(__func__, material, kinematics, "emitter body") ||
      !plumo::capi::ReadCounted(__func__, "vertices", n_vertices, vertices, points,
                                "emitter body") ||
      !plumo::capi::ReadCounted(__func__, "indices", n_indices, indices, triangles,
                                "emitter body")) {
    return;
  }
  emitter->SetMeshBodyParameter(plumo::MaterialForBodyCreation(*material),
                                plumo::KinematicsFromRecord(*kinematics),
                                plumo::capi::PointsFromRecords(points), triangles, tag);
}

void pm_set_body_emitter_frames(PmBodyEmitter handle, int32_t first_frame, int32_t end_frame) {
  // One resolve serves both setters, so a stale handle warns once and changes neither frame.
  if (const auto emitter = ResolveBodyEmitter(handle, __func__)) {
    emitter->SetFrameOfBeginEmitting(first_frame);
    emitter->SetFrameOfEndEmitting(end_frame);
  }
}

void pm_set_body_emitter_frequency(PmBodyEmitter handle, int32_t frames) {
  if (const auto emitter = ResolveBodyEmitter(handle, __func__)) emitter->SetFrequency(frames);
}

void pm_set_body_emitter_lifetime(PmBodyEmitter handle, int32_t steps) {
  if (const auto emitter = ResolveBodyEmitter(handle, __func__)) emitter->SetLifetime(steps);
}

void pm_emit_body(PmBodyEmitter handle) {
  if (const auto emitter = ResolveBodyEmitter(handle, __func__)) {
    // Emitting goes through the world that the handle resolved to. The raw pointer stays good for
    // the call because the resolved value shares ownership of the emitter.
    emitter.world->EmitBodyEmitter(emitter.object.get());
  }
}
