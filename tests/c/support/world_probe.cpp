/*
 * Unwraps the C handle to the class behind it and reads that world's internal state for the test
 * programs. Probes of device arrays copy the whole array to the host through Read and then count,
 * copy or pick from it; the others take a host-side counter straight from the state. Particle
 * arrays may be longer than the live range, so their probes stop at LiveCount. The handle is
 * dereferenced unchecked and must name a living world.
 */
#include "world_probe.h"

#include <algorithm>
#include <vector>

#include "capi/world_handle.hpp"
#include "read_back.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace {

template <typename T>
std::vector<T> Read(PmWorld world, const ti::NdArray<T>& array) {
  return plumo::testing::ReadBack(world->world->Runtime(), array);
}

int32_t LiveCount(PmWorld world) {
  return plumo::WorldAccess::State(*world->world).world_cur_n_particles;
}

}  // namespace

int32_t probe_particle_count(PmWorld world) { return LiveCount(world); }

int32_t probe_particles_of_body(PmWorld world, int32_t body_id) {
  const std::vector<int> bid = Read(world, plumo::WorldAccess::State(*world->world).particle_bid);
  return static_cast<int32_t>(std::count(bid.begin(), bid.begin() + LiveCount(world), body_id));
}

int32_t probe_particle_tags(PmWorld world, int32_t* tags, int32_t capacity) {
  const std::vector<int> all = Read(world, plumo::WorldAccess::State(*world->world).particle_tag);
  const int32_t n = std::min(LiveCount(world), capacity);
  std::copy(all.begin(), all.begin() + n, tags);
  return n;
}

int32_t probe_particle_velocities(PmWorld world, PmVec2* velocities, int32_t capacity) {
  const std::vector<float> all = Read(world, plumo::WorldAccess::State(*world->world).particle_v);
  const int32_t n = std::min(LiveCount(world), capacity);
  // The components are interleaved: particle 3 has its x in all[6] and its y in all[7].
  for (int32_t i = 0; i < n; ++i) velocities[i] = PmVec2{all[2 * i], all[2 * i + 1]};
  return n;
}

int32_t probe_body_material(PmWorld world, int32_t body_id) {
  const std::vector<int> materials =
      Read(world, plumo::WorldAccess::State(*world->world).body_material);
  // The bound is the length of the array, not the number of bodies, so a row without a body still
  // gives its stored value.
  return body_id >= 0 && static_cast<size_t>(body_id) < materials.size() ? materials[body_id] : -1;
}

int32_t probe_trigger_cells(PmWorld world, int32_t id) {
  const std::vector<int> cells = Read(world, plumo::WorldAccess::State(*world->world).grid_trigger);
  return static_cast<int32_t>(std::count(cells.begin(), cells.end(), id));
}

int32_t probe_collider_cells(PmWorld world) {
  const std::vector<int> cells =
      Read(world, plumo::WorldAccess::State(*world->world).grid_collider_num_fine);
  // A cell under three colliders counts once, as only n > 0 matters.
  return static_cast<int32_t>(
      std::count_if(cells.begin(), cells.end(), [](int n) { return n > 0; }));
}

int32_t probe_collider_count(PmWorld world) {
  return static_cast<int32_t>(plumo::WorldAccess::State(*world->world).colliders.size());
}

int32_t probe_trigger_count(PmWorld world) {
  return plumo::WorldAccess::State(*world->world).trigger_count;
}

void probe_step_without_substeps(PmWorld world) {
  plumo::testing::StepWithoutSubsteps(*world->world);
}
