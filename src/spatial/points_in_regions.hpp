#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "spatial/shape_region.hpp"

namespace plumo {

/// For every region, the indices of the points inside it, ascending: `inside[r]` is emptied and
/// refilled for region r (its capacity is kept, so a caller that keeps the lists allocates
/// nothing once they have grown). One pass over the points whatever the number of regions: the
/// regions' rectangles are binned into a small grid of buckets, and each point is tested only
/// against the regions of its bucket. A point that is not a number lies in no region.
void PointsInRegions(const std::vector<ShapeRegion>& regions, const std::vector<glm::vec2>& points,
                     const std::vector<std::vector<int>*>& inside);

}  // namespace plumo
