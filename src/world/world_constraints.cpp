// The world's constraint methods: they hand the call to the constraints with the world's context.
#include "constraints/constraints.hpp"
#include "plumo/world.hpp"
#include "spatial/export_destination.hpp"
#include "world/world_impl.hpp"

namespace plumo {

// Each add call builds a fresh context, so the constraints see the world's current particle count
// and substep time.
void World::AddDistanceConstraintParticleParticle(int a, int b, float r) {
  impl_->GetConstraints().AddDistanceParticleParticle(impl_->Context(), a, b, r);
}

void World::AddDistanceConstraintParticlePoint(int a, const glm::vec2& point, float r) {
  impl_->GetConstraints().AddDistanceParticlePoint(impl_->Context(), a, point, r);
}

void World::AddPulleyConstraint(int a, int b, const glm::vec2& p1, const glm::vec2& p2, float r) {
  impl_->GetConstraints().AddPulley(impl_->Context(), a, b, p1, p2, r);
}

void World::SetConstraintIteration(int n) { impl_->GetConstraints().iterations = n; }

int32_t World::GetDistanceConstraintCount() const {
  return impl_->GetConstraints().world_cur_n_distance_constraints;
}

int32_t World::GetPulleyConstraintCount() const {
  return impl_->GetConstraints().world_cur_n_pulley_constraints;
}

// Copies the constraint lines into the caller's array and, on request, takes the world offset out
// of the copy, not out of the constraints' own data.
void WorldImpl::ExportDistanceAndPulleyConstraint(ti::NdArray<float>& lines,
                                                  bool eliminate_offset) {
  // When nothing was copied, the destination is neither shifted nor finished.
  if (!constraints.CopyLines(Context(), lines)) return;
  if (eliminate_offset) {
    // The whole destination moves, seen as rows of two points whatever its own shape.
    constexpr size_t kLineBytes = 4 * sizeof(float);
    // A copy of the descriptor: reshaping it changes this view, not the caller's array.
    TiNdArray rows = lines.ndarray();
    rows.shape.dim_count = 1;
    // Integer division drops an incomplete last line: 100 bytes hold 6 rows of 16.
    rows.shape.dims[0] = static_cast<uint32_t>(
        DestinationCapacity(lines.ndarray(), lines.memory().size()) / kLineBytes);
    rows.elem_shape.dim_count = 1;
    rows.elem_shape.dims[0] = 4;
    EliminateWorldOffsetVec4(ti::NdArray<float>(lines.memory().borrow(), rows));
  }
  // Runs after the optional shift, so both steps come before it.
  FinishCopy(runtime);
}

}  // namespace plumo
