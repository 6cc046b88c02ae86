// Exports of world data into the caller's device arrays and textures: grid textures, the collider
// normals as lines, the triangles and the particle positions.
#include <algorithm>

#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "world/world_impl.hpp"
#include "spatial/export_destination.hpp"
#include "device/kernel_call.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

constexpr const char* kDebugOffWarning =
    "Exporting buffer won't be working when enable_debug is disabled!";

// Debug exports warn when debug output is off, and do nothing before the arrays exist.
bool CanExportDebug(const WorldImpl& world) {
  if (!world.GetWorldConfig().enable_debug) {
    PrintFeatureWarning(kDebugOffWarning);
    return false;
  }
  return world.CanDoDeviceWork();
}

uint64_t ByteSize(const ti::NdArray<int>& a) { return a.scalar_count() * sizeof(int32_t); }
uint64_t ByteSize(const ti::NdArray<float>& a) { return a.scalar_count() * sizeof(float); }

// Paints `grid` (size w x h) into the texture; the texture is checked first.
void PaintTexture(WorldState& world, const char* operation, const TiTexture& texture,
                  glm::ivec2 size, const ti::NdArray<int>& grid, int y_flipped, float scale) {
  const uint32_t w = static_cast<uint32_t>(std::max(size.x, 0));
  const uint32_t h = static_cast<uint32_t>(std::max(size.y, 0));
  if (!AcceptsTexture(operation, texture, w, h)) return;
  KernelCall(world.kernels.initialize_texture_from_ndarray, world)
      .Set(arg::tex_size, size)
      .Set(arg::tex, texture)
      .Set(arg::img, grid)
      // Any other flip value would mirror about a wrong row.
      .Set(arg::y_flipped, y_flipped != 0 ? 1 : 0)
      .Set(arg::scale, scale)
      .Launch();
}

}  // namespace

void WorldImpl::ExportCollisionTexture(const TiTexture& texture, int y_flipped, float scale) {
  if (!CanExportDebug(*this)) return;
  PaintTexture(*this, "ExportCollisionTexture", texture, config.n_grid, grid_collider_num,
               y_flipped, scale);
}

void WorldImpl::ExportFineGridCollisionTexture(const TiTexture& texture, int y_flipped,
                                               float scale) {
  if (!CanExportDebug(*this)) return;
  PaintTexture(*this, "ExportFineGridCollisionTexture", texture, config.FineGridSize(),
               grid_collider_num_fine, y_flipped, scale);
}

void WorldImpl::ExportFineGridTriggerTexture(const TiTexture& texture, int y_flipped, float scale) {
  if (!CanExportDebug(*this)) return;
  PaintTexture(*this, "ExportFineGridTriggerTexture", texture, config.FineGridSize(), grid_trigger,
               y_flipped, scale);
}

void WorldImpl::ExportGridColliderSdfGradFineD2D(ti::NdArray<float>& destination,
                                                 float line_length) {
  if (!CanExportDebug(*this)) return;
  const char* operation = "ExportGridColliderSdfGradFineD2D";
  const uint64_t bytes = ByteSize(grid_collider_sdf_grad_line_fine);
  // Checked before the launch too: a refused destination costs no device work.
  if (!AcceptsDestination(operation, destination.ndarray(), destination.memory().size(),
                          TI_DATA_TYPE_F32, bytes)) {
    return;
  }
  KernelCall(kernels.export_collider_sdf_line_fine, *this)
      .Set(arg::line_length, line_length)
      .Launch();
  if (CopyToDestination(operation, runtime, grid_collider_sdf_grad_line_fine, bytes, destination)) {
    FinishCopy(runtime);
  }
}

void WorldImpl::ExportElementIndicesD2D(ti::NdArray<unsigned int>& destination) {
  if (!CanExportDebug(*this)) return;
  if (CopyToDestination("ExportElementIndicesD2D", runtime, element_indices,
                        ByteSize(element_indices), destination)) {
    FinishCopy(runtime);
  }
}

void WorldImpl::ExportParticlePositionsD2D(ti::NdArray<float>& destination, bool eliminate_offset) {
  if (!CanDoDeviceWork()) return;
  const uint64_t bytes = ByteSize(particle_x);
  if (!CopyToDestination("ExportParticlePositionsD2D", runtime, particle_x, bytes, destination) ||
      !eliminate_offset) {
    return;
  }
  // Only the copied rows move, whatever the destination's own shape.
  TiNdArray copied = particle_x.ndarray();
  copied.memory = destination.ndarray().memory;
  EliminateWorldOffset(ti::NdArray<float>(destination.memory().borrow(), copied));
}

}  // namespace plumo
