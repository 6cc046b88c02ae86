// The objects' way to their world, out of line so that their public headers need no link, and
// their serial numbers.
#include <atomic>
#include <random>

#include "plumo/body.hpp"
#include "plumo/body_emitter.hpp"
#include "plumo/collider.hpp"
#include "plumo/trigger.hpp"
#include "world/world_link.hpp"

namespace plumo {

uint64_t NewObjectSerial() {
  // Serials of one process are consecutive; its random start keeps two processes' apart.
  static std::atomic<uint64_t> next{[] {
    std::random_device seed;
    return (uint64_t{seed()} << 32 ^ seed()) | 1;
  }()};
  return next.fetch_add(1, std::memory_order_relaxed);
}

World* Body::GetWorld() const { return LinkedWorld(world_link); }
World* BodyEmitter::GetWorld() const { return LinkedWorld(world_link); }
World* Collider::GetWorld() const { return LinkedWorld(world_link); }
World* Trigger::GetWorld() const { return LinkedWorld(world_link); }

}  // namespace plumo
