#pragma once

// The configuration every test world starts from, and the fixture that holds one world.
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include "plumo/collision_parameter.hpp"
#include "plumo/world.hpp"
#include "plumo/world_config.hpp"
#include "test_runtime.hpp"
#include "world/world_access.hpp"

namespace plumo::testing {

/// A small world for fast tests: a 16 x 16 grid (super-sampling as by default), room for 64
/// particles, 8 bodies, 8 triggers, 8 elements, 8 constraints and 8 outline lines, no walls, no
/// debug output, default gravity and substep. A test states only what matters to it, for example
/// `TinyWorld().Grid(32).Particles(4000).Walls()`; the builder converts to a `WorldConfig`.
class TinyWorld {
 public:
  TinyWorld() {
    c_.n_grid = {16, 16};
    c_.max_n_particles = 64;
    c_.max_n_bodies = 8;
    c_.max_n_triggers = 8;
    c_.max_n_elements = 8;
    c_.max_n_constraints = 8;
    c_.max_n_outline_lines = 8;
    c_.has_initial_wall_boundary = false;
    c_.enable_debug = false;
  }

  /// Starts from another configuration instead.
  explicit TinyWorld(const WorldConfig& config) : c_(config) {}

  TinyWorld& Grid(int n) { return Grid(n, n); }
  TinyWorld& Grid(int x, int y) { return Set(c_.n_grid, glm::ivec2(x, y)); }
  TinyWorld& SuperSampling(int s) { return Set(c_.super_sampling, s); }
  TinyWorld& Particles(int n) { return Set(c_.max_n_particles, n); }
  TinyWorld& Bodies(int n) { return Set(c_.max_n_bodies, n); }
  TinyWorld& Triggers(int n) { return Set(c_.max_n_triggers, n); }
  TinyWorld& Elements(int n) { return Set(c_.max_n_elements, n); }
  TinyWorld& Constraints(int n) { return Set(c_.max_n_constraints, n); }
  TinyWorld& OutlineLines(int n) { return Set(c_.max_n_outline_lines, n); }
  TinyWorld& Substep(float dt) { return Set(c_.substep_dt, dt); }
  TinyWorld& Gravity(glm::vec2 g) { return Set(c_.gravity, g); }
  TinyWorld& NoGravity() { return Gravity({0.0f, 0.0f}); }
  TinyWorld& Offset(glm::vec2 offset) { return Set(c_.offset, offset); }
  TinyWorld& Extent(glm::vec2 extent) { return Set(c_.extent, extent); }
  TinyWorld& Boundary(const CollisionParameter& p) {
    return Set(c_.boundary_collision_parameter, p);
  }
  TinyWorld& Walls(bool on = true) { return Set(c_.has_initial_wall_boundary, on); }
  TinyWorld& Debug(bool on = true) { return Set(c_.enable_debug, on); }
  TinyWorld& ConstraintsOn(bool on = true) { return Set(c_.enable_constraints, on); }
  TinyWorld& Query(bool on = true) { return Set(c_.enable_world_query, on); }
  TinyWorld& OutOfDomainPolicy(int policy) { return Set(c_.out_world_boundary_policy, policy); }
  TinyWorld& LagrangianForceScale(float s) { return Set(c_.lagrangian_force_scale, s); }

  /// The configuration, with its derived fields computed.
  WorldConfig Build() const {
    WorldConfig config = c_;
    config.UpdateDerivedFields();
    return config;
  }
  operator WorldConfig() const { return Build(); }

 private:
  template <typename T, typename V>
  TinyWorld& Set(T& field, const V& value) {
    field = value;
    return *this;
  }

  WorldConfig c_;
};

/// A frame that applies what was requested since the last one but runs no substep: one of 1e-30 s
/// at a substep time of 0 (the configured substep is restored after it). A frame of dt 0 is a
/// paused frame instead, which runs nothing at all.
inline void StepWithoutSubsteps(World& world) {
  // A substep of no time, which the setter refuses, runs none.
  float& substep_dt = WorldAccess::State(world).config.substep_dt;
  const float kept = substep_dt;
  substep_dt = 0.0f;
  world.Step(1e-30f);
  substep_dt = kept;
}

/// A fixture holding one world, initialised at construction on the test runtime.
class WorldTest : public ::testing::Test {
 protected:
  explicit WorldTest(const WorldConfig& config = TinyWorld())
      : world(TestRuntime(), true, config) {}

  World world;
  /// The world's members, for tests that arrange or inspect them directly.
  WorldState& state = WorldAccess::State(world);
};

}  // namespace plumo::testing
