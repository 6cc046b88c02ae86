#pragma once

// Which device rows the world's bodies will have in the next substeps, counted as they change, so
// that a frame learns whether all bodies share one row (or one material type) without a scan.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "plumo/body.hpp"
#include "plumo/material.hpp"
#include "plumo/world_config.hpp"
#include "world/world_state.hpp"

namespace plumo {

class BodyRowTally {
 public:
  /// Counts `body` with its next row (`NextDeviceRow`), in place of the row it was counted with.
  /// Called wherever that row or the set of added bodies changes.
  void Count(const Body& body, const WorldConfig& config);
  /// The body of id `id` is no longer added.
  void Forget(int32_t id);
  /// Counts exactly `bodies` (after they were replaced as a whole).
  void Recount(const std::unordered_map<int, std::shared_ptr<Body>>& bodies,
               const WorldConfig& config);

  /// The row every counted body has, if there is at least one and they all have the same, bit for
  /// bit.
  std::optional<BodyDeviceRow> SharedRow() const;
  /// The material type every counted body has, if they share one.
  std::optional<MaterialType> SharedMaterialType() const;
  /// Whether some counted body has the material type.
  bool Has(MaterialType type) const { return types_.count(static_cast<int32_t>(type)) > 0; }

 private:
  using RowBits = std::array<uint32_t, 6>;
  static RowBits BitsOf(const BodyDeviceRow& row);
  void Add(const BodyDeviceRow& row);
  void Remove(const BodyDeviceRow& row);

  std::unordered_map<int32_t, BodyDeviceRow> counted_;  ///< each counted body's row, by id
  std::map<RowBits, int32_t> rows_;                     ///< bodies per distinct row
  std::map<int32_t, int32_t> types_;                    ///< bodies per material type
};

/// The world's tally, made at its first use.
BodyRowTally& BodyRows(WorldState& world);

}  // namespace plumo
