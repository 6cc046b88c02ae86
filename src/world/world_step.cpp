// One frame of the simulation: deferred requests, then the solver substeps, then the host mirrors.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "plumo/device_array.hpp"
#include "plumo/world.hpp"
#include "world/input_checks.hpp"
#include "world/kernel_arguments.hpp"
#include "world/warning.hpp"

namespace plumo {

namespace {

// n = dt / substep time, truncated; empty when the quotient is not a count a frame can run (NaN,
// infinite, or above the limit). A substep time of zero or below runs no substeps.
std::optional<int32_t> SubstepCount(float dt, float substep_dt) {
  if (!(substep_dt > 0.0f)) return std::isnan(substep_dt) ? std::nullopt : std::optional<int32_t>(0);
  const float n = dt / substep_dt;
  if (!(n <= static_cast<float>(World::kMaxSubstepsPerFrame))) return std::nullopt;
  return n > 0.0f ? static_cast<int32_t>(n) : 0;
}

}  // namespace

void World::Step(float dt) {
  // A moved-from world does nothing; a world whose resources could not be created has said so
  // once and does not try again every frame.
  if (runtime.runtime() == TI_NULL_HANDLE || initialization_failed) return;
  if (!AcceptFinite(dt, "Step's time step", "the frame is skipped")) return;
  if (!SubstepCount(dt, std::min(config.substep_dt, dt))) {
    PrintWarning("Warning: this time step needs more than 1048576 substeps; the frame is skipped.");
    return;
  }
  if (!initialized) Initialize();
  if (initialization_failed) return;
  if (offset_pending) {
    UpdateWorldOffset(pending_offset);
    offset_pending = false;
  }
  RemoveBodyInternal();
  RemoveColliderInternal();
  Update(dt);
  UpdateBodyBounds();
  ApplyRemovalMask();
  // Compaction runs only in frames in which particles died.
  if (RunLifetimePass() != world_cur_n_particles) CompactParticles();

  FillSubstepArguments();
  // The clamp reaches the kernels from the next frame on: this frame's lists are already filled.
  config.substep_dt = std::min(config.substep_dt, dt);
  RunSubsteps(SubstepCount(dt, config.substep_dt).value_or(0));
  force_field.pending = false;

  if (config.enable_world_query) PostStep();
  ++frame;
}

void World::Update(float dt) {
  InitializeBodies();
  UpdateColliders(dt);
}

void World::FillSubstepArguments() {
  const CollisionParameter& boundary = config.boundary_collision_parameter;
  const float dt = config.substep_dt;
  // The per-particle passes see only the live rows, so their loops end at the live count.
  const auto Live = [this](const auto& array) {
    return FirstRows(array.ndarray(), world_cur_n_particles);
  };
  kernels.p2g.Clear()
      .PushF32(config.gravity.x)
      .PushF32(config.gravity.y)
      .PushI32(static_cast<int32_t>(boundary.type))
      .PushF32(boundary.friction_coeff)
      .PushF32(boundary.restitution_coeff)
      .PushArray(grid_v)
      .PushArray(grid_m)
      .PushArray(grid_v_int)
      .PushArray(grid_m_int)
      .PushArray(grid_collider_num)
      .PushArray(grid_collider_sdf_grad)
      .PushArray(grid_collider_vel)
      .PushArray(grid_collider_mobility)
      .PushArray(grid_collider_bc)
      .PushArray(grid_collider_cps)
      .PushI32(config.super_sampling)
      .PushArrays(TriggerGridArrays(*this))
      .PushArrays(SolverBodyArrays(*this))
      .PushArray(body_is_mesh)
      .PushArray(Live(particle_bid))
      .PushArray(Live(particle_x))
      .PushArray(Live(particle_v))
      .PushArray(Live(particle_C))
      .PushArray(Live(particle_F))
      .PushArray(Live(particle_Jp))
      .PushArray(Live(particle_x_grad))
      .PushArray(Live(particle_force))
      .PushF32(dt)
      .PushF32(config.dx)
      .PushF32(config.inv_dx)
      .PushI32(config.n_grid.x)
      .PushI32(config.n_grid.y)
      .PushI32(world_cur_n_particles)
      .PushF32(config.offset.x)
      .PushF32(config.offset.y)
      .PushI32(config.has_initial_wall_boundary ? 1 : 0)
      .PushF32(config.max_allowed_velocity_scale);
  kernels.g2p.Clear()
      .PushI32(static_cast<int32_t>(boundary.type))
      .PushF32(boundary.friction_coeff)
      .PushF32(boundary.restitution_coeff)
      .PushArray(grid_v)
      .PushArray(grid_m)
      .PushArray(grid_collider_num)
      .PushArray(grid_collider_sdf_grad)
      .PushArray(grid_collider_vel)
      .PushI32(config.super_sampling)
      .PushArrays(TriggerGridArrays(*this))
      .PushArrays(SolverBodyArrays(*this))
      .PushArray(Live(particle_bid))
      .PushArray(Live(particle_x))
      .PushArray(Live(particle_v))
      .PushArray(Live(particle_C))
      .PushArray(Live(particle_F))
      .PushArray(Live(particle_Jp))
      .PushArray(Live(particle_force))
      .PushF32(dt)
      .PushF32(config.dx)
      .PushF32(config.inv_dx)
      .PushI32(config.n_grid.x)
      .PushI32(config.n_grid.y)
      .PushI32(world_cur_n_particles)
      .PushF32(config.offset.x)
      .PushF32(config.offset.y);
  kernels.collision_handling.Clear()
      .PushArray(grid_collider_sdf_fine)
      .PushArray(grid_collider_sdf_grad_fine)
      .PushI32(config.super_sampling)
      .PushArray(body_p_mass)
      .PushArray(body_p_vol)
      .PushArray(body_mobility)
      .PushArray(Live(particle_bid))
      .PushArray(Live(particle_x))
      .PushArray(Live(particle_v))
      .PushArray(Live(particle_force))
      .PushF32(dt)
      .PushF32(config.dx)
      .PushF32(config.inv_dx)
      .PushI32(world_cur_n_particles)
      .PushF32(config.offset.x)
      .PushF32(config.offset.y)
      .PushF32(config.particle_collider_collision_penalty_force_scale_along_collider_normal_dir)
      .PushF32(config.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir);
  kernels.advection.Clear()
      .PushArray(body_mobility)
      .PushArray(Live(particle_bid))
      .PushArray(Live(particle_x))
      .PushArray(Live(particle_v))
      .PushI32(world_cur_n_particles)
      .PushF32(config.dx)
      .PushF32(dt);
  kernels.clean_buffers.Clear()
      .PushArray(grid_v)
      .PushArray(grid_m)
      .PushArray(grid_v_int)
      .PushArray(grid_m_int)
      .PushArray(grid_trigger_state)
      .PushArray(trigger_list);
}

void World::RunSubsteps(int substeps) {
  for (int i = 0; i < substeps; ++i) {
    kernels.clean_buffers.Launch();
    kernels.p2g.Launch();
    kernels.g2p.Launch();
    kernels.advection.Launch();
    kernels.collision_handling.Launch();
  }
}

void World::PostStep() {
  const size_t n = static_cast<size_t>(std::max(world_cur_n_particles, 0));
  particle_position_flat.resize(2 * n);
  particle_velocity_flat.resize(2 * n);
  particle_body_id_host.resize(n);
  particle_tag_host_buffer.resize(n);
  particle_id_host_buffer.resize(n);
  CopyArray(particle_bid, particle_bid_host);
  CopyArray(particle_x, particle_x_host);
  CopyArray(particle_v, particle_v_host);
  CopyArray(particle_tag, particle_tag_host);
  CopyArray(particle_id, particle_id_host);
  runtime.wait();
  ReadArray(particle_bid_host, particle_body_id_host);
  ReadArray(particle_x_host, particle_position_flat);
  ReadArray(particle_v_host, particle_velocity_flat);
  ReadArray(particle_tag_host, particle_tag_host_buffer);
  ReadArray(particle_id_host, particle_id_host_buffer);
  particle_position_host.resize(n);
  particle_velocity_host.resize(n);
  for (size_t i = 0; i < n; ++i) {
    particle_position_host[i] = {particle_position_flat[2 * i], particle_position_flat[2 * i + 1]};
    particle_velocity_host[i] = {particle_velocity_flat[2 * i], particle_velocity_flat[2 * i + 1]};
  }
}

}  // namespace plumo
