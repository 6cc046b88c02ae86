#pragma once

#include <cstdint>
#include <deque>

#include "plumo/export.h"

namespace plumo {

/// Hands out the ids of a range of rows and takes them back, so that a world that keeps creating
/// and removing objects never runs out of rows while few of them live at once. A plain value:
/// copying it saves the allocator's whole state.
struct PLUMO_API IdPool {
  /// The lowest id that has never been handed out.
  int32_t next = 0;
  /// Ids given back, oldest first; they are handed out again in that order.
  std::deque<int32_t> released;

  IdPool() = default;
  explicit IdPool(int32_t first) : next(first) {}

  /// The longest-released id, else the next fresh one below `end`; -1 when every id below `end`
  /// is in use (the pool is left unchanged then).
  int32_t Take(int32_t end);
  /// Makes `id` available again. The caller gives back only ids it took, each once.
  void Give(int32_t id) { released.push_back(id); }
};

}  // namespace plumo
