// C functions that hand world arrays to the host: descriptors and texture exports.
#include "capi/world_handle.hpp"
#include "plumo/plumo.h"

namespace {

// The array behind a buffer id; null for ids outside the table.
const TiNdArray* BufferDescriptor(const plumo::World& world, uint32_t buffer_id) {
  switch (buffer_id) {
    case PM_BUFFER_PARTICLE_NUM: return &world.GetParticleNumNdArray().ndarray();
    case PM_BUFFER_PARTICLE_POSITION: return &world.GetParticlePositionNdArray().ndarray();
    case PM_BUFFER_PARTICLE_VELOCITY: return &world.GetParticleVelocityNdArray().ndarray();
    case PM_BUFFER_PARTICLE_TAG: return &world.GetParticleTagNdArray().ndarray();
    case PM_BUFFER_PARTICLE_ID: return &world.GetParticleIdNdArray().ndarray();
    case PM_BUFFER_GRID_COLLIDER_NUM_FINE: return &world.GetGridColliderNumFineNdarray().ndarray();
    case PM_BUFFER_GRID_TRIGGER_ID_FINE: return &world.GetGridTriggerIdFineNdarray().ndarray();
    case PM_BUFFER_ELEMENT_INDICES: return &world.GetElementIndicesNdarray().ndarray();
    default: return nullptr;
  }
}

}  // namespace

void pm_get_buffer(PmWorld world, uint32_t buffer_id, TiNdArray* ndarray) {
  if (world == nullptr || ndarray == nullptr || buffer_id > PM_BUFFER_ELEMENT_INDICES) return;
  plumo::World& w = *world->world;
  // A C world creates its device arrays at its first step; a host binding them before that gets
  // real arrays rather than empty descriptors.
  if (!w.IsInitialized() && w.IsUsable()) w.Initialize();
  *ndarray = *BufferDescriptor(w, buffer_id);
}

void pm_export_buffer_to_texture(PmWorld world, uint32_t buffer_id, int32_t y_flipped, float scale,
                                 const TiTexture* texture) {
  if (world == nullptr || texture == nullptr) return;
  if (buffer_id == PM_BUFFER_GRID_COLLIDER_NUM_FINE) {
    world->world->ExportFineGridCollisionTexture(*texture, y_flipped, scale);
  } else if (buffer_id == PM_BUFFER_GRID_TRIGGER_ID_FINE) {
    world->world->ExportFineGridTriggerTexture(*texture, y_flipped, scale);
  }
}
