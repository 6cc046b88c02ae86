#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/material.hpp"
#include "plumo/world.hpp"

namespace plumo::bench {

/// One benchmark scene: a single block of one material resting just above the floor wall.
struct Scene {
  std::string name;
  MaterialType material = MaterialType::Fluid;
  int32_t particle_count = 0;
};

/// Density (mass per unit area) and Young's modulus on the device shared by every scene.
constexpr float kDensity = 1000.0f;
constexpr float kDeviceYoungsModulus = 1e5f;
constexpr float kPoissonRatio = 0.2f;

/// The standard scenes: fluid, elastic and sand blocks of 8k, 32k and 90k particles.
std::vector<Scene> StandardScenes();

/// The lattice a block of `count` particles occupies, in world coordinates of the unit domain.
/// Blocks fill (0.5 dx)^2 per particle while they fit; larger ones are packed denser. The Python
/// peer builds the very same lattice.
std::vector<glm::vec2> BlockPositions(int32_t count, float dx);

/// Adds the scene's block to the world as dynamic custom bodies (one per band of at most 50000
/// particles; density 1000, E 1e5 on the device, nu 0.2) and uploads them at once.
void PlaceScene(World& world, const Scene& scene);

}  // namespace plumo::bench
