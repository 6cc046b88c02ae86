// The fast path's per-material kernels, picked by value from the table generated with the kernels'
// material list: each material type gets the kernel built for it alone, and a value no material
// type has gets the general kernel (never a row past the table); each comes without and with
// deterministic stepping's fixed-point sums.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plumo/plumo.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "device/kernel_signature.hpp"
#include "world/two_grid_kernel.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::TinyWorld;

struct VariantCase {
  std::optional<MaterialType> type;
  const char* kernel;  ///< without the suffixes of the deterministic and the wide copies
};

class TwoGridKernelTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(TwoGridKernelTest, PicksTheKernelBuiltForTheType) {
  World world(testing::TestRuntime(), true, TinyWorld());
  ASSERT_TRUE(world.IsInitialized());
  const WorldKernels& kernels = WorldAccess::State(world).kernels;
  for (const bool deterministic : {false, true}) {
    for (const bool wide : {false, true}) {
      const KernelSignature* signature =
          TwoGridKernel(kernels, GetParam().type, wide, deterministic).Signature();
      ASSERT_NE(signature, nullptr);
      EXPECT_EQ(std::string(signature->name), std::string(GetParam().kernel) +
                                                   (deterministic ? "_deterministic" : "") +
                                                   (wide ? "_wide" : ""));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, TwoGridKernelTest,
    ::testing::Values(VariantCase{MaterialType::Fluid, "substep_on_two_grids_fluid"},
                      VariantCase{MaterialType::Elastic, "substep_on_two_grids_elastic"},
                      VariantCase{MaterialType::Snow, "substep_on_two_grids_snow"},
                      VariantCase{MaterialType::Sand, "substep_on_two_grids_sand"},
                      VariantCase{std::nullopt, "substep_on_two_grids"},
                      // The first value past the last type, and ones outside on either side.
                      VariantCase{static_cast<MaterialType>(constants::kMaterialTypeCount),
                                  "substep_on_two_grids"},
                      VariantCase{static_cast<MaterialType>(7), "substep_on_two_grids"},
                      VariantCase{static_cast<MaterialType>(-1), "substep_on_two_grids"}));

}  // namespace
}  // namespace plumo
