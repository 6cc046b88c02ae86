// Rigid bodies on the host: when the rigid-motion pass runs, reading a rigid body's pose and
// velocities, and setting its velocity.
#include <string>
#include <vector>

#include "bodies/body_row_tally.hpp"
#include "device/device_array.hpp"
#include "device/input_checks.hpp"
#include "device/kernel_call.hpp"
#include "kernels/argument_names.hpp"
#include "device/warning.hpp"
#include "world/world_impl.hpp"

namespace plumo {

namespace {

constexpr int kStateFloats = 8;  // centre x, y, angle, linear and angular velocity, rest shape

bool IsRigidOnDevice(const Body& body) {
  return body.device_row.material == static_cast<int32_t>(MaterialType::Rigid);
}

}  // namespace

bool WorldImpl::RigidPassRuns() const {
  return body_rows && body_rows->Has(MaterialType::Rigid);
}

bool WorldImpl::GatherRunsAlone() const {
  return constraints.PassesRun(config, kernels) || RigidPassRuns();
}

void WorldImpl::RunPassesAfterGather() {
  // The rigid bodies first: the constraint forces then see the velocities the particles keep.
  if (RigidPassRuns()) kernels.rigid_body_motion.Launch();
  constraints.RunIterations(Context());
}

void WorldImpl::FillRigidBodyArguments() {
  if (!RigidPassRuns()) return;
  KernelCall(kernels.rigid_body_motion, *this).ParticleRows(world_cur_n_particles).Fill();
}

void WorldImpl::StartRigidState(const Body& body, float rotation) {
  Kinematics start = body.kinematics;
  start.rotation = rotation;
  KernelCall(kernels.write_rigid_state, *this).Set(arg::bid, body.id).SetMotion(arg::new_rigid, start)
      .Launch();
}

std::optional<Kinematics> WorldImpl::GetRigidBodyKinematicsById(int id) {
  const Body* body = FindAddedBody(id);
  if (body == nullptr || !IsRigidOnDevice(*body) || !CanDoDeviceWork()) return std::nullopt;
  const int64_t rows = body_rigid_state.scalar_count() / kStateFloats;
  if (id < 0 || id >= rows) return std::nullopt;
  // The rows up to the body's: reads are bounded from the array's start.
  std::vector<float> state(static_cast<size_t>(id + 1) * kStateFloats);
  WaitForDevice();
  ReadArray(body_rigid_state, state);
  const float* row = state.data() + static_cast<size_t>(id) * kStateFloats;
  return Kinematics(glm::vec2(row[0], row[1]), row[2], glm::vec2(row[3], row[4]), row[5],
                    body->kinematics.mobility);
}

void WorldImpl::SetRigidBodyVelocityById(int id, glm::vec2 v, float w) {
  Body* body = FindAddedBody(id);
  if (body == nullptr || !CanDoDeviceWork()) return;
  if (!IsRigidOnDevice(*body)) {
    PrintWarning("SetRigidBodyVelocityById: body " + std::to_string(id) +
                 " is not a rigid body; its velocity is unchanged.");
    return;
  }
  if (!IsCarriedSpeed(v) || !IsCarriedSpeed(w)) {
    PrintWarning("SetRigidBodyVelocityById: the velocity is not finite and within 1e10; body " +
                 std::to_string(id) + " keeps its own.");
    return;
  }
  KernelCall(kernels.set_body_velocity, *this)
      .Set(arg::bid, id)
      .Set(arg::new_body_vel, v)
      .Set(arg::new_body_angular_vel, w)
      .Launch();
}

}  // namespace plumo
