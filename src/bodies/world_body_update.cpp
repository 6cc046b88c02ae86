// Velocity changes of a live body: the `update_body` launch and the body operations built on it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "bodies/body_kernel_values.hpp"
#include "kernels/argument_names.hpp"
#include "plumo/body.hpp"
#include "device/device_array.hpp"
#include "world/world_impl.hpp"
#include "device/input_checks.hpp"
#include "world/world_access.hpp"

namespace plumo {

namespace {

uint32_t Rows(const TiNdArray& array) {
  return array.shape.dim_count > 0 ? array.shape.dims[0] : 0u;
}

// Row B - 1 of the body arrays belongs to the compaction's removed particles, so real bodies own
// rows 0 to B - 2 only.
bool HasBodyRow(const WorldState& world, int32_t id) {
  const int64_t rows = std::min<int64_t>(world.config.max_n_bodies, Rows(world.body_id.ndarray()));
  return id >= 0 && id < rows - 1;
}

// Particles of the body can be on the device only in a usable world that added them.
bool IsOnDevice(WorldImpl& world, const Body& body) {
  return body.GetWorld() == world.Owner() && world.CanDoDeviceWork() && body.is_initialized &&
         HasBodyRow(WorldAccess::State(world), body.id);
}

// A staging array the body no longer (or never) held is replaced by a world array of the same
// type; the kernel reads neither.
template <typename T>
const ti::NdArray<T>& StagingOr(const ti::NdArray<T>& staging, const ti::NdArray<T>& fallback) {
  return HoldsMemory(staging) ? staging : fallback;
}

// What the body's particles do right now, measured on the host in double precision.
struct BodyMotion {
  glm::vec2 mean_velocity;
  std::optional<float> spin;  // least-squares angular velocity about the centroid, when defined
};

// Waits for the device and reads the live particle rows back through the world's host mirrors.
std::optional<BodyMotion> MeasureMotion(WorldState& world, const Body& body) {
  if (!HoldsMemory(world.particle_bid_host) || !HoldsMemory(world.particle_x_host) ||
      !HoldsMemory(world.particle_v_host)) {
    return std::nullopt;
  }
  const uint32_t capacity =
      std::min({Rows(world.particle_bid.ndarray()), Rows(world.particle_x.ndarray()),
                Rows(world.particle_v.ndarray())});
  const size_t n = static_cast<size_t>(
      std::clamp<int64_t>(world.world_cur_n_particles, 0, static_cast<int64_t>(capacity)));
  if (n == 0) return std::nullopt;

  CopyArray(world.particle_bid, world.particle_bid_host);
  CopyArray(world.particle_x, world.particle_x_host);
  CopyArray(world.particle_v, world.particle_v_host);
  world.runtime.wait();
  std::vector<int32_t> bid(n);
  std::vector<float> x(2 * n), v(2 * n);
  ReadArray(world.particle_bid_host, bid);
  ReadArray(world.particle_x_host, x);
  ReadArray(world.particle_v_host, v);

  size_t count = 0;
  glm::dvec2 sum_x(0.0), sum_v(0.0);
  for (size_t i = 0; i < n; ++i) {
    if (bid[i] != body.id) continue;
    ++count;
    sum_x += glm::dvec2(x[2 * i], x[2 * i + 1]);
    sum_v += glm::dvec2(v[2 * i], v[2 * i + 1]);
  }
  if (count == 0) return std::nullopt;
  const glm::dvec2 centroid = sum_x / static_cast<double>(count);
  const glm::dvec2 mean_v = sum_v / static_cast<double>(count);

  double moment = 0.0, inertia = 0.0;
  for (size_t i = 0; i < n; ++i) {
    if (bid[i] != body.id) continue;
    const glm::dvec2 r = glm::dvec2(x[2 * i], x[2 * i + 1]) - centroid;
    const glm::dvec2 u = glm::dvec2(v[2 * i], v[2 * i + 1]) - mean_v;
    moment += r.x * u.y - r.y * u.x;
    inertia += r.x * r.x + r.y * r.y;
  }
  BodyMotion motion{glm::vec2(mean_v), std::nullopt};
  if (inertia > 0.0) motion.spin = static_cast<float>(moment / inertia);
  return motion;
}

std::optional<BodyMotion> MeasureMotion(WorldImpl& world, const Body& body) {
  if (!IsOnDevice(world, body)) return std::nullopt;
  return MeasureMotion(WorldAccess::State(world), body);
}

}  // namespace

void WorldImpl::UpdateBody(Body* body) {
  if (body == nullptr || !IsOnDevice(*this, *body) || !kernels.update_body.IsValid()) return;
  KernelCall update(kernels.update_body, *this);
  SetBodyValues(update, *body, config)
      .Set(arg::delta_vel, body->delta_linear_velocity)
      .Set(arg::delta_angular_vel, body->delta_angular_velocity)
      .Set(arg::new_particle_local_x, StagingOr(body->new_particle_local_x, particle_x_aux))
      .Set(arg::new_particle_lifetime,
           StagingOr(body->new_particle_lifetime, particle_lifetime_aux))
      .Set(arg::new_particle_count, StagingOr(body->new_particle_count, particle_count))
      .Launch();
  runtime.wait();
}

void Body::LaunchVelocityChange(glm::vec2 dv, float dw) {
  World* world = GetWorld();
  if (world == nullptr) return;
  const glm::vec2 pending_linear = delta_linear_velocity;
  const float pending_angular = delta_angular_velocity;
  delta_linear_velocity = dv;
  delta_angular_velocity = dw;
  WorldAccess::Impl(*world).UpdateBody(this);
  delta_linear_velocity = pending_linear;
  delta_angular_velocity = pending_angular;
}

// Each call carries its own pair of the pending deltas: a pending linear impulse goes out with a
// linear change, a pending angular one with a spin, and neither is sent twice.
void Body::AddLinearVelocity(glm::vec2 dv) {
  if (!IsCarriedSpeed(dv)) return;
  LaunchVelocityChange(delta_linear_velocity + dv, 0.0f);
  delta_linear_velocity = glm::vec2(0.0f, 0.0f);
}

void Body::AddAngularVelocity(float dw) {
  if (!IsCarriedSpeed(dw)) return;
  LaunchVelocityChange(glm::vec2(0.0f, 0.0f), delta_angular_velocity + dw);
  delta_angular_velocity = 0.0f;
}

void Body::SetLinearVelocity(glm::vec2 velocity) {
  if (!IsCarriedSpeed(velocity)) return;
  kinematics.linear_velocity = velocity;
  World* world = GetWorld();
  if (world == nullptr) return;
  const std::optional<BodyMotion> motion = MeasureMotion(WorldAccess::Impl(*world), *this);
  if (motion) LaunchVelocityChange(velocity - motion->mean_velocity, 0.0f);
}

void Body::SetAngularVelocity(float angular_velocity) {
  if (!IsCarriedSpeed(angular_velocity)) return;
  kinematics.angular_velocity = angular_velocity;
  World* world = GetWorld();
  if (world == nullptr) return;
  const std::optional<BodyMotion> motion = MeasureMotion(WorldAccess::Impl(*world), *this);
  if (motion && motion->spin) {
    LaunchVelocityChange(glm::vec2(0.0f, 0.0f), angular_velocity - *motion->spin);
  }
}

}  // namespace plumo
