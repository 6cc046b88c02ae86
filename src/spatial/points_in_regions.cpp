#include "spatial/points_in_regions.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace plumo {

namespace {

// The buckets over the rectangle holding every region: k x k of them, each listing the regions
// whose rectangles reach it.
class RegionBuckets {
 public:
  explicit RegionBuckets(const std::vector<ShapeRegion>& regions) {
    low_ = regions.front().Low();
    high_ = regions.front().High();
    for (const ShapeRegion& r : regions) {
      low_ = glm::min(low_, r.Low());
      high_ = glm::max(high_, r.High());
    }
    // About four buckets per region: spread regions get buckets of their own, and a handful of
    // regions costs no more than a handful of buckets to set up. Regions that each reach many
    // buckets (large ones, overlapping) get fewer, larger buckets, so the lists stay within 16
    // entries per region.
    const double side = std::ceil(2.0 * std::sqrt(static_cast<double>(regions.size())));
    SetSide(static_cast<int>(std::min(64.0, side)));
    while (k_ > 1 && Entries(regions) > 16 * regions.size()) SetSide(k_ / 2);
    // Counts, then offsets, then the lists, all in one array per kind.
    start_.assign(static_cast<size_t>(k_ * k_) + 1, 0);
    ForEachBucket(regions, [&](int bucket, int) { ++start_[static_cast<size_t>(bucket) + 1]; });
    for (size_t b = 1; b < start_.size(); ++b) start_[b] += start_[b - 1];
    members_.resize(static_cast<size_t>(start_.back()));
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    ForEachBucket(regions, [&](int bucket, int region) {
      members_[static_cast<size_t>(fill[static_cast<size_t>(bucket)]++)] = region;
    });
  }

  bool Holds(glm::vec2 p) const {
    return p.x >= low_.x && p.x <= high_.x && p.y >= low_.y && p.y <= high_.y;
  }

  // The regions of the bucket of p, a point inside the rectangle.
  template <typename Visit>
  void ForEachRegionNear(glm::vec2 p, Visit visit) const {
    const int b = Index(Cell(p.x, low_.x, scale_.x), Cell(p.y, low_.y, scale_.y));
    for (int m = start_[static_cast<size_t>(b)]; m < start_[static_cast<size_t>(b) + 1]; ++m) {
      visit(members_[static_cast<size_t>(m)]);
    }
  }

 private:
  void SetSide(int k) {
    k_ = k;
    const glm::vec2 size = high_ - low_;
    scale_ = {size.x > 0.0f ? static_cast<float>(k_) / size.x : 0.0f,
              size.y > 0.0f ? static_cast<float>(k_) / size.y : 0.0f};
  }
  // The bucket column (or row) of v; an edge or a value that is not a number falls into the
  // first or last one, never outside.
  int Cell(float v, float low, float scale) const {
    const float c = (v - low) * scale;
    if (!(c >= 1.0f)) return 0;
    return c >= static_cast<float>(k_ - 1) ? k_ - 1 : static_cast<int>(c);
  }
  size_t Entries(const std::vector<ShapeRegion>& regions) const {
    size_t entries = 0;
    for (const ShapeRegion& r : regions) {
      const int columns = Cell(r.High().x, low_.x, scale_.x) - Cell(r.Low().x, low_.x, scale_.x);
      const int rows = Cell(r.High().y, low_.y, scale_.y) - Cell(r.Low().y, low_.y, scale_.y);
      entries += static_cast<size_t>(std::max(columns, 0) + 1) * (std::max(rows, 0) + 1);
    }
    return entries;
  }
  int Index(int i, int j) const { return i * k_ + j; }

  template <typename Add>
  void ForEachBucket(const std::vector<ShapeRegion>& regions, Add add) const {
    for (size_t r = 0; r < regions.size(); ++r) {
      const glm::vec2 lo = regions[r].Low(), hi = regions[r].High();
      const int i0 = Cell(lo.x, low_.x, scale_.x), i1 = Cell(hi.x, low_.x, scale_.x);
      const int j0 = Cell(lo.y, low_.y, scale_.y), j1 = Cell(hi.y, low_.y, scale_.y);
      for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) add(Index(i, j), static_cast<int>(r));
    }
  }

  glm::vec2 low_, high_, scale_;
  int k_ = 1;
  std::vector<int> start_, members_;
};

}  // namespace

void PointsInRegions(const std::vector<ShapeRegion>& regions, const std::vector<glm::vec2>& points,
                     const std::vector<std::vector<int>*>& inside) {
  for (std::vector<int>* list : inside) list->clear();
  if (regions.empty()) return;
  const RegionBuckets buckets(regions);
  for (size_t i = 0; i < points.size(); ++i) {
    const glm::vec2 p = points[i];
    if (!buckets.Holds(p)) continue;
    buckets.ForEachRegionNear(p, [&](int r) {
      const ShapeRegion& region = regions[static_cast<size_t>(r)];
      const glm::vec2 lo = region.Low(), hi = region.High();
      if (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && region.Contains(p)) {
        inside[static_cast<size_t>(r)]->push_back(static_cast<int>(i));
      }
    });
  }
}

}  // namespace plumo
