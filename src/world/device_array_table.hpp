#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "world/world_state.hpp"

namespace plumo {

/// What an array's rows are counted in.
enum class ArrayRows {
  Grid,       ///< coarse grid, two dimensions
  FineGrid,   ///< fine grid, two dimensions
  FineLines,  ///< one row per fine cell
  Triggers,
  Bodies,
  Particles,
  Elements,
  Constraints,
  OutlineLines,
  One,
  Two,
};

/// The switch an array depends on; such arrays stay empty while it is off.
enum class ArraySwitch { Always, Constraints, Debug };

/// One device array of the world: its name (which is also the name of the kernel parameters it is
/// passed as), its member, row kind, element shape and host access.
struct DeviceArrayEntry {
  const char* name;
  ti::NdArray<float>& (*f32)(WorldState&);  ///< set for f32 arrays: the array in a world
  ti::NdArray<int>& (*i32)(WorldState&);    ///< set for i32 arrays
  ArrayRows rows;
  std::vector<uint32_t> elem_shape;
  bool host;
  ArraySwitch when;
};

/// Every device array of the world, in allocation order: the grid group first.
const std::vector<DeviceArrayEntry>& DeviceArrayTable();

/// The world array of that name; null when the world has none.
const DeviceArrayEntry* FindDeviceArray(std::string_view name);

/// The shape an array has for a configuration.
std::vector<uint32_t> ArrayShape(const DeviceArrayEntry& spec, const WorldConfig& config);

/// True when the configuration allocates the array.
bool IsArrayEnabled(const DeviceArrayEntry& spec, const WorldConfig& config);

/// The array's descriptor in a world (memory null when it holds none).
const TiNdArray& ArrayDescriptor(const DeviceArrayEntry& spec, const WorldState& state);

}  // namespace plumo
