#pragma once

// A world's snapshot, for the snapshot tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plumo/world.hpp"

namespace plumo::testing {

/// The world's snapshot; a failed save fails the test.
inline std::vector<uint8_t> Save(World& world) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(world.SaveState(bytes), SnapshotStatus::Ok);
  return bytes;
}

}  // namespace plumo::testing
