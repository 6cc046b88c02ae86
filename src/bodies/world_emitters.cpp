// The world's emitters: creation, one-off emission, and the step phase that drives them.
#include <memory>
#include <vector>

#include "plumo/body_emitter.hpp"
#include "world/world_impl.hpp"

namespace plumo {

BodyEmitterHandle WorldImpl::CreateBodyEmitter() {
  body_emitters.push_back(std::make_shared<BodyEmitter>(Link()));
  return body_emitters.back()->GetHandle();
}

void WorldImpl::EmitBodyEmitter(BodyEmitter* emitter) {
  // Only this world's emitters add bodies to it.
  if (emitter == nullptr || emitter->GetWorld() != Owner() || !emitter->has_parameters) return;
  emitter->EmitOnce();
}

void WorldImpl::UpdateEmitters() {
  std::vector<int> expired;
  for (const std::shared_ptr<BodyEmitter>& emitter : body_emitters) {
    emitter->UpdateEmitting(frame);
    emitter->UpdateLifetimes(expired);
  }
  // Removed at the start of the next step.
  bodies_to_remove.insert(bodies_to_remove.end(), expired.begin(), expired.end());
}

}  // namespace plumo
