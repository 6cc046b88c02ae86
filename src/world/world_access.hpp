#pragma once

#include <optional>

#include "plumo/world.hpp"
#include "world/world_impl.hpp"

namespace plumo {

/// The one way past `World`'s interface: the library's free functions reach a world's members
/// through it, and the tests and benchmarks also run the step's single passes through it.
struct WorldAccess {
  static WorldImpl& Impl(World& world) { return *world.impl_; }
  static const WorldImpl& Impl(const World& world) { return *world.impl_; }
  static WorldState& State(World& world) { return *world.impl_; }
  static const WorldState& State(const World& world) { return *world.impl_; }
  static WorldState& State(WorldImpl& world) { return world; }
  static const WorldState& State(const WorldImpl& world) { return world; }

  /// For as many substeps as a frame can have: the grid passes then visit the whole grid.
  static void FillSubstepArguments(World& world) {
    Impl(world).FillSubstepArguments(World::kMaxSubstepsPerFrame);
  }
  static bool FillLagrangianForceArguments(World& world) {
    return Impl(world).FillLagrangianForceArguments();
  }
  static void RunConstraintIterations(World& world) {
    Impl(world).constraints.RunIterations(Impl(world).Context());
  }
  static bool ConstraintPassesRun(const World& world) {
    return Impl(world).constraints.PassesRun(Impl(world).config, Impl(world).kernels);
  }
  static void UseReferenceSubstep(World& world, bool reference) {
    Impl(world).UseReferenceSubstep(reference);
  }
  static void RebuildParticleTree(World& world) { Impl(world).RebuildParticleTree(); }
  /// The particle count from which the two-grid substeps take their wide kernels.
  static void SetWideSubstepParticles(World& world, int32_t particles) {
    Impl(world).wide_substep_particles = particles;
  }
  static std::optional<BodyDeviceRow> SharedBodyRow(const World& world) {
    return Impl(world).SharedBodyRow();
  }
};

}  // namespace plumo
