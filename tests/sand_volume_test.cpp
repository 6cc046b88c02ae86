// Sand keeps its volume: a block at rest on a rough floor stays a block, and a tall column
// collapses into a pile of the column's area with a slope a 45 degree friction angle can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "plumo/plumo.hpp"
#include "body_placement.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

using testing::At;

constexpr float kPi = 3.14159265f;

WorldConfig SandBoxConfig() {
  return testing::TinyWorld()
      .Grid(32)
      .Particles(4000)
      .Bodies(4)
      .Triggers(2)
      .Elements(2)
      .Substep(2e-3f)
      .Walls()
      .Boundary(CollisionParameter(CollisionType::Sticky));
}

const Material kSand(MaterialType::Sand, 1000.0f, 0.05f, 0.3f);

// The sand's outline as a height profile over columns one cell wide: each particle stands for a
// square of the sampling spacing around it, so a column reaches half a spacing above its highest
// particle. The floor is half a spacing below the lowest particle.
struct Profile {
  float column_width = 0.0f;
  float floor = 0.0f;
  float x0 = 0.0f;
  std::vector<float> height;

  float Area() const {
    float a = 0.0f;
    for (float h : height) a += column_width * h;
    return a;
  }
  float Peak() const { return *std::max_element(height.begin(), height.end()); }
  // Mean height of the middle half of the columns.
  float MiddleHeight() const {
    const size_t n = height.size();
    double sum = 0.0;
    for (size_t i = n / 4; i < n - n / 4; ++i) sum += height[i];
    return static_cast<float>(sum / std::max<size_t>(1, n - 2 * (n / 4)));
  }

  // Angle of the flank on one side of the peak (+1 right, -1 left), fitted over the columns
  // between 20 % and 80 % of the peak height.
  float FlankAngleDegrees(int side) const {
    const int peak =
        static_cast<int>(std::max_element(height.begin(), height.end()) - height.begin());
    const float hmax = Peak();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (int i = peak; i >= 0 && i < static_cast<int>(height.size()); i += side) {
      if (height[i] < 0.2f * hmax || height[i] > 0.8f * hmax) continue;
      const double x = i * column_width, y = height[i];
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
      ++n;
    }
    if (n < 2) return 90.0f;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return static_cast<float>(std::atan(std::abs(slope)) * 180.0 / kPi);
  }
};

Profile MeasureProfile(const std::vector<glm::vec2>& x, float dx, float spacing) {
  Profile p;
  p.column_width = spacing;
  float low = 1e30f, left = 1e30f, right = -1e30f;
  for (glm::vec2 q : x) {
    low = std::min(low, q.y);
    left = std::min(left, q.x);
    right = std::max(right, q.x);
  }
  p.floor = low - 0.5f * spacing;
  p.x0 = left;
  const int columns = static_cast<int>((right - left) / spacing) + 1;
  std::vector<float> top(columns, -1e30f);
  for (glm::vec2 q : x) {
    const int c = std::min(columns - 1, static_cast<int>((q.x - left) / spacing));
    top[c] = std::max(top[c], q.y + 0.5f * spacing);
  }
  for (float t : top) p.height.push_back(t > p.floor ? t - p.floor : 0.0f);
  return p;
}

bool AllFinite(const std::vector<glm::vec2>& x) {
  return std::all_of(x.begin(), x.end(),
                     [](glm::vec2 q) { return std::isfinite(q.x) && std::isfinite(q.y); });
}

// Steps the world `frames` frames and returns the particle positions after the last.
std::vector<glm::vec2> StepFrames(World& world, int frames) {
  for (int f = 0; f < frames; ++f) {
    world.SetWorldQueryEnabled(f == frames - 1);
    world.Step(1.0f / 60.0f);
  }
  return world.GetParticlePositionHostBuffer();
}

// Lowest y a body can rest at: the floor wall is three cells thick.
float FloorTop(const World& world) { return 3.0f * world.GetWorldConfig().dx; }

// A box of sand dropped from one cell above the floor, and its outline measured after one frame
// (when it has not yet moved): later outlines are compared with that one, measured the same way.
struct SandBody {
  World world{testing::TestRuntime(), false, SandBoxConfig()};
  float dx = world.GetWorldConfig().dx;
  float spacing = 0.0f;
  Profile start;

  explicit SandBody(glm::vec2 half, const std::function<void(World&)>& surroundings = {}) {
    if (surroundings) surroundings(world);
    world.CreateBody(kSand, At({0.5f, FloorTop(world) + half.y + dx}), BoxShape(half), 0);
    const int n = world.GetCurrentParticleCount();
    EXPECT_GT(n, 3.0f * 4.0f * half.x * half.y / (dx * dx));  // over three particles per cell
    spacing = std::sqrt(4.0f * half.x * half.y / std::max(n, 1));
    start = After(1);
  }
  Profile After(int frames) {
    const std::vector<glm::vec2> x = StepFrames(world, frames);
    EXPECT_TRUE(AllFinite(x));
    return MeasureProfile(x, dx, spacing);
  }
};

TEST(SandVolume, BlockAtRestOnTheFloorKeepsItsArea) {
  // In a bin: sand cannot stand with free vertical faces, so two static boxes hold its sides.
  const glm::vec2 half(0.15f, 0.08f);
  SandBody sand(half, [&](World& world) {
    for (float side : {-1.0f, 1.0f}) {
      world.CreateCollider(At({0.5f + side * (half.x + 0.05f), 0.3f}, Mobility::Static),
                           BoxShape({0.05f - 0.5f * SandBoxConfig().dx, 0.25f}),
                           CollisionParameter(CollisionType::Sticky));
    }
  });
  const Profile p = sand.After(200);
  std::printf("block: area %.1f %% of the block's, height %.1f %%\n",
              100.0f * p.Area() / sand.start.Area(),
              100.0f * p.MiddleHeight() / sand.start.MiddleHeight());
  EXPECT_NEAR(p.Area() / sand.start.Area(), 1.0f, 0.03f);
  EXPECT_NEAR(p.MiddleHeight() / sand.start.MiddleHeight(), 1.0f, 0.03f);
}

TEST(SandVolume, TallColumnCollapsesIntoAPileOfItsArea) {
  SandBody sand({0.06f, 0.2f});
  const Profile p = sand.After(150);
  const float left = p.FlankAngleDegrees(-1), right = p.FlankAngleDegrees(+1);
  std::printf(
      "column: pile area %.1f %% of the column's, height %.1f %%, width %.3f, flanks %.1f "
      "and %.1f degrees\n",
      100.0f * p.Area() / sand.start.Area(), 100.0f * p.Peak() / sand.start.Peak(),
      p.height.size() * p.column_width, left, right);
  EXPECT_NEAR(p.Area() / sand.start.Area(), 1.0f, 0.05f);
  EXPECT_LT(p.Peak(), 0.6f * sand.start.Peak());  // it did collapse
  for (float angle : {left, right}) {
    EXPECT_GT(angle, 10.0f);
    EXPECT_LT(angle, 45.0f);
  }
}

}  // namespace
}  // namespace plumo
