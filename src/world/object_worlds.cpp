// The objects' way to their world, out of line so that their public headers need no link.
#include "plumo/body.hpp"
#include "plumo/body_emitter.hpp"
#include "plumo/collider.hpp"
#include "plumo/trigger.hpp"
#include "world/world_link.hpp"

namespace plumo {

World* Body::GetWorld() const { return LinkedWorld(world_link); }
World* BodyEmitter::GetWorld() const { return LinkedWorld(world_link); }
World* Collider::GetWorld() const { return LinkedWorld(world_link); }
World* Trigger::GetWorld() const { return LinkedWorld(world_link); }

}  // namespace plumo
