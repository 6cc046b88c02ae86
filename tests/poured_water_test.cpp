// Water poured into a box as many small drops levels out across the box: the drops join the water
// around them instead of piling up where they land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plumo/plumo.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kFloor = 0.1f, kLeft = 0.24f, kRight = 0.76f;
constexpr int kBins = 8;

// A box 0.52 wide with its floor at 0.1, on a 64 x 64 grid (a cell is 15.6 mm).
World MakeBox() {
  WorldConfig config =
      testing::TinyWorld().Grid(64).Particles(4096).Bodies(64).Elements(2).Substep(2e-4f).Query();
  config.scale_E_by_1e6 = 0;
  World world(testing::TestRuntime(), false, config);
  const CollisionParameter smooth(CollisionType::Separate, 0.0f, 0.0f);
  const auto fixed = [](glm::vec2 c) {
    return Kinematics(c, 0.0f, glm::vec2(0.0f), 0.0f, Mobility::Static);
  };
  world.CreateCollider(fixed({0.5f, kFloor - 0.05f}), BoxShape({0.4f, 0.05f}), smooth);
  world.CreateCollider(fixed({kLeft - 0.05f, 0.5f}), BoxShape({0.05f, 0.4f}), smooth);
  world.CreateCollider(fixed({kRight + 0.05f, 0.5f}), BoxShape({0.05f, 0.4f}), smooth);
  return world;
}

// Height of the water's surface in each of kBins columns across the box: the height below which
// nine in ten of the column's particles lie (a flying drop does not lift it).
std::vector<float> SurfaceHeights(const World& world) {
  std::vector<std::vector<float>> columns(kBins);
  for (const glm::vec2& x : world.GetParticlePositionHostBuffer()) {
    const int bin = static_cast<int>((x.x - kLeft) / (kRight - kLeft) * kBins);
    if (bin >= 0 && bin < kBins) columns[bin].push_back(x.y);
  }
  std::vector<float> heights;
  for (std::vector<float>& c : columns) {
    if (c.empty()) {
      heights.push_back(kFloor);
      continue;
    }
    std::sort(c.begin(), c.end());
    heights.push_back(c[static_cast<size_t>(0.9f * (c.size() - 1))]);
  }
  return heights;
}

// 0.05 m^2 of water as 40 drops of radius 2 cm, one every 3 frames for 2 s from 0.5 m above the
// floor, off the box's middle; then 1 s to settle. The column heights are averaged over the last
// half second (a sloshing period of the box is about 0.4 s).
TEST(PouredWater, DropsSettleLevelAcrossTheBox) {
  World world = MakeBox();
  // Forty landing drops are a chaotic flow: with the float sums' order left to the device's
  // threads the spread varies from run to run by a fifth of the limit. Order-free sums make it
  // the same on every run.
  world.SetDeterministicStepping(true);
  const Material water(MaterialType::Fluid, 1.0f, 2000.0f, 0.2f);
  std::vector<float> mean(kBins, 0.0f);
  int measured = 0;
  for (int frame = 0; frame < 180; ++frame) {
    if (frame % 3 == 0 && frame < 120) {
      const float x = 0.4f + 0.03f * std::sin(1.7f * frame);
      world.CreateBody(water, Kinematics({x, 0.6f}, 0.0f, {0.0f, -1.0f}, 0.0f, Mobility::Dynamic),
                       CircleShape(0.02f), 0);
    }
    world.Step(kFrame);
    if (frame >= 150) {
      const std::vector<float> h = SurfaceHeights(world);
      for (int b = 0; b < kBins; ++b) mean[b] += h[b];
      ++measured;
    }
  }
  for (float& h : mean) h /= measured;
  const float dx = world.GetWorldConfig().dx;
  const auto [low, high] = std::minmax_element(mean.begin(), mean.end());
  EXPECT_GT(*low, kFloor + 2.0f * dx);  // water in every column
  EXPECT_LT(*high - *low, 2.0f * dx);
}

}  // namespace
}  // namespace plumo
