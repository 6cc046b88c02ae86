// The Courant number each material type holds to, by the row's material value from the generated
// per-material table: a value no type has takes the least of them (never a row past the table),
// and a mesh body holds to 1 whatever its type.
#include <gtest/gtest.h>

#include <cstdint>

#include "kernels/constants.hpp"
#include "plumo/body.hpp"
#include "plumo/material.hpp"
#include "world/substep_plan.hpp"

namespace plumo {
namespace {

struct CourantCase {
  int32_t material;
  int32_t is_mesh;
  double courant;
};

class BreakingCourantTest : public ::testing::TestWithParam<CourantCase> {};

TEST_P(BreakingCourantTest, ComesFromTheMaterialsTable) {
  BodyDeviceRow row;
  row.material = GetParam().material;
  row.is_mesh = GetParam().is_mesh;
  EXPECT_EQ(BreakingCourantNumber(row), GetParam().courant);
}

constexpr int32_t Type(MaterialType type) { return static_cast<int32_t>(type); }

INSTANTIATE_TEST_SUITE_P(Types, BreakingCourantTest,
                         ::testing::Values(CourantCase{Type(MaterialType::Fluid), 0, 0.7},
                                           CourantCase{Type(MaterialType::Elastic), 0, 1.0},
                                           CourantCase{Type(MaterialType::Snow), 0, 1.3},
                                           CourantCase{Type(MaterialType::Sand), 0, 1.3},
                                           CourantCase{constants::kMaterialTypeCount, 0, 0.7},
                                           CourantCase{7, 0, 0.7}, CourantCase{-1, 0, 0.7},
                                           CourantCase{Type(MaterialType::Sand), 1, 1.0},
                                           CourantCase{Type(MaterialType::Fluid), 1, 1.0}));

}  // namespace
}  // namespace plumo
