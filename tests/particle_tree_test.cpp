// The particle tree on its own: its structure, and every shape query and the nearest-particle
// query against a brute-force scan of the same positions, on random and on lattice clouds (the
// lattice puts many particles on equal coordinates and exactly on shape borders).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "spatial/particle_tree.hpp"
#include "plumo/shapes.hpp"
#include "ring_geometry.hpp"
#include "spatial/shape_region.hpp"

namespace plumo {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The seed is fixed, so a failing cloud comes back the same on the next run.
std::vector<glm::vec2> RandomCloud(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<glm::vec2> cloud(n);
  for (glm::vec2& p : cloud) p = {u(rng), u(rng)};
  return cloud;
}

// Points on a 1/16 lattice over [0, 1], several per lattice point.
std::vector<glm::vec2> LatticeCloud(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  // Both ends are included: 17 values per axis, 289 lattice points, so 1500 points put about five
  // on each. Sixteenths are exact in float, which makes equal coordinates truly equal.
  std::uniform_int_distribution<int> k(0, 16);
  std::vector<glm::vec2> cloud(n);
  for (glm::vec2& p : cloud) p = {k(rng) / 16.0f, k(rng) / 16.0f};
  return cloud;
}

struct Cloud {
  std::string name;
  std::vector<glm::vec2> points;
};

// GoogleTest finds this by its name and prints the cloud's name in messages instead of its
// contents.
void PrintTo(const Cloud& cloud, std::ostream* os) { *os << cloud.name; }

std::vector<Cloud> Clouds() {
  std::vector<glm::vec2> with_nan = RandomCloud(300, 7);
  // Not-a-number in x alone, in y alone and in both, so that splits on either axis meet it.
  with_nan[3] = {kNaN, 0.5f};
  with_nan[100] = {0.5f, kNaN};
  with_nan[200] = {kNaN, kNaN};
  return {{"empty", {}},
          {"one", {{0.5f, 0.5f}}},
          {"two_equal", {{0.25f, 0.25f}, {0.25f, 0.25f}}},
          {"random_7", RandomCloud(7, 1)},
          {"random_2000", RandomCloud(2000, 2)},
          {"lattice_1500", LatticeCloud(1500, 3)},
          {"random_with_nan", with_nan}};
}

// ---- The test's own copy of the inside rules, in the shape's frame
// -------------------------------

struct Pose {
  glm::vec2 center;
  float rotation;
};

// Undoes the pose: subtracts the centre, then turns by minus the rotation. With the centre at the
// origin and a quarter turn, (0, 1) becomes (1, 0).
glm::vec2 Local(glm::vec2 q, Pose pose) {
  const float c = std::cos(pose.rotation), s = std::sin(pose.rotation);
  const glm::vec2 d = q - pose.center;
  return {c * d.x + s * d.y, -s * d.x + c * d.y};
}

// Borders count as inside for the box, circle, ellipse and capsule. A particle with a not-a-number
// coordinate is in none of these, since each comparison with it is false.
bool Inside(const Shape& shape, Pose pose, glm::vec2 q) {
  switch (shape.GetShapeType()) {
    case ShapeType::Box: {
      const glm::vec2 l = Local(q, pose), h = static_cast<const BoxShape&>(shape).half_extent;
      return std::abs(l.x) <= h.x && std::abs(l.y) <= h.y;
    }
    case ShapeType::Circle: {
      const glm::vec2 d = q - pose.center;  // a circle ignores its rotation
      return std::sqrt(d.x * d.x + d.y * d.y) <= static_cast<const CircleShape&>(shape).radius;
    }
    case ShapeType::Ellipse: {
      const glm::vec2 l = Local(q, pose);
      const auto& e = static_cast<const EllipseShape&>(shape);
      return l.x * l.x / (e.radius_a * e.radius_a) + l.y * l.y / (e.radius_b * e.radius_b) <= 1.0f;
    }
    case ShapeType::Capsule: {
      const glm::vec2 l = Local(q, pose);
      const auto& c = static_cast<const CapsuleShape&>(shape);
      // Offsets along the axis from the two cap centres. The capsule is the union of the middle
      // rectangle and a disk around each of these centres.
      const float a = l.x + c.rect_half_length, b = l.x - c.rect_half_length;
      return (std::abs(l.x) <= c.rect_half_length && std::abs(l.y) <= c.cap_radius) ||
             std::sqrt(a * a + l.y * l.y) <= c.cap_radius ||
             std::sqrt(b * b + l.y * l.y) <= c.cap_radius;
    }
    // Any type not handled above is read as a polygon, so only polygons may reach this cast. Fewer
    // than three vertices enclose nothing.
    default: {
      const auto& ring = static_cast<const PolygonShape&>(shape).vertices;
      return ring.size() >= 3 && testing::InsideRing(ring, Local(q, pose));
    }
  }
}

struct ShapeCase {
  std::string name;
  std::shared_ptr<Shape> shape;
  Pose pose;
};

// Besides ordinary poses, the cases take the extremes: a box around the whole cloud, one that
// misses it, one of zero size that keeps only particles exactly at its centre, and a polygon
// without area. box_on_lattice spans x from 6/16 to 10/16 and y from 4/16 to 12/16, so all four
// edges fall on lattice lines.
std::vector<ShapeCase> ShapeCases() {
  const auto box = [](glm::vec2 h) { return std::make_shared<BoxShape>(h); };
  const auto circle = [](float r) { return std::make_shared<CircleShape>(r); };
  const auto ellipse = [](float a, float b) { return std::make_shared<EllipseShape>(a, b); };
  const auto capsule = [](float h, float r) { return std::make_shared<CapsuleShape>(h, r); };
  const auto polygon = [](std::vector<glm::vec2> v) { return std::make_shared<PolygonShape>(v); };
  // An L whose inner corner is at the shape's origin. Its upper right quadrant lies within the
  // bounding rectangle but outside the polygon, so testing the rectangle alone would give wrong
  // hits.
  const std::vector<glm::vec2> ell = {{-0.2f, -0.2f}, {0.2f, -0.2f}, {0.2f, 0.0f},
                                      {0.0f, 0.0f},   {0.0f, 0.2f},  {-0.2f, 0.2f}};
  return {
      // On the lattice the box's edges and the circle's rim carry particles.
      {"box_on_lattice", box({0.125f, 0.25f}), {{0.5f, 0.5f}, 0.0f}},
      {"box_small", box({0.03f, 0.02f}), {{0.3f, 0.7f}, 0.0f}},
      {"box_rotated", box({0.2f, 0.05f}), {{0.55f, 0.45f}, 0.7f}},
      {"box_rotated_quarter", box({0.3f, 0.1f}), {{0.5f, 0.5f}, 1.5707964f}},
      {"box_covering_all", box({2.0f, 2.0f}), {{0.5f, 0.5f}, 0.3f}},
      {"box_outside_cloud", box({0.1f, 0.1f}), {{3.0f, 3.0f}, 0.0f}},
      {"box_zero_size", box({0.0f, 0.0f}), {{0.5f, 0.5f}, 0.0f}},
      {"circle_on_lattice", circle(0.25f), {{0.5f, 0.5f}, 0.0f}},
      {"circle_turned", circle(0.13f), {{0.2f, 0.8f}, 2.0f}},
      {"circle_at_corner", circle(0.4f), {{0.0f, 0.0f}, 0.0f}},
      {"ellipse", ellipse(0.3f, 0.1f), {{0.5f, 0.5f}, 0.0f}},
      {"ellipse_rotated", ellipse(0.35f, 0.08f), {{0.4f, 0.6f}, -0.9f}},
      {"ellipse_upright", ellipse(0.05f, 0.3f), {{0.75f, 0.25f}, 3.0f}},
      {"capsule_rotated", capsule(0.2f, 0.06f), {{0.5f, 0.5f}, 0.4f}},
      {"polygon_concave_rotated", polygon(ell), {{0.5f, 0.5f}, 0.6f}},
      {"polygon_degenerate", polygon({{0.0f, 0.0f}, {0.1f, 0.1f}}), {{0.5f, 0.5f}, 0.0f}},
  };
}

// Every node in pre-order: a node, its lower half, its upper half.
void PreOrder(const ParticleTree& tree, int32_t node, std::vector<const ParticleTreeNode*>& out) {
  // A negative index stands for an absent child and also for the root of an empty tree.
  if (node < 0) return;
  const ParticleTreeNode& n = tree.Nodes()[static_cast<size_t>(node)];
  out.push_back(&n);
  PreOrder(tree, n.left, out);
  PreOrder(tree, n.right, out);
}

// A coordinate as the tree orders it: not-a-number after everything.
float Key(glm::vec2 p, int axis) { return std::isnan(p[axis]) ? kInf : p[axis]; }

// Checks the split rule below `node` and returns the depth of its subtree.
int CheckSubtree(const ParticleTree& tree, int32_t node, int depth) {
  if (node < 0) return 0;
  const ParticleTreeNode& n = tree.Nodes()[static_cast<size_t>(node)];
  // The axis alternates with depth: x at even depths, starting at the root, and y at odd ones.
  EXPECT_EQ(n.axis, depth & 1);
  std::vector<const ParticleTreeNode*> below, above;
  PreOrder(tree, n.left, below);
  PreOrder(tree, n.right, above);
  const float split = Key(n.point, n.axis);
  // Equality is allowed on both sides, because particles with the split's own coordinate may land
  // in either half. A query whose border equals the split therefore has to look into both.
  for (const ParticleTreeNode* m : below) EXPECT_LE(Key(m->point, n.axis), split);
  for (const ParticleTreeNode* m : above) EXPECT_GE(Key(m->point, n.axis), split);
  return 1 +
         std::max(CheckSubtree(tree, n.left, depth + 1), CheckSubtree(tree, n.right, depth + 1));
}

class TreeOverCloud : public ::testing::TestWithParam<Cloud> {
 protected:
  // A count of -1 takes the whole list.
  void SetUp() override { tree.Build(GetParam().points, -1); }
  ParticleTree tree;
};

TEST_P(TreeOverCloud, HoldsEverySlotOnceSplitsByTheMedianAndStaysBalanced) {
  const std::vector<glm::vec2>& points = GetParam().points;
  std::vector<const ParticleTreeNode*> all;
  PreOrder(tree, tree.Root(), all);
  ASSERT_EQ(all.size(), points.size());
  std::vector<int> slots;
  for (const ParticleTreeNode* n : all) {
    slots.push_back(n->index);
    // The bytes are compared because a not-a-number is unequal even to itself, so == would fail on
    // an unchanged point.
    EXPECT_EQ(std::memcmp(&n->point, &points[n->index], sizeof(glm::vec2)), 0);
  }
  std::sort(slots.begin(), slots.end());
  // Sorted, the slots must read 0, 1, 2 and so on; a repeated or lost slot breaks the sequence.
  for (size_t k = 0; k < slots.size(); ++k) EXPECT_EQ(slots[k], static_cast<int>(k));
  EXPECT_EQ(tree.Empty(), points.empty());
  const int depth = CheckSubtree(tree, tree.Root(), 0);
  // This is the least depth that a binary tree of so many nodes can have: 3 for 7 particles, 11
  // for 2000, 0 for none.
  EXPECT_LE(depth, static_cast<int>(std::ceil(std::log2(points.size() + 1.0))));
}

TEST_P(TreeOverCloud, ShapeQueriesEqualABruteForceScanInPreOrder) {
  const std::vector<glm::vec2>& points = GetParam().points;
  std::vector<const ParticleTreeNode*> pre_order;
  PreOrder(tree, tree.Root(), pre_order);
  for (const ShapeCase& c : ShapeCases()) {
    SCOPED_TRACE(c.name);
    const auto region = ShapeRegion::Of(*c.shape, c.pose.center, c.pose.rotation);
    ASSERT_TRUE(region.has_value());
    std::vector<int> found;
    // The corners let the tree skip halves that the shape cannot reach, and Contains decides on
    // the single particles.
    tree.Query(
        region->Low(), region->High(), [&](glm::vec2 q) { return region->Contains(q); }, found);
    // The same set as a scan of the positions...
    std::vector<int> scanned;
    for (size_t k = 0; k < points.size(); ++k) {
      if (Inside(*c.shape, c.pose, points[k])) scanned.push_back(static_cast<int>(k));
    }
    // The scan lists slots in ascending order, so a sorted copy is compared. The original order of
    // found is kept for the check below, and a slot reported twice would fail here.
    std::vector<int> sorted = found;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, scanned);
    // ...in the order of a full pre-order walk: pruning leaves out only what is outside.
    std::vector<int> walked;
    for (const ParticleTreeNode* n : pre_order) {
      if (Inside(*c.shape, c.pose, n->point)) walked.push_back(n->index);
    }
    EXPECT_EQ(found, walked);
  }
}

// The lowest slot at the smallest squared distance within max_distance, as a scan finds it.
int ScanNearest(const std::vector<glm::vec2>& points, glm::vec2 q, float max_distance) {
  // Written as a negation so that a not-a-number limit is turned away together with the negative
  // ones.
  if (!(max_distance >= 0.0f)) return -1;
  float best = max_distance * max_distance;
  int slot = -1;
  for (size_t k = 0; k < points.size(); ++k) {
    const float dx = points[k].x - q.x, dy = points[k].y - q.y;
    const float d2 = dx * dx + dy * dy;
    // The second condition admits a first particle exactly at the limit; once a slot is held, ties
    // are refused, so the lowest slot wins. With a limit of 0.0625, a particle 1/16 away has d2
    // equal to best and is found. A not-a-number d2 fails both conditions.
    if (d2 < best || (d2 == best && slot < 0)) {
      best = d2;
      slot = static_cast<int>(k);
    }
  }
  return slot;
}

TEST_P(TreeOverCloud, NearestEqualsABruteForceScan) {
  const std::vector<glm::vec2>& points = GetParam().points;
  std::vector<glm::vec2> queries = RandomCloud(40, 11);
  // Added to the random queries are lattice points, where distances tie, and one with
  // not-a-number. From (5, -3) the unit square is 5 to 6.4 away, so only the limits 10 and
  // infinity reach it.
  queries.insert(queries.end(), {{0.5f, 0.5f},
                                 {0.25f, 0.25f},
                                 {0.0f, 0.0f},
                                 {5.0f, -3.0f},
                                 {0.3125f, 0.6875f},
                                 {kNaN, 0.5f}});
  for (glm::vec2 q : queries) {
    // Distances of 1/16 and 1/8 reach lattice neighbours exactly.
    for (float max_distance : {0.0f, 0.01f, 0.0625f, 0.125f, 0.3f, 10.0f, kInf, -1.0f, kNaN}) {
      EXPECT_EQ(tree.Nearest(q, max_distance), ScanNearest(points, q, max_distance))
          << "at " << q.x << ", " << q.y << " within " << max_distance;
    }
  }
}

// The cloud names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clouds, TreeOverCloud, ::testing::ValuesIn(Clouds()),
                         [](const auto& info) { return info.param.name; });

// A rectangle query alone (no shape test narrowing it) keeps the particles on its border, also
// where equal coordinates sit on both sides of a split.
TEST(ParticleTree, RectangleQueryKeepsParticlesOnItsBorder) {
  const std::vector<glm::vec2> points = LatticeCloud(1500, 3);
  ParticleTree tree;
  tree.Build(points, -1);
  // In sixteenths this is x from 6 to 10 and y from 4 to 8: 25 of the 289 lattice points, so about
  // 130 of the 1500 particles.
  const glm::vec2 low(0.375f, 0.25f), high(0.625f, 0.5f);
  std::vector<int> found;
  tree.Query(
      low, high, [](glm::vec2) { return true; }, found);
  std::vector<int> scanned;
  for (size_t k = 0; k < points.size(); ++k) {
    const glm::vec2 p = points[k];
    if (p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y) {
      scanned.push_back(static_cast<int>(k));
    }
  }
  std::vector<int> visited_inside;
  // The predicate accepts everything, so found may also hold visited particles outside the
  // rectangle. They are dropped before the comparison, while the last check limits how many there
  // are.
  for (int slot : found) {
    const glm::vec2 p = points[slot];
    if (p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y)
      visited_inside.push_back(slot);
  }
  std::sort(visited_inside.begin(), visited_inside.end());
  EXPECT_EQ(visited_inside, scanned);
  EXPECT_LT(found.size(), points.size() / 2);  // and most of the tree is never visited
}

TEST(ParticleTree, BuildsOverTheFirstCountPositionsAndReplacesTheLastTree) {
  ParticleTree tree;
  // The first tree is larger than the later ones, so nodes left over from it would show in the
  // size.
  tree.Build(RandomCloud(50, 5), -1);
  const std::vector<glm::vec2> points = {{0.1f, 0.1f}, {0.2f, 0.2f}, {0.9f, 0.9f}};
  tree.Build(points, 2);
  ASSERT_EQ(tree.Nodes().size(), 2u);
  EXPECT_EQ(tree.Nearest({1.0f, 1.0f}, kInf), 1);  // slot 2 is beyond the count
  tree.Build(points, 99);                          // a count beyond the list takes the list
  EXPECT_EQ(tree.Nearest({1.0f, 1.0f}, kInf), 2);
  tree.Build({}, 0);
  EXPECT_TRUE(tree.Empty());
  EXPECT_EQ(tree.Nearest({0.0f, 0.0f}, kInf), -1);
}

TEST(ShapeRegion, PolygonOfEitherWindingAndShapesOfNoKnownType) {
  const std::vector<glm::vec2> square = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const std::vector<glm::vec2> clockwise(square.rbegin(), square.rend());
  for (const auto& ring : {square, clockwise}) {
    // Centred at (2, 0), the square covers x from 1 to 3. The first probe is (0.5, 0.5) in its
    // frame, the second (1.5, 0), past the right edge. Reversing the ring must not swap the
    // answers.
    const auto region = ShapeRegion::Of(PolygonShape(ring), {2.0f, 0.0f}, 0.0f);
    EXPECT_TRUE(region->Contains({2.5f, 0.5f}));
    EXPECT_FALSE(region->Contains({3.5f, 0.0f}));
  }
  BoxShape unknown({1.0f, 1.0f});
  // A value that matches no shape type; the object is still a box, so the refusal comes from the
  // type field alone.
  unknown.shape_type = static_cast<ShapeType>(9);
  EXPECT_FALSE(ShapeRegion::Of(unknown, {0.0f, 0.0f}, 0.0f).has_value());
}

}  // namespace
}  // namespace plumo
