// One frame of the simulation: deferred requests, then the solver substeps, then the host mirrors.
#include <algorithm>

#include "plumo/device_array.hpp"
#include "plumo/world.hpp"

namespace plumo {

void World::Step(float dt) {
  if (runtime.runtime() == TI_NULL_HANDLE) return;  // moved-from world
  if (!initialized) Initialize();
  if (initialization_failed) return;
  if (offset_pending) {
    UpdateWorldOffset(pending_offset);
    offset_pending = false;
  }
  Update(dt);

  FillSubstepArguments();
  // The clamp reaches the kernels from the next frame on: this frame's lists are already filled.
  config.substep_dt = std::min(config.substep_dt, dt);
  const int substeps = config.substep_dt > 0.0f ? static_cast<int>(dt / config.substep_dt) : 0;
  RunSubsteps(substeps);
  force_field.pending = false;

  if (config.enable_world_query) PostStep();
  ++frame;
}

void World::Update(float /*dt*/) {}

void World::FillSubstepArguments() {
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
