// The mesh-body elastic pass on the real runtime: single triangles with known deformations against
// the fixed-corotated closed forms, the elements it must leave out, the pass it may skip, and a
// jelly dropped on the floor that keeps its shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/plumo.hpp"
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
using testing::Write;

constexpr int kParticles = 12;
constexpr int kElements = 4;
constexpr float kE = 1000.0f, kNu = 0.25f;
const double kMu = kE / (2.0 * (1.0 + kNu));
const double kLambda = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));
constexpr float kH = 0.1f;  // rest legs of the right triangle (0, 0), (h, 0), (0, h)
constexpr int kDeactivatedBit = 4;

WorldConfig MeshConfig() {
  return testing::TinyWorld()
      .Particles(kParticles)
      .Bodies(4)
      .Triggers(2)
      .Elements(kElements)
      .LagrangianForceScale(0.5f);
}

// Each element is a right triangle with rest corners (0, 0), (h, 0), (0, h) about its own origin,
// so its rest matrix is h I; the test moves its corners and reads the gradients back.
class MeshForce : public testing::WorldTest {
 protected:
  MeshForce() : WorldTest(MeshConfig()) {}
  std::vector<float> x = std::vector<float>(2 * kParticles, 0.0f);
  std::vector<int> indices = std::vector<int>(3 * kElements, 0);
  std::vector<int> element_body = std::vector<int>(kElements, 0);
  std::vector<float> rest = std::vector<float>(4 * kElements, 0.0f);
  std::vector<int> mobility = std::vector<int>(4, 1);

  // Element e over particles 3e, 3e + 1, 3e + 2, corners placed at origin + the given offsets.
  void SetElement(int e, glm::vec2 origin, glm::vec2 c0, glm::vec2 c1, glm::vec2 c2,
                  float rest_h = kH, int body = 0) {
    const glm::vec2 corners[3] = {c0, c1, c2};
    for (int k = 0; k < 3; ++k) {
      indices[3 * e + k] = 3 * e + k;
      x[2 * (3 * e + k)] = origin.x + corners[k].x;
      x[2 * (3 * e + k) + 1] = origin.y + corners[k].y;
    }
    element_body[e] = body;
    rest[4 * e] = rest_h;
    rest[4 * e + 1] = 0.0f;
    rest[4 * e + 2] = 0.0f;
    rest[4 * e + 3] = rest_h;
  }

  std::vector<float> Run(int elements, int particles) {
    ti::Runtime& rt = world.Runtime();
    Write(rt, state.particle_x, x);
    Write(rt, state.element_indices, indices);
    Write(rt, state.element_bid, element_body);
    Write(rt, state.element_restT, rest);
    Write(rt, state.body_mobility, mobility);
    Write(rt, state.body_E, std::vector<float>(4, kE));
    Write(rt, state.body_nu, std::vector<float>(4, kNu));
    testing::Fill(rt, state.particle_x_grad,
                  7.0f);  // stale values the pass must clear
    state.world_cur_n_elements = elements;
    state.world_cur_n_particles = particles;
    EXPECT_TRUE(WorldAccess::FillLagrangianForceArguments(world));
    state.kernels.calc_lagrangian_force.Launch();
    rt.wait();
    return ReadBack(rt, state.particle_x_grad);
  }
};

glm::vec2 At2(const std::vector<float>& a, int row) { return {a[2 * row], a[2 * row + 1]}; }

bool AllFinite(const std::vector<float>& a) {
  return std::all_of(a.begin(), a.end(), [](float f) { return std::isfinite(f); });
}

// The gradient of an element with rest matrix h I and first Piola-Kirchhoff stress P, weighted by
// its rest area h^2 / 2: H = P h / 2; corner 1 gets column 0, corner 2 column 1, corner 0 minus
// both.
struct Corners {
  glm::dvec2 g0, g1, g2;
};
Corners FromStress(double p00, double p01, double p10, double p11, double scale) {
  const double k = scale * 0.5 * kH;
  const glm::dvec2 c0(p00 * k, p10 * k), c1(p01 * k, p11 * k);
  return {-(c0 + c1), c0, c1};
}

void ExpectCorners(const std::vector<float>& grad, int e, const Corners& c, double tol) {
  const glm::dvec2 expected[3] = {c.g0, c.g1, c.g2};
  for (int k = 0; k < 3; ++k) {
    const glm::vec2 got = At2(grad, 3 * e + k);
    EXPECT_NEAR(got.x, expected[k].x, tol) << "element " << e << " corner " << k;
    EXPECT_NEAR(got.y, expected[k].y, tol) << "element " << e << " corner " << k;
  }
}

TEST_F(MeshForce, ClosedFormsOfTheFixedCorotatedModel) {
  const float a = 1.2f;
  // Undeformed, and moved rigidly (shifted and turned by 0.7 rad): no force.
  SetElement(0, {0.2f, 0.2f}, {0, 0}, {kH, 0}, {0, kH});
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  SetElement(1, {0.5f, 0.3f}, {0, 0}, {c * kH, s * kH}, {-s * kH, c * kH});
  // Uniformly scaled by a: F = a I, P = (2 mu (a - 1) + lambda a (a^2 - 1)) I.
  SetElement(2, {0.3f, 0.6f}, {0, 0}, {a * kH, 0}, {0, a * kH});
  const std::vector<float> grad = Run(3, 9);
  const double scale = world.GetLagrangianForceScale();
  const double p = 2.0 * kMu * (a - 1.0) + kLambda * a * (a * a - 1.0);
  ExpectCorners(grad, 0, {}, 1e-6);
  ExpectCorners(grad, 1, {}, 1e-5);  // float rotation of the corners, against forces of 0.5
  ExpectCorners(grad, 2, FromStress(p, 0, 0, p, scale), 1e-4 * p * scale * kH);
  EXPECT_EQ(At2(grad, 9), glm::vec2(7.0f, 7.0f));  // past the live rows: untouched
}

// The fixed-corotated energy density of deformation F: mu |F - R|^2 + lambda / 2 (J - 1)^2, with R
// the rotation of F's polar decomposition (det F > 0).
double ElementEnergy(const glm::dmat2& F) {
  const double angle = std::atan2(F[0][1] - F[1][0], F[0][0] + F[1][1]);
  const glm::dmat2 R(std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle));
  const glm::dmat2 D = F - R;
  const double J = glm::determinant(F);
  return kMu * (glm::dot(D[0], D[0]) + glm::dot(D[1], D[1])) +
         0.5 * kLambda * (J - 1.0) * (J - 1.0);
}

// A general rest shape and a general deformation (stretch, shear and turn together): each corner's
// gradient is the central difference of the triangle's energy (its rest area times the energy
// density) in that corner, times the world's force scale.
TEST_F(MeshForce, GradientIsTheEnergysFiniteDifferenceAtAGeneralDeformation) {
  const glm::dvec2 rest_corners[3] = {{0, 0}, {kH, 0.3 * kH}, {-0.2 * kH, 0.9 * kH}};
  const glm::dvec2 corners[3] = {{0, 0}, {1.25 * kH, 0.45 * kH}, {-0.5 * kH, 0.8 * kH}};
  const glm::dvec2 origin(0.4, 0.4);
  SetElement(0, origin, corners[0], corners[1], corners[2]);
  // Columns are the rest edges; the device reads the matrix row by row.
  const glm::dmat2 Dm(rest_corners[1] - rest_corners[0], rest_corners[2] - rest_corners[0]);
  rest = {float(Dm[0][0]),
          float(Dm[1][0]),
          float(Dm[0][1]),
          float(Dm[1][1]),
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0};
  const std::vector<float> grad = Run(1, 3);
  const double scale = world.GetLagrangianForceScale();
  const glm::dmat2 Bm = glm::inverse(Dm);
  const double rest_area = 0.5 * std::abs(glm::determinant(Dm));
  auto energy = [&](int moved, glm::dvec2 by) {
    glm::dvec2 x[3] = {corners[0], corners[1], corners[2]};
    x[moved] += by;
    return rest_area * ElementEnergy(glm::dmat2(x[1] - x[0], x[2] - x[0]) * Bm);
  };
  const double step = 1e-6 * kH;
  double largest = 0.0;
  glm::dvec2 expected[3];
  for (int k = 0; k < 3; ++k) {
    for (int axis = 0; axis < 2; ++axis) {
      glm::dvec2 by(0.0);
      by[axis] = step;
      expected[k][axis] = scale * (energy(k, by) - energy(k, -by)) / (2.0 * step);
      largest = std::max(largest, std::abs(expected[k][axis]));
    }
  }
  ASSERT_GT(largest, 0.5);  // a deformation that is far from rest
  for (int k = 0; k < 3; ++k) {
    const glm::vec2 got = At2(grad, k);
    EXPECT_NEAR(got.x, expected[k].x, 1e-4 * largest) << "corner " << k;
    EXPECT_NEAR(got.y, expected[k].y, 1e-4 * largest) << "corner " << k;
  }
}

TEST_F(MeshForce, InvertedAndCollapsedElementsArePushedBackOpen) {
  // Corner 2 mirrored below corner 0: F = diag(1, -1), R = F, P = diag(2 lambda, -2 lambda).
  SetElement(0, {0.3f, 0.3f}, {0, 0}, {kH, 0}, {0, -kH});
  // Corner 2 on corner 0 (J = 0): F = diag(1, 0), R = I, P = diag(0, -(2 mu + lambda)).
  SetElement(1, {0.6f, 0.6f}, {0, 0}, {kH, 0}, {0, 0});
  const std::vector<float> grad = Run(2, 6);
  ASSERT_TRUE(AllFinite(grad));
  const double scale = world.GetLagrangianForceScale();
  const double tol = 2e-6 * (2 * kMu + 2 * kLambda) * scale * kH;
  ExpectCorners(grad, 0, FromStress(2 * kLambda, 0, 0, -2 * kLambda, scale), tol);
  ExpectCorners(grad, 1, FromStress(0, 0, 0, -(2 * kMu + kLambda), scale), tol);
  // The force (minus the gradient) on corner 2 points up, back to the rest side, in both.
  EXPECT_GT(-At2(grad, 2).y, 0.0f);
  EXPECT_GT(-At2(grad, 5).y, 0.0f);
}

TEST_F(MeshForce, ElementsLeftOutContributeNothing) {
  const struct {
    const char* name;
    float rest_h;
    int mobility;
    float scale;
  } cases[] = {
      {"rest triangle without area", 0.0f, 1, 0.5f},
      {"deactivated body", kH, 1 | kDeactivatedBit, 0.5f},
      {"scale 0", kH, 1, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mobility[1] = c.mobility;
    world.SetLagrangianForceScale(c.scale);
    SetElement(0, {0.3f, 0.3f}, {0, 0}, {1.5f * kH, 0}, {0, kH}, c.rest_h, 1);
    const std::vector<float> grad = Run(1, 3);
    ASSERT_TRUE(AllFinite(grad));
    for (int p = 0; p < 3; ++p) EXPECT_EQ(At2(grad, p), glm::vec2(0.0f, 0.0f)) << p;
  }
}

TEST_F(MeshForce, WithoutTrianglesThePassClearsOnceAndThenCostsNothing) {
  ti::Runtime& rt = world.Runtime();
  state.world_cur_n_elements = 0;
  state.world_cur_n_particles = 2;
  testing::Fill(rt, state.particle_x_grad, 7.0f);
  state.particle_x_grad_dirty = true;  // an earlier mesh pass ran
  EXPECT_FALSE(WorldAccess::FillLagrangianForceArguments(world));
  rt.wait();
  const std::vector<float> cleared = ReadBack(rt, state.particle_x_grad);
  // Every row, live or not: rows past the live count are where new bodies go.
  EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](float f) { return f == 0.0f; }));
  EXPECT_FALSE(state.particle_x_grad_dirty);
  testing::Fill(rt, state.particle_x_grad, 7.0f);
  EXPECT_FALSE(WorldAccess::FillLagrangianForceArguments(world));  // clean: no launch at all
  rt.wait();
  EXPECT_EQ(ReadBack(rt, state.particle_x_grad)[0], 7.0f);
}

// ---- A mesh body in a walled world -------------------------------------------------------------

WorldConfig JellyConfig() {
  return testing::TinyWorld().Grid(32).Bodies(4).Triggers(2).Elements(80).Substep(2e-3f).Walls();
}

// A square of n x n vertices of side `side`, two triangles per cell.
struct GridMesh {
  std::vector<glm::vec2> vertices;
  std::vector<int> indices;

  GridMesh(int n, float side) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        vertices.push_back(glm::vec2(i, j) * (side / (n - 1)) - glm::vec2(0.5f * side));
    for (int i = 0; i + 1 < n; ++i) {
      for (int j = 0; j + 1 < n; ++j) {
        const int a = i * n + j, b = (i + 1) * n + j, c = (i + 1) * n + j + 1, d = i * n + j + 1;
        indices.insert(indices.end(), {a, b, c, a, c, d});
      }
    }
  }

  // Signed area of the triangles over the given particle positions (slots = vertex indices).
  float Area(const std::vector<glm::vec2>& x) const {
    double area = 0.0;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      const glm::vec2 e1 = x[indices[t + 1]] - x[indices[t]],
                      e2 = x[indices[t + 2]] - x[indices[t]];
      area += 0.5 * (e1.x * e2.y - e1.y * e2.x);
    }
    return static_cast<float>(area);
  }
};

TEST(MeshBody, JellyDroppedOnTheFloorKeepsItsShape) {
  World world(TestRuntime(), false, JellyConfig());
  const GridMesh mesh(7, 0.2f);
  std::shared_ptr<Body> jelly =
      world.CreateMeshBody(Material(MaterialType::Elastic, 1000.0f, 1.2e5f, 0.3f),
                           At({0.5f, 0.35f}), mesh.vertices, mesh.indices, 0);
  ASSERT_EQ(world.GetCurrentParticleCount(), 49);
  const float rest_area = mesh.Area(mesh.vertices);
  float lowest = 1.0f;
  float smallest = 2.0f, largest = 0.0f;
  for (int frame = 0; frame < 300; ++frame) {
    const bool sampled = frame % 20 == 19;
    world.SetWorldQueryEnabled(sampled);
    world.Step(1.0f / 60.0f);
    if (!sampled) continue;
    const std::vector<glm::vec2> x = world.GetParticlePositionHostBuffer();
    ASSERT_TRUE(std::all_of(x.begin(), x.end(),
                            [](glm::vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }))
        << "frame " << frame;
    EXPECT_NEAR(mesh.Area(x) / rest_area, 1.0f, 0.05f) << "frame " << frame;
    smallest = std::min(smallest, mesh.Area(x) / rest_area);
    largest = std::max(largest, mesh.Area(x) / rest_area);
    for (glm::vec2 p : x) lowest = std::min(lowest, p.y);
  }
  std::printf("jelly: area between %.1f %% and %.1f %% of its rest area, lowest %.3f\n",
              100.0f * smallest, 100.0f * largest, lowest);
  // It fell onto the floor (the wall's top is 3 cells up) and did not sink through it.
  EXPECT_LT(lowest, 0.25f - 0.1f);
  EXPECT_GT(lowest, 2.0f * world.GetWorldConfig().dx);
}

}  // namespace
}  // namespace plumo
