// Whole frames of a world filled through the body interface: every material falls as gravity
// says until something touches, nothing becomes non-finite, fluid spreads and elastic holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "plumo/world.hpp"
#include "body_placement.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::At;
using testing::ReadBack;
using testing::TestRuntime;

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kSubstep = 5e-4f;
constexpr float kGravity = 9.8f;

WorldConfig SimulationConfig() {
  return testing::TinyWorld()
      .Grid(64)
      .SuperSampling(2)
      .Substep(kSubstep)
      .Particles(4000)
      .Bodies(16)
      .Triggers(1)
      .Elements(64)
      .Walls();
}

// Moduli that keep the elastic wave within a fraction of a cell per substep.
Material Made(MaterialType type) { return Material(type, 1000.0f, 0.1f, 0.2f); }

// A square of n x n vertices with spacing h, centred on the origin, two triangles per cell.
void SquareMesh(int n, float h, std::vector<glm::vec2>* vertices, std::vector<int>* indices) {
  const float half = 0.5f * h * (n - 1);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) vertices->push_back({i * h - half, j * h - half});
  }
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
      indices->insert(indices->end(), {a, b, c, a, c, d});
    }
  }
}

// What the particles of one body look like now.
struct Cloud {
  int count = 0;
  glm::dvec2 mean{0.0};
  glm::vec2 low{1e9f}, high{-1e9f};
  bool finite = true;
  glm::vec2 Size() const { return high - low; }
};

class FirstSimulation : public testing::WorldTest {
 protected:
  FirstSimulation() : WorldTest(SimulationConfig()) {}

  std::map<int, Cloud> Clouds() {
    const int n = world.GetCurrentParticleCount();
    const std::vector<float> x = ReadBack(world.Runtime(), state.particle_x);
    const std::vector<float> v = ReadBack(world.Runtime(), state.particle_v);
    const std::vector<int> bid = ReadBack(world.Runtime(), state.particle_bid);
    std::map<int, Cloud> clouds;
    for (int i = 0; i < n; ++i) {
      Cloud& c = clouds[bid[i]];
      const glm::vec2 p(x[2 * i], x[2 * i + 1]);
      c.finite = c.finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(v[2 * i]) &&
                 std::isfinite(v[2 * i + 1]);
      ++c.count;
      c.mean += glm::dvec2(p);
      c.low = glm::min(c.low, p);
      c.high = glm::max(c.high, p);
    }
    for (auto& entry : clouds) entry.second.mean /= entry.second.count;
    return clouds;
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) world.Step(kFrame);
  }
};

TEST_F(FirstSimulation, EveryMaterialFallsAsGravitySaysBeforeContact) {
  const MaterialType kinds[] = {MaterialType::Fluid, MaterialType::Elastic, MaterialType::Snow,
                                MaterialType::Sand};
  for (int k = 0; k < 4; ++k) {
    world.CreateBody(Made(kinds[k]), At({0.15f + 0.18f * k, 0.7f}), CircleShape(0.04f), k);
  }
  std::vector<glm::vec2> vertices;
  std::vector<int> indices;
  SquareMesh(6, 0.012f, &vertices, &indices);
  world.CreateMeshBody(Made(MaterialType::Elastic), At({0.86f, 0.7f}), vertices, indices, 4);
  const std::map<int, Cloud> start = Clouds();
  ASSERT_EQ(start.size(), 5u);
  EXPECT_EQ(state.world_cur_n_elements, 50);

  const int frames = 6;
  Frames(frames);
  const std::map<int, Cloud> end = Clouds();
  // Symplectic Euler over N substeps of length h: the drop is g h^2 N (N + 1) / 2.
  const double n_sub = frames * static_cast<int>(kFrame / kSubstep);
  const double drop = kGravity * kSubstep * kSubstep * n_sub * (n_sub + 1) / 2;
  const double t = n_sub * kSubstep;
  ASSERT_NEAR(drop, 0.5 * kGravity * t * t, 0.01 * drop);
  for (const auto& [id, c] : end) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(c.finite);
    EXPECT_EQ(c.count, start.at(id).count);
    // One substep more or less would move the mean by g h^2 N, about 2.4e-4.
    EXPECT_NEAR(start.at(id).mean.y - c.mean.y, drop, 5e-5);
    EXPECT_NEAR(c.mean.x, start.at(id).mean.x, 1e-5);
    // In free fall nothing deforms, whatever the material.
    EXPECT_NEAR(c.Size().x, start.at(id).Size().x, 1e-4);
    EXPECT_NEAR(c.Size().y, start.at(id).Size().y, 1e-4);
  }
}

TEST_F(FirstSimulation, FluidSpreadsOnTheFloorWhileElasticKeepsItsShape) {
  const float floor_top = 3.0f * world.GetWorldConfig().dx;
  const glm::vec2 half(0.08f, 0.04f);
  world.CreateBody(Made(MaterialType::Fluid), At({0.3f, floor_top + 0.05f}), BoxShape(half), 0);
  world.CreateBody(Made(MaterialType::Elastic), At({0.7f, floor_top + 0.05f}), BoxShape(half), 1);
  const std::map<int, Cloud> start = Clouds();
  Frames(8);
  const std::map<int, Cloud> end = Clouds();
  for (int id : {0, 1}) {
    EXPECT_TRUE(end.at(id).finite) << id;
    EXPECT_EQ(end.at(id).count, start.at(id).count) << id;
  }
  // The fluid slumps into a layer about three times as wide (measured 0.16 -> 0.48).
  const glm::vec2 fluid = end.at(0).Size() / start.at(0).Size();
  EXPECT_GT(fluid.x, 2.5f);
  EXPECT_LT(fluid.y, 0.75f);
  // The elastic block rests on the floor with its size kept to a few per cent.
  const glm::vec2 elastic = end.at(1).Size() / start.at(1).Size();
  EXPECT_NEAR(elastic.x, 1.0f, 0.03f);
  EXPECT_NEAR(elastic.y, 1.0f, 0.03f);
  EXPECT_NEAR(end.at(1).mean.y, start.at(1).mean.y, 0.003);
}

}  // namespace
}  // namespace plumo
