// Body emitters: a stored body description, emitted periodically inside a frame window, and the
// countdown that removes each emitted body again.
#include "plumo/body_emitter.hpp"

#include "plumo/world.hpp"

namespace plumo {

void BodyEmitter::SetBodyParameter(const Material& new_material, const Kinematics& new_kinematics,
                                   const Shape& new_shape, int new_tag) {
  tag = new_tag;
  material = new_material;
  kinematics = new_kinematics;
  shape = new_shape.clone();
  has_parameters = true;
}

void BodyEmitter::SetCustomBodyParameter(const Material& new_material,
                                         const Kinematics& new_kinematics,
                                         const std::vector<glm::vec2>& new_positions, int new_tag) {
  tag = new_tag;
  material = new_material;
  kinematics = new_kinematics;
  shape.reset();
  positions = new_positions;
  has_parameters = true;
}

void BodyEmitter::SetMeshBodyParameter(const Material& new_material,
                                       const Kinematics& new_kinematics,
                                       const std::vector<glm::vec2>& vertices,
                                       const std::vector<int>& new_indices, int new_tag) {
  SetCustomBodyParameter(new_material, new_kinematics, vertices, new_tag);
  indices = new_indices;
}

void BodyEmitter::Emit() {
  if (World* world = GetWorld()) world->EmitBodyEmitter(this);
}

std::shared_ptr<Body> BodyEmitter::UpdateEmitting(int frame) {
  if (!has_parameters || frequency == 0) return nullptr;
  if (frame < frame_of_begin_emitting || frame >= frame_of_end_emitting) return nullptr;
  // 64 bits: the difference of two 32-bit frames, and its remainder by -1, never overflow.
  const int64_t since_begin = static_cast<int64_t>(frame_of_begin_emitting) - frame;
  if (since_begin % static_cast<int64_t>(frequency) != 0) return nullptr;
  return EmitOnce();
}

void BodyEmitter::UpdateLifetimes(std::vector<int>& expired) {
  for (auto it = remaining_lifetimes.begin(); it != remaining_lifetimes.end();) {
    // A count of 1 or less is up after this step (tested before the decrement, which then
    // cannot overflow).
    if (it->second > 1) {
      --it->second;
      ++it;
      continue;
    }
    // A body the world already let go of (removed early, or refused) must not take down the
    // body that has its id now.
    const auto body = emitted_bodies.find(it->first);
    if (body != emitted_bodies.end() && body->second && body->second->GetWorld() != nullptr) {
      expired.push_back(it->first);
    }
    emitted_bodies.erase(it->first);
    it = remaining_lifetimes.erase(it);
  }
}

std::shared_ptr<Body> BodyEmitter::EmitOnce() {
  World* world = GetWorld();
  if (!world) return nullptr;
  std::shared_ptr<Body> body;
  if (shape) {
    body = world->CreateBody(material, kinematics, *shape, tag, 1.0f);
  } else if (!indices.empty()) {
    if (positions.empty()) return nullptr;  // a mesh without vertices
    body = world->CreateMeshBody(material, kinematics, positions, indices, tag);
  } else {
    body = world->CreateCustomBody(material, kinematics, positions, tag);
  }
  if (body->GetWorld() == nullptr) return body;  // refused at creation: nothing to count down
  emitted_bodies[body->GetBodyId()] = body;
  remaining_lifetimes[body->GetBodyId()] = lifetime;
  return body;
}

}  // namespace plumo
