// A mesh body's Young's modulus is a modulus in pascals, as a particle body's is: a cantilever
// meshed at two resolutions sags as one sampled from particles of the same material does, on a
// coarse and a fine grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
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

// Beams 0.46 long and 0.08 thick (10 cells on the 128^2 grid) whose first 0.06 lies inside a
// static block: cantilevers of 0.4. E / density = 2000 gives a static tip sag of about 0.03, four
// cells; released straight, a beam swings down to about twice that in some 0.14 s.
constexpr float kClamped = 0.06f, kFree = 0.4f, kThickness = 0.08f, kLeft = 0.1f;
constexpr float kLength = kClamped + kFree;
constexpr float kTip = kLeft + kLength - 0.02f;  // particles beyond this make up the tip
const Material kBeam(MaterialType::Elastic, 1.0f, 2000.0f, 0.2f);

WorldConfig BeamWorld(int grid) {
  WorldConfig c =
      testing::TinyWorld().Grid(grid).SuperSampling(1).Particles(8000).Bodies(8).Elements(4000);
  c.youngs_modulus_in_pascals = true;
  return c;
}

// A grid of columns x rows squares of side h from the origin, two triangles per square, the
// diagonals alternating as on a chessboard (a single diagonal direction bends stiffer).
struct ChessboardMesh {
  std::vector<glm::vec2> vertices;
  std::vector<int> indices;

  ChessboardMesh(int columns, int rows, float h) {
    for (int j = 0; j <= rows; ++j) {
      for (int i = 0; i <= columns; ++i) vertices.push_back(glm::vec2(i, j) * h);
    }
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < columns; ++i) {
        const int v = j * (columns + 1) + i, up = v + columns + 1;
        if ((i + j) % 2 == 0) {
          indices.insert(indices.end(), {v, v + 1, up + 1, v, up + 1, up});
        } else {
          indices.insert(indices.end(), {v, v + 1, up, v + 1, up + 1, up});
        }
      }
    }
  }
};

// The beam `rows` triangles thick.
void AddMeshBeam(World& world, float y, int rows) {
  const float h = kThickness / rows;
  const ChessboardMesh mesh(static_cast<int>(std::lround(kLength / h)), rows, h);
  world.CreateMeshBody(kBeam, At({kLeft, y - 0.5f * kThickness}), mesh.vertices, mesh.indices, 0);
}

void AddParticleBeam(World& world, float y) {
  world.CreateBody(kBeam, At({kLeft + 0.5f * kLength, y}),
                   BoxShape({0.5f * kLength, 0.5f * kThickness}), 0);
}

TEST(MeshBeam, AMeshBeamSagsAsAParticleBeamOfTheSameModulusAtTwoResolutions) {
  // Three cantilevers far apart in one world, each clamped by a static block: particles, then
  // meshes 5 and 10 triangles thick.
  World world(TestRuntime(), true, BeamWorld(128));
  const float levels[] = {0.17f, 0.5f, 0.83f};
  const int rows[] = {0, 5, 10};
  for (float y : levels) {
    world.CreateBody(kBeam, At({kLeft, y}, Mobility::Static), BoxShape({kClamped, 0.09f}), 0);
  }
  AddParticleBeam(world, levels[0]);
  AddMeshBeam(world, levels[1], rows[1]);
  AddMeshBeam(world, levels[2], rows[2]);
  const int n = world.GetCurrentParticleCount();
  WorldState& state = WorldAccess::State(world);
  std::vector<float> x = ReadBack(world.Runtime(), state.particle_x);
  const std::vector<int> bid = ReadBack(world.Runtime(), state.particle_bid);
  std::vector<std::vector<int>> tips(3);
  for (int i = 0; i < n; ++i) {
    if (bid[i] >= 3 && x[2 * i] > kTip) tips[bid[i] - 3].push_back(i);
  }
  const auto tip_sag = [&](int beam) {
    double sum = 0.0;
    for (int i : tips[beam]) sum += x[2 * i + 1];
    return levels[beam] - sum / tips[beam].size();
  };
  // The deepest sag of the first swing, about 0.14 s after release.
  const int frames = 32;
  std::vector<double> deepest(3, 0.0);
  int deepest_frame = 0;
  for (int frame = 0; frame < frames; ++frame) {
    world.Step(0.005f);
    x = ReadBack(world.Runtime(), state.particle_x);
    if (tip_sag(0) > deepest[0]) deepest_frame = frame;
    for (int beam = 0; beam < 3; ++beam) deepest[beam] = std::max(deepest[beam], tip_sag(beam));
  }
  ASSERT_LT(deepest_frame, frames - 1) << "the particle beam is still on its way down";
  ASSERT_GT(deepest[0], 0.03) << "the particle beam barely sags";
  ASSERT_LT(deepest[0], 0.1) << "the particle beam does not hold";
  std::printf("cantilever sag: particles %.4f, mesh 5 thick %.4f, mesh 10 thick %.4f\n", deepest[0],
              deepest[1], deepest[2]);
  for (int beam : {1, 2}) {
    EXPECT_NEAR(deepest[beam] / deepest[0], 1.0, 0.1)
        << rows[beam] << " triangles thick: sag " << deepest[beam] << ", particle beam "
        << deepest[0];
  }
}

// A square block released at rest on the floor squashes under its own weight, to about twice its
// static sag rho g h^2 / (2 E) at the bottom of the first swing: E = 10 rho g h makes that a tenth
// of its height.
constexpr float kBlock = 0.25f;
const Material kBlockMaterial(MaterialType::Elastic, 1.0f, 10.0f * 9.8f * kBlock, 0.2f);

void AddMeshBlock(World& world, float x, float floor, float spacing) {
  const int n = static_cast<int>(std::lround(kBlock / spacing));
  const ChessboardMesh mesh(n, n, kBlock / n);
  world.CreateMeshBody(kBlockMaterial, At({x - 0.5f * kBlock, floor}), mesh.vertices, mesh.indices,
                       0);
}

class BlockSag : public ::testing::TestWithParam<int> {};

TEST_P(BlockSag, AMeshBlockSquashesUnderItsWeightAsAParticleBlockOfTheSameModulus) {
  const int grid = GetParam();
  WorldConfig config = testing::TinyWorld()
                           .Grid(grid)
                           .Particles(12000)
                           .Bodies(4)
                           .Elements(10000)
                           .Substep(5e-4f)
                           .Walls();
  config.youngs_modulus_in_pascals = true;
  World world(TestRuntime(), true, config);
  const float floor = 3.5f * config.dx;  // half a cell above the bottom wall
  world.CreateBody(kBlockMaterial, At({0.27f, floor + 0.5f * kBlock}),
                   BoxShape({0.5f * kBlock, 0.5f * kBlock}), 0);
  AddMeshBlock(world, 0.72f, floor, 0.5f * config.dx);  // vertices as dense as the particles
  const int n = world.GetCurrentParticleCount();
  WorldState& state = WorldAccess::State(world);
  std::vector<float> x = ReadBack(world.Runtime(), state.particle_x);
  const std::vector<int> bid = ReadBack(world.Runtime(), state.particle_bid);
  // Each block's height: from the particles of its bottom layer to those of its top layer.
  std::vector<std::vector<int>> tops(2), bottoms(2);
  for (int i = 0; i < n; ++i) {
    const float y = x[2 * i + 1];
    if (y > floor + kBlock - 0.03f) tops[bid[i]].push_back(i);
    if (y < floor + 0.03f) bottoms[bid[i]].push_back(i);
  }
  const auto mean_y = [&](const std::vector<int>& layer) {
    double sum = 0.0;
    for (int i : layer) sum += x[2 * i + 1];
    return sum / layer.size();
  };
  const auto height = [&](int block) { return mean_y(tops[block]) - mean_y(bottoms[block]); };
  const double rest[2] = {height(0), height(1)};
  double deepest[2] = {0.0, 0.0};
  for (int frame = 0; frame < 40; ++frame) {
    world.Step(0.005f);
    x = ReadBack(world.Runtime(), state.particle_x);
    for (int block : {0, 1}) deepest[block] = std::max(deepest[block], rest[block] - height(block));
  }
  std::printf("%d^2 block sag: particles %.4f, mesh %.4f\n", grid, deepest[0], deepest[1]);
  ASSERT_GT(deepest[0], 0.05 * kBlock) << "the particle block barely squashes";
  ASSERT_LT(deepest[0], 0.3 * kBlock) << "the particle block does not hold";
  EXPECT_NEAR(deepest[1] / deepest[0], 1.0, 0.1)
      << "mesh block sag " << deepest[1] << ", particle block " << deepest[0];
}

INSTANTIATE_TEST_SUITE_P(Grids, BlockSag, ::testing::Values(64, 128),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace plumo
