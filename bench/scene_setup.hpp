#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plumo/material.hpp"
#include "plumo/world.hpp"

namespace plumo::bench {

/// One benchmark scene: a single block of one material resting just above the floor wall.
/// Density (mass per unit area) and Young's modulus on the device of the standard scenes.
constexpr float kDensity = 1000.0f;
constexpr float kDeviceYoungsModulus = 1e5f;
constexpr float kPoissonRatio = 0.2f;

struct Scene {
  std::string name;
  MaterialType material = MaterialType::Fluid;
  int32_t particle_count = 0;
  float density = kDensity;
  float device_youngs_modulus = kDeviceYoungsModulus;
};

/// The benchmark world: a `grid` x `grid` grid (128 unless told) over the unit square with walls,
/// the given substep time, world query on or off.
WorldConfig SceneConfig(float substep_dt, bool world_query, int32_t grid = 128);

/// The standard scenes: fluid, elastic and sand blocks of 8k, 32k and 90k particles, and soft
/// water (device E 400 at density 1, as small Taichi examples use) of 8k and 32k.
std::vector<Scene> StandardScenes();

/// Adds the scene's block to the world as dynamic square box bodies made with `CreateBody`
/// (the scene's density and device E, nu 0.2) and uploads them at once. The boxes are sized on
/// the library's sample table so that together they hold exactly `particle_count` particles;
/// blocks larger than one box of at most 0.8 x 0.8 are built from several equal boxes over the
/// same square (a denser block). Meant for the bench's unit domain.
void PlaceScene(World& world, const Scene& scene);

/// The live particle positions, x and y per particle, through the host staging copy (waits for
/// the device).
std::vector<float> LivePositions(World& world);

/// Compute dispatches queued by the world's kernels so far: launches times each kernel's tasks.
uint64_t DispatchesSoFar(const World& world);

}  // namespace plumo::bench
