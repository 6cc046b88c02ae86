#include "constraints/constraints.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "device/device_array.hpp"
#include "device/input_checks.hpp"
#include "device/kernel_call.hpp"
#include "device/warning.hpp"
#include "kernels/argument_names.hpp"
#include "spatial/export_destination.hpp"

namespace plumo {

namespace {

// Records keep particle slots as floats, which are exact integers only below 2^24.
constexpr int kExactFloatSlots = 1 << 24;
constexpr size_t kLineBytes = 4 * sizeof(float);

int Rows(const TiNdArray& array) {
  return array.shape.dim_count > 0 ? static_cast<int>(array.shape.dims[0]) : 0;
}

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

bool Constraints::Accepts(const StepContext& c, std::initializer_list<int> slots,
                          std::initializer_list<float> values, int lines) const {
  if (!c.config.enable_constraints) {
    PrintFeatureWarning("Constraints won't be working when enable_constraints is disabled!");
    return false;
  }
  for (int slot : slots) {
    if (slot < 0 || slot >= c.live_particles || slot >= kExactFloatSlots) {
      PrintWarning("particle slot " + std::to_string(slot) +
                   " holds no live particle (the world has " + std::to_string(c.live_particles) +
                   "); the constraint is not added.");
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
                 std::to_string(c.config.max_n_constraints) +
                 "; a distance constraint takes one of them, a pulley two); the constraint is not "
                 "added.");
    return false;
  }
  return true;
}

void Constraints::AddDistanceParticleParticle(const StepContext& c, int a, int b, float r) {
  if (!Accepts(c, {a, b}, {r}, 1)) return;
  KernelCall(c.kernels.add_distance_constraint_particle_particle, c.arguments)
      .Set(arg::x_pid, a)
      .Set(arg::p_pid, b)
      .Set(arg::r, r)
      .Launch();
  ++world_cur_n_distance_constraints;
}

void Constraints::AddDistanceParticlePoint(const StepContext& c, int a, const glm::vec2& point,
                                           float r) {
  if (!Accepts(c, {a}, {point.x, point.y, r}, 1) || !AcceptsFixedPoints({point})) return;
  KernelCall(c.kernels.add_distance_constraint_particle_point, c.arguments)
      .Set(arg::x_pid, a)
      .Set(arg::p, point)
      .Set(arg::r, r)
      .Launch();
  ++world_cur_n_distance_constraints;
}

void Constraints::AddPulley(const StepContext& c, int a, int b, const glm::vec2& p1,
                            const glm::vec2& p2, float r) {
  if (!Accepts(c, {a, b}, {p1.x, p1.y, p2.x, p2.y, r}, 2) || !AcceptsFixedPoints({p1, p2})) {
    return;
  }
  KernelCall(c.kernels.add_pulley_constraint, c.arguments)
      .Set(arg::x1_pid, a)
      .Set(arg::x2_pid, b)
      .Set(arg::p1, p1)
      .Set(arg::p2, p2)
      .Set(arg::r, r)
      .Launch();
  ++world_cur_n_pulley_constraints;
}

void Constraints::FillPasses(const StepContext& c) {
  if (!HoldsMemory(distance_constraint_buffer) || !HoldsMemory(pulley_constraint_buffer)) return;
  // Every pass adds the same forces again, so each pass damps for the time of all of them: the
  // passes of one substep together never take away more than the stretch rate they damp.
  const float damped_time = c.substep_dt * static_cast<float>(std::max(iterations, 1));
  // The passes loop over the records there are and see only the live particle rows.
  KernelCall(c.kernels.solve_distance_constraint, c.arguments)
      .ParticleRows(c.live_particles)
      .Set(arg::distance_constraint_buffer,
           FirstRows(distance_constraint_buffer.ndarray(), world_cur_n_distance_constraints))
      .Set(arg::world_dt, damped_time)
      .Fill();
  KernelCall(c.kernels.solve_pulley_constraint, c.arguments)
      .ParticleRows(c.live_particles)
      .Set(arg::pulley_constraint_buffer,
           FirstRows(pulley_constraint_buffer.ndarray(), world_cur_n_pulley_constraints))
      .Set(arg::world_dt, damped_time)
      .Fill();
}

// A kind without records adds nothing, so its pass is not launched at all.
bool Constraints::DistancePassRuns(const WorldConfig& config, const WorldKernels& kernels) const {
  return config.enable_constraints && world_cur_n_distance_constraints > 0 &&
         kernels.solve_distance_constraint.ArgumentCount() > 0;
}

bool Constraints::PulleyPassRuns(const WorldConfig& config, const WorldKernels& kernels) const {
  return config.enable_constraints && world_cur_n_pulley_constraints > 0 &&
         kernels.solve_pulley_constraint.ArgumentCount() > 0;
}

bool Constraints::PassesRun(const WorldConfig& config, const WorldKernels& kernels) const {
  return DistancePassRuns(config, kernels) || PulleyPassRuns(config, kernels);
}

void Constraints::RunIterations(const StepContext& c) {
  const bool distance = DistancePassRuns(c.config, c.kernels);
  const bool pulley = PulleyPassRuns(c.config, c.kernels);
  if (!distance && !pulley) return;
  for (int i = 0; i < iterations; ++i) {
    if (distance) c.kernels.solve_distance_constraint.Launch();
    if (pulley) c.kernels.solve_pulley_constraint.Launch();
  }
}

void Constraints::RemapParticles(const StepContext& c) {
  if (world_cur_n_distance_constraints == 0 && world_cur_n_pulley_constraints == 0) return;
  if (!HoldsMemory(distance_constraint_buffer) || !HoldsMemory(pulley_constraint_buffer)) return;
  KernelCall(c.kernels.remap_constraint_particles, c.arguments)
      .Set(arg::distance_constraint_buffer,
           FirstRows(distance_constraint_buffer.ndarray(), world_cur_n_distance_constraints))
      .Set(arg::pulley_constraint_buffer,
           FirstRows(pulley_constraint_buffer.ndarray(), world_cur_n_pulley_constraints))
      .Launch();
}

bool Constraints::CopyLines(const StepContext& c, ti::NdArray<float>& lines) {
  if (!c.config.enable_debug) {
    PrintFeatureWarning("Exporting buffer won't be working when enable_debug is disabled!");
    return false;
  }
  // Without constraint buffers there is nothing to export.
  if (!HoldsMemory(constraint_lines) || !HoldsMemory(distance_constraint_buffer) ||
      !HoldsMemory(pulley_constraint_buffer)) {
    return false;
  }
  KernelCall(c.kernels.assemble_distance_and_pulley_constraint, c.arguments)
      .ParticleRows(c.live_particles)
      .Launch();
  // The capacity check of the add methods keeps these rows within the line buffer.
  const uint64_t bytes =
      static_cast<uint64_t>(world_cur_n_distance_constraints + 2 * world_cur_n_pulley_constraints) *
      kLineBytes;
  return CopyToDestination("ExportDistanceAndPulleyConstraint", c.runtime, constraint_lines, bytes,
                           lines);
}

}  // namespace plumo
