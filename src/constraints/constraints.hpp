#pragma once

#include <cstdint>
#include <initializer_list>

#include <glm/glm.hpp>
#include <taichi/cpp/taichi.hpp>

#include "device/step_context.hpp"

namespace plumo {

/// Distance and pulley constraints between particles and fixed points: their records on the
/// device, their passes in every substep, their particle slots through compactions and their
/// debug lines. The arrays, allocated only with `enable_constraints`, and the counts are named as
/// the kernel parameters they are passed as.
class Constraints {
 public:
  ti::NdArray<float> distance_constraint_buffer, pulley_constraint_buffer, constraint_lines;
  int32_t world_cur_n_distance_constraints = 0;
  int32_t world_cur_n_pulley_constraints = 0;
  /// Passes over every record in each substep (`World::SetConstraintIteration`).
  int32_t iterations = 1;

  // Adding: a constraint that fails a check is refused with a warning and adds nothing.
  void AddDistanceParticleParticle(const StepContext& c, int a, int b, float r);
  void AddDistanceParticlePoint(const StepContext& c, int a, const glm::vec2& point, float r);
  void AddPulley(const StepContext& c, int a, int b, const glm::vec2& p1, const glm::vec2& p2,
                 float r);

  // ---- Phases of a frame ----
  /// Before the substeps: fills the solver passes' lists (whether they run depends on them).
  void FillPasses(const StepContext& c);
  /// True when a substep's iterations launch anything (constraints on and records present).
  bool PassesRun(const WorldConfig& config, const WorldKernels& kernels) const;
  /// One substep's forces: `iterations` passes over every record, added to `particle_force`.
  void RunIterations(const StepContext& c);
  /// During a compaction, before its end: moves every record to its particles' new slots.
  void RemapParticles(const StepContext& c);
  /// Copies the debug lines (one row per distance constraint, two per pulley) into `lines`; false
  /// when nothing was copied. The caller finishes the copy.
  bool CopyLines(const StepContext& c, ti::NdArray<float>& lines);

 private:
  bool Accepts(const StepContext& c, std::initializer_list<int> slots,
               std::initializer_list<float> values, int lines) const;
  bool DistancePassRuns(const WorldConfig& config, const WorldKernels& kernels) const;
  bool PulleyPassRuns(const WorldConfig& config, const WorldKernels& kernels) const;
};

}  // namespace plumo
