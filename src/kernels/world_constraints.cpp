// Distance and pulley constraints: adding them, their forces in every substep, their slots through
// compactions, and their debug lines.
#include <algorithm>
#include <cmath>
#include <string>

#include "world/device_array.hpp"
#include "world/input_checks.hpp"
#include "world/world_impl.hpp"
#include "spatial/export_destination.hpp"
#include "world/kernel_call.hpp"
#include "world/warning.hpp"

namespace plumo {

namespace {

// Records keep particle slots as floats, which are exact integers only below 2^24.
constexpr int kExactFloatSlots = 1 << 24;
// Up to this many record passes a substep, one thread solves them all in one dispatch: cheaper
// than the parallel passes' three dispatches each (a rope bridge of 18 ropes at 4 passes is 72).
constexpr int64_t kInOrderRecordPasses = 1024;
constexpr size_t kLineBytes = 4 * sizeof(float);

int Rows(const TiNdArray& array) {
  return array.shape.dim_count > 0 ? static_cast<int>(array.shape.dims[0]) : 0;
}

}  // namespace

bool WorldImpl::AcceptsConstraint(std::initializer_list<int> slots,
                                  std::initializer_list<float> values, int lines) {
  if (!config.enable_constraints) {
    PrintFeatureWarning("Constraints won't be working when enable_constraints is disabled!");
    return false;
  }
  for (int slot : slots) {
    if (slot < 0 || slot >= world_cur_n_particles || slot >= kExactFloatSlots) {
      PrintWarning("particle slot " + std::to_string(slot) +
                   " holds no live particle (the world has " +
                   std::to_string(world_cur_n_particles) + "); the constraint is not added.");
      return false;
    }
  }
  for (float value : values) {
    if (!std::isfinite(value)) {
      PrintWarning(
          "a constraint needs a finite length and finite points; the constraint "
          "is not added.");
      return false;
    }
  }
  // The export gives every distance constraint one row of the line buffer and every pulley two:
  // the capacity counts those rows, so neither record buffer nor the export ever overflows.
  const int capacity =
      std::min({Rows(distance_constraint_buffer.ndarray()),
                Rows(pulley_constraint_buffer.ndarray()), Rows(constraint_lines.ndarray())});
  const int64_t used = static_cast<int64_t>(world_cur_n_distance_constraints) +
                       2 * static_cast<int64_t>(world_cur_n_pulley_constraints);
  if (used + lines > capacity) {
    PrintWarning("the constraints are at capacity (max_n_constraints is " +
                 std::to_string(config.max_n_constraints) +
                 "; a distance constraint takes one of them, a pulley two); the constraint is not "
                 "added.");
    return false;
  }
  return true;
}

namespace {

// A far fixed point pulls with a force that overflows; it is refused like a non-finite one.
bool AcceptsFixedPoints(std::initializer_list<glm::vec2> points) {
  for (const glm::vec2& p : points) {
    if (!IsCarriedCoordinate(p)) {
      PrintWarning(
          "a constraint's fixed points must lie within 1e10 of the origin on each axis; the "
          "constraint is not added.");
      return false;
    }
  }
  return true;
}

}  // namespace

void WorldImpl::AddDistanceConstraintParticleParticle(int a, int b, float r) {
  if (!AcceptsConstraint({a, b}, {r}, 1)) return;
  KernelCall(kernels.add_distance_constraint_particle_particle, *this)
      .Set("x_pid", a)
      .Set("p_pid", b)
      .Set("r", r)
      .Launch();
  ++world_cur_n_distance_constraints;
}

void WorldImpl::AddDistanceConstraintParticlePoint(int a, const glm::vec2& point, float r) {
  if (!AcceptsConstraint({a}, {point.x, point.y, r}, 1) || !AcceptsFixedPoints({point})) return;
  KernelCall(kernels.add_distance_constraint_particle_point, *this)
      .Set("x_pid", a)
      .Set("p", point)
      .Set("r", r)
      .Launch();
  ++world_cur_n_distance_constraints;
}

void WorldImpl::AddPulleyConstraint(int a, int b, const glm::vec2& p1, const glm::vec2& p2,
                                    float r) {
  if (!AcceptsConstraint({a, b}, {p1.x, p1.y, p2.x, p2.y, r}, 2) || !AcceptsFixedPoints({p1, p2})) {
    return;
  }
  KernelCall(kernels.add_pulley_constraint, *this)
      .Set("x1_pid", a)
      .Set("x2_pid", b)
      .Set("p1", p1)
      .Set("p2", p2)
      .Set("r", r)
      .Launch();
  ++world_cur_n_pulley_constraints;
}

void WorldImpl::FillConstraintArguments() {
  if (!HoldsMemory(distance_constraint_buffer) || !HoldsMemory(pulley_constraint_buffer)) return;
  // The passes loop over the records there are and see only the live particle rows; each launch
  // says which pass of the substep it is (RunConstraintIterations).
  KernelCall(kernels.solve_distance_constraint, *this)
      .ParticleRows(world_cur_n_particles)
      .Set("distance_constraint_buffer",
           FirstRows(distance_constraint_buffer.ndarray(), world_cur_n_distance_constraints))
      .Set("constraint_pass", 0)
      .Fill();
  KernelCall(kernels.solve_pulley_constraint, *this)
      .ParticleRows(world_cur_n_particles)
      .Set("pulley_constraint_buffer",
           FirstRows(pulley_constraint_buffer.ndarray(), world_cur_n_pulley_constraints))
      .Set("constraint_pass", 0)
      .Fill();
  KernelCall(kernels.solve_constraints_in_order, *this)
      .ParticleRows(world_cur_n_particles)
      .Set("distance_constraint_buffer",
           FirstRows(distance_constraint_buffer.ndarray(), world_cur_n_distance_constraints))
      .Set("pulley_constraint_buffer",
           FirstRows(pulley_constraint_buffer.ndarray(), world_cur_n_pulley_constraints))
      .Set("constraint_iterations", constraint_iterations)
      .Fill();
}

bool WorldImpl::ConstraintsSolvedInOrder() const {
  const int64_t records =
      static_cast<int64_t>(world_cur_n_distance_constraints) + world_cur_n_pulley_constraints;
  return records * std::max(constraint_iterations, 0) <= kInOrderRecordPasses &&
         kernels.solve_constraints_in_order.ArgumentCount() > 0;
}

// A kind without records adds nothing, so its pass is not launched at all.
bool WorldImpl::DistancePassRuns() const {
  return config.enable_constraints && world_cur_n_distance_constraints > 0 &&
         kernels.solve_distance_constraint.ArgumentCount() > 0;
}

bool WorldImpl::PulleyPassRuns() const {
  return config.enable_constraints && world_cur_n_pulley_constraints > 0 &&
         kernels.solve_pulley_constraint.ArgumentCount() > 0;
}

bool WorldImpl::ConstraintPassesRun() const { return DistancePassRuns() || PulleyPassRuns(); }

void WorldImpl::RunConstraintIterations() {
  const bool distance = DistancePassRuns();
  const bool pulley = PulleyPassRuns();
  if (!distance && !pulley) return;
  if (constraint_iterations > 0 && ConstraintsSolvedInOrder()) {
    kernels.solve_constraints_in_order.Launch();
    return;
  }
  for (int i = 0; i < constraint_iterations; ++i) {
    if (distance) {
      kernels.solve_distance_constraint.ReplaceI32("constraint_pass", i);
      kernels.solve_distance_constraint.Launch();
    }
    if (pulley) {
      kernels.solve_pulley_constraint.ReplaceI32("constraint_pass", i);
      kernels.solve_pulley_constraint.Launch();
    }
  }
}

void WorldImpl::RemapConstraintParticles() {
  if (world_cur_n_distance_constraints == 0 && world_cur_n_pulley_constraints == 0) return;
  if (!HoldsMemory(distance_constraint_buffer) || !HoldsMemory(pulley_constraint_buffer)) return;
  // Before the compaction's end: world_cur_n_particles still counts the rows it sorted.
  KernelCall(kernels.remap_constraint_particles, *this)
      .Set("distance_constraint_buffer",
           FirstRows(distance_constraint_buffer.ndarray(), world_cur_n_distance_constraints))
      .Set("pulley_constraint_buffer",
           FirstRows(pulley_constraint_buffer.ndarray(), world_cur_n_pulley_constraints))
      .Launch();
}

void WorldImpl::ExportDistanceAndPulleyConstraint(ti::NdArray<float>& lines,
                                                  bool eliminate_offset) {
  if (!config.enable_debug) {
    PrintFeatureWarning("Exporting buffer won't be working when enable_debug is disabled!");
    return;
  }
  // Without constraint buffers there is nothing to export.
  if (!HoldsMemory(constraint_lines) || !HoldsMemory(distance_constraint_buffer) ||
      !HoldsMemory(pulley_constraint_buffer)) {
    return;
  }
  KernelCall(kernels.assemble_distance_and_pulley_constraint, *this)
      .ParticleRows(world_cur_n_particles)
      .Launch();
  // The capacity check of the add methods keeps these rows within the line buffer.
  const uint64_t bytes =
      static_cast<uint64_t>(world_cur_n_distance_constraints + 2 * world_cur_n_pulley_constraints) *
      kLineBytes;
  if (!CopyToDestination("ExportDistanceAndPulleyConstraint", runtime, constraint_lines, bytes,
                         lines)) {
    return;
  }
  if (eliminate_offset) {
    // The whole destination moves, seen as rows of two points whatever its own shape.
    TiNdArray rows = lines.ndarray();
    rows.shape.dim_count = 1;
    rows.shape.dims[0] = static_cast<uint32_t>(
        DestinationCapacity(lines.ndarray(), lines.memory().size()) / kLineBytes);
    rows.elem_shape.dim_count = 1;
    rows.elem_shape.dims[0] = 4;
    EliminateWorldOffsetVec4(ti::NdArray<float>(lines.memory().borrow(), rows));
  }
  FinishCopy(runtime);
}

}  // namespace plumo
