#include "spatial/particle_tree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plumo {

namespace {

// A coordinate as the build orders it: not-a-number sorts after everything, which keeps the
// ordering strict and weak (a selection given an inconsistent order may run past its range).
// The same rule as ParticleTreeNode::Split.
float SortKey(float v) { return std::isnan(v) ? std::numeric_limits<float>::infinity() : v; }

float SquaredDistance(glm::vec2 a, glm::vec2 b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

void ParticleTree::Build(const std::vector<glm::vec2>& positions, int32_t count) {
  const size_t n = (count < 0 || static_cast<size_t>(count) > positions.size())
                       ? positions.size()
                       : static_cast<size_t>(count);
  // The selections move small (key, slot) records; the nodes are written once at the end.
  work_.resize(n);
  for (size_t k = 0; k < n; ++k) {
    work_[k] = {{SortKey(positions[k].x), SortKey(positions[k].y)}, static_cast<int32_t>(k)};
  }
  nodes_.assign(n, ParticleTreeNode{});
  root_ = BuildRange(0, static_cast<int32_t>(n), 0);
  for (size_t k = 0; k < n; ++k) {
    nodes_[k].index = work_[k].index;
    nodes_[k].point = positions[static_cast<size_t>(work_[k].index)];
  }
}

// The median of the range on the depth's axis becomes the range's node; the nodes before it hold
// coordinates not greater, those after it coordinates not smaller.
int32_t ParticleTree::BuildRange(int32_t begin, int32_t end, int32_t depth) {
  if (end <= begin) return -1;
  const int32_t mid = begin + (end - begin) / 2;
  const int32_t axis = depth & 1;
  const auto first = work_.begin() + begin, middle = work_.begin() + mid,
             last = work_.begin() + end;
  // One comparison per axis, so that the selection's inner loop reads a fixed member.
  if (axis == 0) {
    std::nth_element(first, middle, last,
                     [](const SortEntry& a, const SortEntry& b) { return a.key.x < b.key.x; });
  } else {
    std::nth_element(first, middle, last,
                     [](const SortEntry& a, const SortEntry& b) { return a.key.y < b.key.y; });
  }
  ParticleTreeNode& node = nodes_[static_cast<size_t>(mid)];
  node.axis = axis;
  node.left = BuildRange(begin, mid, depth + 1);
  node.right = BuildRange(mid + 1, end, depth + 1);
  return mid;
}

int32_t ParticleTree::Nearest(glm::vec2 point, float max_distance) const {
  if (root_ < 0 || !(max_distance >= 0.0f)) return -1;
  float best_d2 = max_distance * max_distance;
  int32_t best = -1;
  NearestIn(root_, point, best_d2, best);
  return best;
}

// Depth-first, the query's side of each split first; the other side only when the split line is
// not farther than the best distance so far (equal distances may still hold a lower slot).
void ParticleTree::NearestIn(int32_t node_index, glm::vec2 point, float& best_d2,
                             int32_t& best) const {
  const ParticleTreeNode& node = nodes_[static_cast<size_t>(node_index)];
  const float d2 = SquaredDistance(node.point, point);
  if (d2 < best_d2 || (d2 == best_d2 && (best < 0 || node.index < best))) {
    best_d2 = d2;
    best = node.index;
  }
  const float gap = point[node.axis] - node.Split();
  const int32_t near_side = gap <= 0.0f ? node.left : node.right;
  const int32_t far_side = gap <= 0.0f ? node.right : node.left;
  if (near_side >= 0) NearestIn(near_side, point, best_d2, best);
  if (far_side >= 0 && gap * gap <= best_d2) NearestIn(far_side, point, best_d2, best);
}

}  // namespace plumo
