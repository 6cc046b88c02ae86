// Host-side queries: particles and bodies inside a trigger or any shape, the nearest particle, and
// the body and collider queries this world does not answer.
#include <memory>
#include <unordered_set>
#include <utility>

#include "world/world_impl.hpp"
#include "spatial/particle_tree.hpp"
#include "spatial/shape_region.hpp"
#include "world/query_timer.hpp"

namespace plumo {

namespace {

std::vector<int> ParticlesIn(const ParticleTree* tree, const ShapeRegion& region) {
  std::vector<int> slots;
  if (tree == nullptr) return slots;
  // The rectangle alone is too wide: for a circle of radius 2 at the origin it holds (1.9, 1.9),
  // which lies about 2.69 away and which Contains turns down.
  tree->Query(
      region.Low(), region.High(), [&region](glm::vec2 point) { return region.Contains(point); },
      slots);
  return slots;
}

}  // namespace

// Keeps the tree object between builds and clears the stale mark only after Build has taken in the
// current host positions.
void WorldImpl::RebuildParticleTree() {
  if (!particle_tree) particle_tree = std::make_unique<ParticleTree>();
  particle_tree->Build(particle_position_host, world_cur_n_particles);
  particle_tree_stale = false;
}

// Rebuilds lazily: the first query after the tree was marked stale pays for the build, later ones
// reuse it. The result is null if no tree was built and none is due.
const ParticleTree* WorldImpl::CurrentParticleTree() {
  if (particle_tree_stale) RebuildParticleTree();
  return particle_tree.get();
}

// Hands out the list UpdateTriggerContacts filled, without a new search; an empty handle or one
// from another world gets an empty list.
std::vector<int> WorldImpl::QueryTriggerParticles(TriggerHandle handle) {
  const QueryTimer timed(profiler);
  if (!handle || handle->GetWorld() != Owner()) return {};
  return handle->particles_inside;
}

// The set folds particles of one body together: slots 4, 5 and 9 with body ids 2, 2 and 7 give 2
// and 7, in no fixed order.
std::vector<int> WorldImpl::QueryTriggerBodies(TriggerHandle handle) {
  std::unordered_set<int> ids;
  for (int slot : QueryTriggerParticles(handle)) {
    // The tree and the body ids are read by the same step, so every slot has its id.
    if (static_cast<size_t>(slot) < particle_body_id_host.size()) {
      ids.insert(particle_body_id_host[static_cast<size_t>(slot)]);
    }
  }
  return std::vector<int>(ids.begin(), ids.end());
}

std::vector<int> WorldImpl::QueryParticlesInShape(const Shape& shape, glm::vec2 center,
                                                  float rotation) {
  const QueryTimer timed(profiler);
  const std::optional<ShapeRegion> region = ShapeRegion::Of(shape, center, rotation);
  return region ? ParticlesIn(CurrentParticleTree(), *region) : std::vector<int>{};
}

int WorldImpl::QueryNearestParticle(glm::vec2 point, float max_distance) {
  const QueryTimer timed(profiler);
  const ParticleTree* tree = CurrentParticleTree();
  // -1 stands for no tree to search.
  return tree != nullptr ? tree->Nearest(point, max_distance) : -1;
}

// These answers are fixed and ignore their arguments, so an empty list or false here does not mean
// that nothing touches.
std::vector<int> WorldImpl::QueryBodyBodies(std::shared_ptr<Body>) { return {}; }
std::vector<int> WorldImpl::QueryBodyParticles(std::shared_ptr<Body>) { return {}; }
bool WorldImpl::QueryBodyBody(std::shared_ptr<Body>, std::shared_ptr<Body>) { return false; }
bool WorldImpl::QueryBodyCollider(std::shared_ptr<Body>, ColliderHandle) { return false; }
bool WorldImpl::QueryBodyTrigger(std::shared_ptr<Body>, TriggerHandle) { return false; }
std::vector<int> WorldImpl::QueryColliderBodies(ColliderHandle) { return {}; }
std::vector<int> WorldImpl::QueryColliderParticles(ColliderHandle) { return {}; }

}  // namespace plumo
