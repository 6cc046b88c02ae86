/*
 * Keeps the row each body was counted with, and two counts derived from those rows: bodies per
 * distinct row and per material type. An entry leaves its map with its last body, so a map of size
 * one means that all counted bodies agree. Changes go through the remembered row, which keeps the
 * three maps in step.
 */
#include "bodies/body_row_tally.hpp"

#include <cstring>

#include "bodies/body_kernel_values.hpp"

namespace plumo {

namespace {

// Keys compare bit patterns, so 0.0f and -0.0f are different rows, and a NaN still has a usable
// place in the ordered map.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Removes one of `key` from a count, and the entry with the last one.
template <typename Key>
void Decrement(std::map<Key, int32_t>& counts, const Key& key) {
  const auto it = counts.find(key);
  if (it != counts.end() && --it->second <= 0) counts.erase(it);
}

}  // namespace

BodyRowTally::RowBits BodyRowTally::BitsOf(const BodyDeviceRow& row) {
  return {static_cast<uint32_t>(row.material),
          Bits(row.p_mass),
          Bits(row.p_vol),
          Bits(row.E),
          Bits(row.nu),
          static_cast<uint32_t>(row.is_mesh)};
}

void BodyRowTally::Add(const BodyDeviceRow& row) {
  ++rows_[BitsOf(row)];
  ++types_[row.material];
}

void BodyRowTally::Remove(const BodyDeviceRow& row) {
  Decrement(rows_, BitsOf(row));
  Decrement(types_, row.material);
}

void BodyRowTally::Count(const Body& body, const WorldConfig& config) {
  // Takes out the body's earlier row first; otherwise a recounted body would be counted twice.
  Forget(body.id);
  const BodyDeviceRow row = NextDeviceRow(body, config);
  counted_[body.id] = row;
  Add(row);
}

void BodyRowTally::Forget(int32_t id) {
  const auto it = counted_.find(id);
  if (it == counted_.end()) return;
  // Subtracts the stored row, since the body's own values may have changed since it was counted.
  Remove(it->second);
  counted_.erase(it);
}

void BodyRowTally::Recount(const std::unordered_map<int, std::shared_ptr<Body>>& bodies,
                           const WorldConfig& config) {
  counted_.clear();
  rows_.clear();
  types_.clear();
  for (const auto& [id, body] : bodies) {
    if (body) Count(*body, config);
  }
}

std::optional<BodyDeviceRow> BodyRowTally::SharedRow() const {
  if (rows_.size() != 1 || counted_.empty()) return std::nullopt;
  // Any counted body has the one row.
  return counted_.begin()->second;
}

std::optional<MaterialType> BodyRowTally::SharedMaterialType() const {
  // Can hold where `SharedRow` does not, as with two bodies of one type but different densities.
  if (types_.size() != 1) return std::nullopt;
  return static_cast<MaterialType>(types_.begin()->first);
}

BodyRowTally& BodyRows(WorldState& world) {
  if (!world.body_rows) world.body_rows = std::make_unique<BodyRowTally>();
  return *world.body_rows;
}

}  // namespace plumo
