#pragma once

#include <optional>

#include "plumo/world.hpp"

namespace plumo {

/// The one way past `World`'s interface: the library's free functions reach a world's members
/// through it, and the tests and benchmarks also run the step's single passes through it.
struct WorldAccess {
  static WorldState& State(World& world) { return world; }
  static const WorldState& State(const World& world) { return world; }

  /// For as many substeps as a frame can have: the grid passes then visit the whole grid.
  static void FillSubstepArguments(World& world) {
    world.FillSubstepArguments(World::kMaxSubstepsPerFrame);
  }
  static bool FillLagrangianForceArguments(World& world) {
    return world.FillLagrangianForceArguments();
  }
  static void RunConstraintIterations(World& world) { world.RunConstraintIterations(); }
  static bool ConstraintPassesRun(const World& world) { return world.ConstraintPassesRun(); }
  static void UseReferenceSubstep(World& world, bool reference) {
    world.UseReferenceSubstep(reference);
  }
  static void RebuildParticleTree(World& world) { world.RebuildParticleTree(); }
  /// The particle count from which the two-grid substeps take their wide kernels.
  static void SetWideSubstepParticles(World& world, int32_t particles) {
    world.wide_substep_particles = particles;
  }
  static std::optional<BodyDeviceRow> SharedBodyRow(const World& world) {
    return world.SharedBodyRow();
  }
};

}  // namespace plumo
