#include "device/id_pool.hpp"

namespace plumo {

int32_t IdPool::Take(int32_t end) {
  // A released id may lie at or past a smaller `end` than it was taken under; it is kept for later.
  for (auto it = released.begin(); it != released.end(); ++it) {
    if (*it < end) {
      const int32_t id = *it;
      released.erase(it);
      return id;
    }
  }
  if (next >= end) return -1;
  return next++;
}

}  // namespace plumo
