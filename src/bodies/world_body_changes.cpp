// Changes to added bodies: requests recorded on the body (or the world) by id, applied by the
// step before its substeps, and immediate per-particle tag changes.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bodies/body_kernel_values.hpp"
#include "bodies/body_row_tally.hpp"
#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "world/world_impl.hpp"
#include "device/input_checks.hpp"
#include "device/kernel_call.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

bool IsPendingBody(const WorldState& world, int id) {
  for (const std::shared_ptr<Body>& body : world.pending_bodies) {
    if (body && body->id == id && !body->is_initialized) return true;
  }
  return false;
}

// The body an impulse by id goes to. A body created since the last step has no particles to push
// yet: the impulse is dropped, and said so, since the caller means the body it just made.
Body* ImpulseTarget(const WorldState& world, Body* added, int id, const char* operation) {
  if (added == nullptr && IsPendingBody(world, id)) {
    PrintWarning(std::string(operation) + ": body " + std::to_string(id) +
                 " has no particles until the next step adds it; the impulse is dropped.");
  }
  return added;
}

}  // namespace

// The pointer is borrowed from `bodies` and lasts only while an owner keeps the body. A body still
// waiting to be added is not in that map, so it gives null like an unknown id.
Body* WorldImpl::FindAddedBody(int id) {
  const auto it = bodies.find(id);
  return it != bodies.end() && it->second ? it->second.get() : nullptr;
}

// Records the change on the host only; ApplyBodyRequests sends it. A second call before then
// replaces the first, while a refused material leaves an earlier accepted request in place.
void WorldImpl::SetBodyMaterialById(int id, const Material& material) {
  Body* body = FindAddedBody(id);
  if (body == nullptr) return;
  const std::string problem = MaterialProblem(material, config);
  if (!problem.empty()) {
    PrintWarning("the material change of body " + std::to_string(id) + " is refused: " + problem +
                 ".");
    return;
  }
  body->has_pending_material = true;
  body->pending_material = material;
  // The full material now decides the type; an earlier type-only request would undo it.
  phase_changes.erase(id);
  BodyRows(*this).Count(*body, config);
}

// A type-only request lives in one of two places, never both: inside a pending full material if
// there is one, otherwise in `phase_changes`. The later of several requests wins.
void WorldImpl::SetBodyMaterialTypeById(int id, MaterialType type) {
  Body* body = FindAddedBody(id);
  if (body == nullptr) return;
  if (body->has_pending_material) {
    body->pending_material.type = type;  // applied after the phase changes, so it must carry it
    BodyRows(*this).Count(*body, config);
  } else {
    phase_changes[id] = type;
  }
}

// Only the mobility is stored; the material that goes out with it is chosen in ApplyBodyRequests.
void WorldImpl::SetBodyMobilityById(int id, Mobility mobility) {
  Body* body = FindAddedBody(id);
  if (body == nullptr) return;
  body->has_pending_mobility = true;
  body->pending_mobility = mobility;
  BodyRows(*this).Count(*body, config);
}

void WorldImpl::SetBodyTagById(int id, unsigned int tag) {
  Body* body = FindAddedBody(id);
  if (body == nullptr) return;
  body->has_pending_tag = true;
  // The tag is kept as a signed 32-bit value, so one above INT32_MAX turns negative.
  body->pending_tag = static_cast<int32_t>(tag);
}

void WorldImpl::ApplyLinearImpulseById(int id, glm::vec2 j) {
  if (!IsCarriedSpeed(j)) return;
  Body* body = ImpulseTarget(*this, FindAddedBody(id), id, "ApplyLinearImpulseById");
  if (body == nullptr) return;
  body->has_pending_linear_impulse = true;
  // Impulses add up until they are applied: (1, 0) followed by (0, 2) goes out as one launch with
  // (1, 2).
  body->delta_linear_velocity += j;
}

// Same path as the linear impulse, with its own flag and sum, so either kind can be pending
// without the other.
void WorldImpl::ApplyAngularImpulseById(int id, float w) {
  if (!IsCarriedSpeed(w)) return;
  Body* body = ImpulseTarget(*this, FindAddedBody(id), id, "ApplyAngularImpulseById");
  if (body == nullptr) return;
  body->has_pending_angular_impulse = true;
  body->delta_angular_velocity += w;
}

void WorldImpl::ModifyParticleTags(const std::map<int, int>& tags) {
  const int n =
      static_cast<int>(std::min<int64_t>(world_cur_n_particles, new_particle_tag.scalar_count()));
  if (!CanDoDeviceWork() || n <= 0 || !kernels.modify_particles_tag.IsValid()) {
    return;
  }
  if (particle_tag_buffer.size() < static_cast<size_t>(n)) particle_tag_buffer.resize(n);
  std::fill(particle_tag_buffer.begin(), particle_tag_buffer.begin() + n, -1);
  for (const auto& [index, tag] : tags) {
    if (index >= 0 && index < n) particle_tag_buffer[index] = tag;
  }
  // The staging array may still be read by an earlier launch of this kernel.
  WaitForDevice();
  WriteArray(particle_tag_buffer, new_particle_tag);  // rows past n are never read
  KernelCall(kernels.modify_particles_tag, *this).Set(arg::world_cur_n_particles, n).Launch();
}

void WorldImpl::ChangeMaterialType(Body& body, MaterialType type) {
  if (type == body.material.type) return;
  KernelCall(kernels.reset_plastic_state, *this)
      .Set(arg::bid, body.id)
      .Set(arg::new_body_material_id, static_cast<int32_t>(type))
      .Launch();
  // A body that becomes rigid counts its angle from now on.
  if (type == MaterialType::Rigid) StartRigidState(body, 0.0f);
  body.material.type = type;
}

void WorldImpl::ApplyPhaseChanges() {
  for (const auto& [id, type] : phase_changes) {
    Body* body = FindAddedBody(id);  // removed since the request: dropped with its body
    if (body == nullptr) continue;
    KernelCall(kernels.apply_phase_transformation, *this)
        .Set(arg::type, static_cast<int32_t>(type))
        .Set(arg::bid, id)
        .Launch();
    body->device_row.material = static_cast<int32_t>(type);
    ChangeMaterialType(*body, type);
    BodyRows(*this).Count(*body, config);
  }
  phase_changes.clear();
}

void WorldImpl::ApplyBodyRequests() {
  for (auto& [id, body_ptr] : bodies) {
    Body& body = *body_ptr;
    if (body.has_pending_linear_impulse) {
      KernelCall(kernels.apply_linear_impulse, *this)
          .Set(arg::bid, id)
          .Set(arg::linear_impulse, body.delta_linear_velocity)
          .Launch();
      body.has_pending_linear_impulse = false;
      body.delta_linear_velocity = glm::vec2(0.0f, 0.0f);
    }
    if (body.has_pending_angular_impulse) {
      KernelCall(kernels.apply_angular_impulse, *this)
          .Set(arg::bid, id)
          .Set(arg::angular_impulse, body.delta_angular_velocity)
          .Launch();
      body.has_pending_angular_impulse = false;
      body.delta_angular_velocity = 0.0f;
    }
    if (body.has_pending_material || body.has_pending_mobility) {
      const Material m = body.has_pending_material ? body.pending_material : body.material;
      const Mobility mob =
          body.has_pending_mobility ? body.pending_mobility : body.kinematics.mobility;
      KernelCall(kernels.update_body_parameters, *this)
          .Set(arg::bid, id)
          .Set(arg::new_body_mobility, static_cast<int32_t>(mob))
          .Set(arg::new_body_material_id, static_cast<int32_t>(m.type))
          .Set(arg::new_body_p_rho, m.density)
          .Set(arg::new_body_E, config.DeviceYoungsModulus(m.youngs_modulus))
          .Set(arg::new_body_nu, m.poisson_ratio)
          .Launch();
      body.device_row = NextDeviceRow(body, config);
      UploadDeviceRow(kernels.write_body_row, *this, id, body.device_row);
      WarnIfUnstable(body);
      ChangeMaterialType(body, m.type);
      body.material = m;
      body.kinematics.mobility = mob;
      WarnIfTooSoft(body);
      body.has_pending_material = false;
      body.has_pending_mobility = false;
      BodyRows(*this).Count(body, config);  // the same row, now the device's
    }
    if (body.has_pending_tag) {
      KernelCall(kernels.update_body_tag, *this)
          .Set(arg::bid, id)
          .Set(arg::new_body_tag, body.pending_tag)
          .Launch();
      body.has_pending_tag = false;
    }
  }
}

}  // namespace plumo
