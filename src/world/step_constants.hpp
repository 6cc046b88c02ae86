#pragma once

#include <string_view>

#include <taichi/taichi.h>

#include "world/world_state.hpp"

namespace plumo {

/// The world-wide scalars kernels take under their own parameter names (`world_dt` is the substep
/// time the frame takes, `world_dx` the cell size, `world_offset_0` / `_1` the offset, and so on), read from the
/// world at the moment of the call. Sets `value` and returns true when `name` is one of them.
bool FindStepConstant(const WorldState& world, std::string_view name, TiArgument& value);

}  // namespace plumo
