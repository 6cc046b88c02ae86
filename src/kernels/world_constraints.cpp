// Distance and pulley constraints: adding them, their forces in every substep, their slots through
// compactions, and their debug lines.
#include <algorithm>
#include <cmath>
#include <string>

#include "plumo/device_array.hpp"
#include "plumo/world.hpp"
#include "spatial/export_destination.hpp"
#include "world/kernel_arguments.hpp"
#include "world/warning.hpp"

namespace plumo {

namespace {

// Records keep particle slots as floats, which are exact integers only below 2^24.
constexpr int kExactFloatSlots = 1 << 24;
constexpr size_t kLineBytes = 4 * sizeof(float);

int Rows(const TiNdArray& array) {
  return array.shape.dim_count > 0 ? static_cast<int>(array.shape.dims[0]) : 0;
}

}  // namespace

bool World::AcceptsConstraint(std::initializer_list<int> slots, std::initializer_list<float> values,
                              int lines) {
  if (!config.enable_constraints) {
    PrintWarning("Constraints won't be working when enable_constraints is disabled!");
    return false;
  }
  for (int slot : slots) {
    if (slot < 0 || slot >= world_cur_n_particles || slot >= kExactFloatSlots) {
      PrintWarning("Warning: particle slot " + std::to_string(slot) +
                   " holds no live particle (the world has " +
                   std::to_string(world_cur_n_particles) + "); the constraint is not added.");
      return false;
    }
  }
  for (float value : values) {
    if (!std::isfinite(value)) {
      PrintWarning("Warning: a constraint needs a finite length and finite points; the constraint "
                   "is not added.");
      return false;
    }
  }
  // The export gives every distance constraint one row of the line buffer and every pulley two:
  // the capacity counts those rows, so neither record buffer nor the export ever overflows.
  const int capacity = std::min({Rows(distance_constraint_buffer.ndarray()),
                                 Rows(pulley_constraint_buffer.ndarray()),
                                 Rows(constraint_lines.ndarray())});
  const int64_t used = static_cast<int64_t>(world_cur_n_distance_constraints) +
                       2 * static_cast<int64_t>(world_cur_n_pulley_constraints);
  if (used + lines > capacity) {
    PrintWarning("Warning: the constraints are at capacity (max_n_constraints is " +
                 std::to_string(config.max_n_constraints) +
                 "; a distance constraint takes one of them, a pulley two); the constraint is not "
                 "added.");
    return false;
  }
  return true;
}

void World::AddDistanceConstraintParticleParticle(int a, int b, float r) {
  if (!AcceptsConstraint({a, b}, {r}, 1)) return;
  kernels.add_distance_constraint_particle_particle.Clear()
      .PushI32(a)
      .PushI32(b)
      .PushF32(r)
      .PushArray(distance_constraint_buffer)
      .PushI32(world_cur_n_distance_constraints)
      .Launch();
  ++world_cur_n_distance_constraints;
}

void World::AddDistanceConstraintParticlePoint(int a, const glm::vec2& point, float r) {
  if (!AcceptsConstraint({a}, {point.x, point.y, r}, 1)) return;
  kernels.add_distance_constraint_particle_point.Clear()
      .PushI32(a)
      .PushF32(point.x)
      .PushF32(point.y)
      .PushF32(r)
      .PushArray(distance_constraint_buffer)
      .PushI32(world_cur_n_distance_constraints)
      .Launch();
  ++world_cur_n_distance_constraints;
}

void World::AddPulleyConstraint(int a, int b, const glm::vec2& p1, const glm::vec2& p2, float r) {
  if (!AcceptsConstraint({a, b}, {p1.x, p1.y, p2.x, p2.y, r}, 2)) return;
  kernels.add_pulley_constraint.Clear()
      .PushI32(a)
      .PushI32(b)
      .PushF32(p1.x)
      .PushF32(p1.y)
      .PushF32(p2.x)
      .PushF32(p2.y)
      .PushF32(r)
      .PushArray(pulley_constraint_buffer)
      .PushI32(world_cur_n_pulley_constraints)
      .Launch();
  ++world_cur_n_pulley_constraints;
}

void World::FillConstraintArguments() {
  if (!HoldsMemory(distance_constraint_buffer) || !HoldsMemory(pulley_constraint_buffer)) return;
  const auto Live = [this](const auto& array) {
    return FirstRows(array.ndarray(), world_cur_n_particles);
  };
  const auto Fill = [&](Kernel& kernel, int32_t count, const ti::NdArray<float>& records) {
    kernel.Clear()
        .PushI32(count)
        .PushArray(FirstRows(records.ndarray(), count))
        .PushArray(body_p_mass)
        .PushArray(Live(particle_x))
        .PushArray(Live(particle_v))
        .PushArray(Live(particle_force))
        .PushArray(Live(particle_bid))
        .PushArray(particle_index_dst)
        .PushF32(config.substep_dt);
  };
  Fill(kernels.solve_distance_constraint, world_cur_n_distance_constraints,
       distance_constraint_buffer);
  Fill(kernels.solve_pulley_constraint, world_cur_n_pulley_constraints, pulley_constraint_buffer);
}

void World::RunConstraintIterations() {
  if (!config.enable_constraints) return;
  // A kind without records adds nothing, so its pass is not launched at all.
  const bool distance = world_cur_n_distance_constraints > 0 &&
                        kernels.solve_distance_constraint.ArgumentCount() > 0;
  const bool pulley = world_cur_n_pulley_constraints > 0 &&
                      kernels.solve_pulley_constraint.ArgumentCount() > 0;
  if (!distance && !pulley) return;
  for (int i = 0; i < constraint_iterations; ++i) {
    if (distance) kernels.solve_distance_constraint.Launch();
    if (pulley) kernels.solve_pulley_constraint.Launch();
  }
}

void World::RemapConstraintParticles() {
  if (world_cur_n_distance_constraints == 0 && world_cur_n_pulley_constraints == 0) return;
  if (!HoldsMemory(distance_constraint_buffer) || !HoldsMemory(pulley_constraint_buffer)) return;
  kernels.remap_constraint_particles.Clear()
      .PushI32(world_cur_n_particles)
      .PushArray(particle_count)
      .PushArray(particle_index_dst)
      .PushI32(world_cur_n_distance_constraints)
      .PushArray(FirstRows(distance_constraint_buffer.ndarray(), world_cur_n_distance_constraints))
      .PushI32(world_cur_n_pulley_constraints)
      .PushArray(FirstRows(pulley_constraint_buffer.ndarray(), world_cur_n_pulley_constraints))
      .Launch();
}

void World::ExportDistanceAndPulleyConstraint(ti::NdArray<float>& lines, bool eliminate_offset) {
  if (!config.enable_debug) {
    PrintWarning("Exporting buffer won't be working when enable_debug is disabled!");
    return;
  }
  // Without constraint buffers there is nothing to export.
  if (!HoldsMemory(constraint_lines) || !HoldsMemory(distance_constraint_buffer) ||
      !HoldsMemory(pulley_constraint_buffer)) {
    return;
  }
  kernels.assemble_distance_and_pulley_constraint.Clear()
      .PushI32(world_cur_n_distance_constraints)
      .PushI32(world_cur_n_pulley_constraints)
      .PushArray(distance_constraint_buffer)
      .PushArray(pulley_constraint_buffer)
      .PushArray(FirstRows(particle_x.ndarray(), world_cur_n_particles))
      .PushArray(constraint_lines)
      .Launch();
  // The capacity check of the add methods keeps these rows within the line buffer.
  const uint64_t bytes = static_cast<uint64_t>(world_cur_n_distance_constraints +
                                               2 * world_cur_n_pulley_constraints) * kLineBytes;
  if (!CopyToDestination("ExportDistanceAndPulleyConstraint", runtime, constraint_lines, bytes,
                         lines) ||
      !eliminate_offset) {
    return;
  }
  // The whole destination moves, seen as rows of two points whatever its own shape.
  TiNdArray rows = lines.ndarray();
  rows.shape.dim_count = 1;
  rows.shape.dims[0] =
      static_cast<uint32_t>(DestinationCapacity(lines.ndarray(), lines.memory().size()) / kLineBytes);
  rows.elem_shape.dim_count = 1;
  rows.elem_shape.dims[0] = 4;
  EliminateWorldOffsetVec4(ti::NdArray<float>(lines.memory().borrow(), rows));
}

}  // namespace plumo
