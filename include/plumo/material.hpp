#pragma once

#include <cstdint>

namespace plumo {

/// Constitutive model of a body's particles.
enum class MaterialType : int32_t {
  Fluid = 0,    ///< no shear resistance; only the volume change remains
  Elastic = 1,  ///< elastic, no plasticity, no hardening
  Snow = 2,     ///< elastoplastic with clamped stretches and hardening
  Sand = 3,     ///< Drucker-Prager plasticity
  Rigid = 4,    ///< one rigid body: its particles keep their distances; E and nu are not used
};

/// Material model and constants of a body. Same layout as the C record `PmMaterial`.
/// `youngs_modulus` is in pascals in a world with `WorldConfig::youngs_modulus_in_pascals`, for
/// particle and mesh bodies alike; otherwise it is multiplied by 1e6 on its way to the device while
/// the world's `scale_E_by_1e6` is set (the default).
struct Material {
  MaterialType type = MaterialType::Elastic;  ///< constitutive model
  float density = 1.0f;                       ///< mass per unit area, at least 1e-6
  float youngs_modulus = 1000.0f;             ///< Young's modulus E
  float poisson_ratio = 0.2f;                 ///< Poisson's ratio nu

  /// Elastic, density 1, E 1000, nu 0.2.
  Material() = default;
  /// Stores the given values in field order.
  Material(MaterialType type, float density, float youngs_modulus, float poisson_ratio)
      : type(type),
        density(density),
        youngs_modulus(youngs_modulus),
        poisson_ratio(poisson_ratio) {}
};

static_assert(sizeof(Material) == 16, "Material must match the 16-byte PmMaterial");

}  // namespace plumo
