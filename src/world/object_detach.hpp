// What a world does to an object it lets go of (a removal, or the world's destruction): the object
// may outlive the world and its runtime, so it keeps no device memory and no way back to the world.
#pragma once

#include <taichi/cpp/taichi.hpp>

#include "plumo/body.hpp"
#include "plumo/body_emitter.hpp"
#include "plumo/collider.hpp"
#include "plumo/trigger.hpp"

namespace plumo {

/// Frees the body's staging arrays. Its link is the world's own and goes dark with it.
inline void ReleaseDeviceArrays(Body& body) {
  body.new_particle_local_x = ti::NdArray<float>();
  body.new_particle_count = ti::NdArray<int>();
  body.new_particle_lifetime = ti::NdArray<int>();
  body.new_element_indices = ti::NdArray<int>();
}

/// Frees the body's staging arrays and cuts its link: a body the world let go of reaches no body
/// that later takes its id.
inline void Detach(Body& body) {
  ReleaseDeviceArrays(body);
  body.world_link.reset();
}

/// Frees the collider's triangles and cuts its link.
inline void Detach(Collider& collider) {
  collider.mesh_vertices = ti::NdArray<float>();
  collider.mesh_indices = ti::NdArray<int>();
  collider.world_link.reset();
}

/// Frees the trigger's triangles and cuts its link.
inline void Detach(Trigger& trigger) {
  trigger.mesh_vertices = ti::NdArray<float>();
  trigger.mesh_indices = ti::NdArray<int>();
  trigger.world_link.reset();
}

/// Cuts the emitter's link and frees the staging arrays of the bodies it still holds.
inline void Detach(BodyEmitter& emitter) {
  for (auto& [id, body] : emitter.emitted_bodies) ReleaseDeviceArrays(*body);
  emitter.world_link.reset();
}

}  // namespace plumo
