#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/export.h"

namespace plumo {

/// One particle in a `ParticleTree`: its position and slot, and the two halves of its subtree.
struct ParticleTreeNode {
  int32_t axis = 0;       ///< 0 when the node splits its subtree on x, 1 on y
  int32_t left = -1;      ///< node holding the half not above `point` on `axis`; -1 for none
  int32_t right = -1;     ///< node holding the half not below `point` on `axis`; -1 for none
  glm::vec2 point{0.0f};  ///< the particle's position
  int32_t index = 0;      ///< the particle's slot in the host copies of the step

  /// The coordinate the node splits at; not-a-number counts as +infinity, as in the build's order.
  float Split() const {
    const float v = point[axis];
    return std::isnan(v) ? std::numeric_limits<float>::infinity() : v;
  }
};

/// A 2-d tree over the particle positions a step left on the host. Nodes live in one vector and
/// refer to each other by position in it, so a rebuild reuses the storage of the last one.
/// Positions that are not numbers sort after every other and are never found.
class PLUMO_API ParticleTree {
 public:
  /// Rebuilds the tree over positions[0, count); a negative count or one beyond the list means the
  /// whole list.
  void Build(const std::vector<glm::vec2>& positions, int32_t count);

  /// True when the tree holds no particle.
  bool Empty() const { return root_ < 0; }
  /// Position of the root in `Nodes()`, -1 when empty.
  int32_t Root() const { return root_; }
  const std::vector<ParticleTreeNode>& Nodes() const { return nodes_; }

  /// Appends the slots of the particles inside the world-axis rectangle [low, high] for which
  /// `contains(point)` holds, in pre-order (a node, then its lower half, then its upper half).
  /// Only subtrees that reach the rectangle are visited; `contains` decides at the nodes.
  template <typename Contains>
  void Query(glm::vec2 low, glm::vec2 high, const Contains& contains, std::vector<int>& out) const;

  /// The slot of the particle nearest to `point` within `max_distance` (inclusive), the lowest
  /// slot among equally near ones; -1 when none is that near or `max_distance` is negative or not
  /// a number.
  int32_t Nearest(glm::vec2 point, float max_distance) const;

 private:
  int32_t BuildRange(int32_t begin, int32_t end, int32_t depth);
  void NearestIn(int32_t node, glm::vec2 point, float& best_d2, int32_t& best) const;

  struct SortEntry {
    glm::vec2 key;  // the position, not-a-number as +infinity
    int32_t index;  // its slot
  };

  std::vector<ParticleTreeNode> nodes_;
  int32_t root_ = -1;
  std::vector<SortEntry> work_;  // build scratch, kept for the next build
};

template <typename Contains>
void ParticleTree::Query(glm::vec2 low, glm::vec2 high, const Contains& contains,
                         std::vector<int>& out) const {
  if (root_ < 0) return;
  // An explicit stack instead of recursion; the lower half is pushed last so it is visited first.
  std::vector<int32_t> pending;
  pending.push_back(root_);
  while (!pending.empty()) {
    const ParticleTreeNode& node = nodes_[static_cast<size_t>(pending.back())];
    pending.pop_back();
    if (contains(node.point)) out.push_back(node.index);
    const float split = node.Split();
    // Non-strict: equal coordinates may sit on either side of a split.
    if (node.right >= 0 && high[node.axis] >= split) pending.push_back(node.right);
    if (node.left >= 0 && low[node.axis] <= split) pending.push_back(node.left);
  }
}

}  // namespace plumo
