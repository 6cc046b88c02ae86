// The per-substep solver passes (p2g, g2p, advection, collision_handling) launched one at a time
// on the real runtime, with the world's arrays written directly and the results compared against
// values worked out on the host from the transfer and material rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/world.hpp"
#include "read_back.hpp"
#include "device/kernel_call.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::Fill;
using testing::ReadBack;
using testing::TestRuntime;
using testing::Write;

// Capacity of the particle arrays, not the live count. Run sets the live count per launch, so rows
// past it can be staged to check that a kernel leaves them alone.
constexpr int kParticles = 16;
constexpr int kBodies = 4;
constexpr int kCells = 16;      // coarse grid 16 x 16, dx = 1/16
constexpr int kFineCells = 32;  // super sampling 2
constexpr float kDx = 1.0f / 16.0f;
// Fills fine cells that have no collider nearby. It is far larger than the grid, so a cell holding
// it must add no penalty force even if a normal is stored there.
constexpr float kNoDistance = 1e30f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Values written to body_material. They select the plasticity and stress rule that p2g applies to
// a particle through its body.
constexpr int kFluid = 0, kElastic = 1, kSnow = 2, kSand = 3;
// The first three are exclusive mobility values, while kDeactivatedBit is a flag combined with one
// of them. A deactivated dynamic body is 4 | 1 = 5, so comparing with kDynamic alone does not
// match it.
constexpr int kStatic = 0, kDynamic = 1, kKinematic = 2, kDeactivatedBit = 4;

// Row-major m00, m01, m10, m11.
using Mat2 = std::array<double, 4>;

Mat2 Diag(double a, double b) { return {a, 0.0, 0.0, b}; }
Mat2 Rotation(double t) { return {std::cos(t), -std::sin(t), std::sin(t), std::cos(t)}; }
Mat2 Scaled(const Mat2& m, double s) { return {m[0] * s, m[1] * s, m[2] * s, m[3] * s}; }

// Fixed-corotated stress 2 mu (F - R) F^T + lambda J (J - 1) I, with the rotation R given.
Mat2 Corotated(const Mat2& F, const Mat2& R, double J, double mu, double la) {
  // F - R is the stretch left once the rotation is removed. It is zero for a pure rotation, which
  // therefore carries no shear stress.
  const Mat2 D = {F[0] - R[0], F[1] - R[1], F[2] - R[2], F[3] - R[3]};
  // The volumetric term vanishes at J = 1 and is negative under compression: J = 0.99 gives 0.99 *
  // -0.01 = -0.0099 times lambda.
  const double vol = la * J * (J - 1.0);
  // Multiplying by F^T dots rows of D with rows of F, so entry (0, 1) pairs D's first row with F's
  // second row, D[0] * F[2] + D[1] * F[3]. The volumetric part goes on the diagonal only.
  return {2 * mu * (D[0] * F[0] + D[1] * F[1]) + vol, 2 * mu * (D[0] * F[2] + D[1] * F[3]),
          2 * mu * (D[2] * F[0] + D[3] * F[1]), 2 * mu * (D[2] * F[2] + D[3] * F[3]) + vol};
}

// Gravity is off here, so node velocities come from the staged particles alone. Tests that need
// gravity set it on state.config before calling Run.
WorldConfig SolverConfig() {
  return testing::TinyWorld()
      .Grid(kCells)
      .SuperSampling(2)
      .Particles(kParticles)
      .Bodies(kBodies)
      .Triggers(4)
      .Elements(4)
      .Constraints(4)
      .OutlineLines(4)
      .NoGravity();
}

// Row-major index with the first axis as the slow one, so Node(5, 6) = 5 * 16 + 6 = 86. Host
// arrays written to the grid must use this order to match what the kernels read.
int Node(int i, int j) { return i * kCells + j; }

// A world whose particle, body and grid arrays are staged on the host, written in one go and
// read back after single kernel launches.
class SolverKernelTest : public testing::WorldTest {
 protected:
  SolverKernelTest() : WorldTest(SolverConfig()) {}

  // Host staging, one value per scalar, row-major.
  std::vector<int> bid = std::vector<int>(kParticles, 0);
  std::vector<float> x = std::vector<float>(2 * kParticles, 0.0f);
  std::vector<float> v = std::vector<float>(2 * kParticles, 0.0f);
  std::vector<float> C = std::vector<float>(4 * kParticles, 0.0f);
  // Starts at zero, but SetUp replaces each matrix with the identity. A zero F is a degenerate
  // deformation, which the material test stages on purpose.
  std::vector<float> F = std::vector<float>(4 * kParticles, 0.0f);
  // The starting value 1 is neutral for snow and elastic bodies. For sand it means earlier
  // dilation, and the undisturbed value there is 0.
  std::vector<float> Jp = std::vector<float>(kParticles, 1.0f);
  std::vector<float> force = std::vector<float>(2 * kParticles, 0.0f);
  std::vector<float> p_mass = std::vector<float>(kBodies, 1.0f);
  std::vector<float> p_vol = std::vector<float>(kBodies, 1.0f);
  // Zero stiffness gives zero stress, so a transfer moves plain momentum unless a test stages its
  // own E. The ratio nu = 0.2 keeps the Lame denominator 1 - 2 nu at 0.6, away from zero.
  std::vector<float> E = std::vector<float>(kBodies, 0.0f);
  std::vector<float> nu = std::vector<float>(kBodies, 0.2f);
  std::vector<int> material = std::vector<int>(kBodies, kElastic);
  std::vector<int> mobility = std::vector<int>(kBodies, kDynamic);

  // Puts the arrays that Upload does not write into a neutral state: no colliders, no triggers, no
  // penalty band. A failed assertion here ends the setup, and gtest then skips the test body, so
  // no kernel runs on an uninitialized world.
  void SetUp() override {
    ASSERT_TRUE(world.IsInitialized());
    for (int p = 0; p < kParticles; ++p) SetF(p, Diag(1, 1));
    ClearGrid();
    ti::Runtime& rt = world.Runtime();
    // With a count of zero no node is covered by a collider, so p2g's boundary rules stay out of
    // the way. The collider test raises it to 1.
    Fill(rt, state.grid_collider_num, 0);
    Fill(rt, state.grid_trigger, -1);
    Fill(rt, state.trigger_list, -1);
    Fill(rt, state.grid_collider_sdf_fine, kNoDistance);
    Fill(rt, state.grid_collider_sdf_grad_fine, 0.0f);
    Fill(rt, state.body_is_mesh, 0);
    Fill(rt, state.particle_x_grad, 0.0f);
  }

  // Run launches a single kernel, so nothing else resets the grid between two launches in one
  // test. This clears the same five grid arrays that clean_buffers clears, keeping one case's mass
  // and momentum out of the next.
  void ClearGrid() {
    ti::Runtime& rt = world.Runtime();
    Fill(rt, state.grid_v, 0.0f);
    Fill(rt, state.grid_m, 0.0f);
    Fill(rt, state.grid_v_int, 0);
    Fill(rt, state.grid_m_int, 0);
    Fill(rt, state.grid_trigger_state, 0);
  }

  // Changes the host copy only. The kernels see the new matrix after the next Upload, which also
  // holds for SetC and PlaceAt.
  void SetF(int p, const Mat2& m) {
    for (int k = 0; k < 4; ++k) F[4 * p + k] = static_cast<float>(m[k]);
  }
  void SetC(int p, const Mat2& m) {
    for (int k = 0; k < 4; ++k) C[4 * p + k] = static_cast<float>(m[k]);
  }
  // Places particle p at grid coordinates X (node (i, j) sits at X = (i, j)).
  void PlaceAt(int p, glm::vec2 X, glm::vec2 velocity = {0, 0}, int body = 0) {
    // Uses the offset in force at this moment, so a test that moves the grid must set
    // state.config.offset before placing particles. With a zero offset, X = 5.5 becomes 5.5 / 16 =
    // 0.34375.
    const glm::vec2 pos = state.config.offset + X * state.config.dx;
    x[2 * p] = pos.x;
    x[2 * p + 1] = pos.y;
    v[2 * p] = velocity.x;
    v[2 * p + 1] = velocity.y;
    bid[p] = body;
  }

  // Overwrites every staged array in full, so whatever an earlier launch did to F, Jp, C or the
  // forces is replaced by the host values. Calling it between p2g and g2p would therefore discard
  // p2g's particle results. Grid arrays are not touched.
  void Upload() {
    ti::Runtime& rt = world.Runtime();
    Write(rt, state.particle_bid, bid);
    Write(rt, state.particle_x, x);
    Write(rt, state.particle_v, v);
    Write(rt, state.particle_C, C);
    Write(rt, state.particle_F, F);
    Write(rt, state.particle_Jp, Jp);
    Write(rt, state.particle_force, force);
    Write(rt, state.body_p_mass, p_mass);
    Write(rt, state.body_p_vol, p_vol);
    Write(rt, state.body_E, E);
    Write(rt, state.body_nu, nu);
    Write(rt, state.body_material, material);
    Write(rt, state.body_mobility, mobility);
  }

  // Pushes the argument lists from the current configuration and counts, then runs one kernel.
  void Run(Kernel& kernel, int live_particles) {
    // The count has to be set before the argument lists are filled, because they are built from it
    // and from the configuration. For the same reason, edits to state.config such as substep_dt or
    // gravity reach a kernel at the next Run.
    state.world_cur_n_particles = live_particles;
    WorldAccess::FillSubstepArguments(world);
    kernel.Launch();
    world.Runtime().wait();
  }

  template <typename T>
  std::vector<T> Read(const ti::NdArray<T>& array) {
    return ReadBack(world.Runtime(), array);
  }
};

// Takes a row number, not a scalar index: row 2 reads entries 4 and 5.
glm::vec2 Vec2At(const std::vector<float>& a, int row) { return {a[2 * row], a[2 * row + 1]}; }

bool AllFinite(const std::vector<float>& a) {
  for (float f : a)
    if (!std::isfinite(f)) return false;
  return true;
}

// Accumulates in double so that adding up a whole grid of small masses does not bring float
// rounding into the comparison with the expected total.
double Sum(const std::vector<float>& a) {
  double s = 0.0;
  for (float f : a) s += f;
  return s;
}

// ---- Grid pass of p2g: collider boundary conditions and the speed limit -------------------------

// One particle at grid coordinates (5.5, 5.5): fx = 0.5 per axis, so its mass lands on nodes
// (5..6, 5..6) with weight 1/4 each (the third weight is 0). With E = 0 and C = 0 there is no
// stress or affine term, so each of those nodes starts the grid pass with the particle velocity.
class P2gGridPass : public SolverKernelTest {
 protected:
  // Selects nodes by mass rather than by velocity, because a correct node may well have zero
  // velocity. Nodes without mass are left out, since they do not carry the expected velocity. The
  // count lets the caller notice an empty result, which would otherwise pass without a single
  // comparison.
  std::vector<glm::vec2> MassiveNodeVelocities(const std::vector<float>& m,
                                               const std::vector<float>& gv, int* count) {
    std::vector<glm::vec2> out;
    for (int i = 0; i < kCells; ++i)
      for (int j = 0; j < kCells; ++j)
        if (m[Node(i, j)] > 0.0f) out.push_back(Vec2At(gv, Node(i, j)));
    *count = static_cast<int>(out.size());
    return out;
  }
};

struct ColliderCase {
  const char* name;
  // 0 is sticky, 1 sliding and 2 separate. The table also passes 7, which is expected to behave
  // like separate but without the bounce.
  int bc;
  glm::vec2 v, collider_v;
  int collider_mobility;
  glm::vec2 cps;  // friction, restitution
  glm::vec2 expected;
};

// The expected values follow one path: subtract the collider velocity unless the collider is
// static, treat the normal part, apply friction, add the collider velocity back. For v = (3, -1)
// against a collider moving at (1, 1), the relative velocity is (2, -2). Friction 0.5 times the
// inward speed 2 takes 1 off the sliding speed, leaving (1, 0), and adding (1, 1) back gives (2,
// 1). Sticky is the exception: it yields zero even on a moving collider.
TEST_F(P2gGridPass, CollisionRulesOfTheCoveringCollider) {
  // Collider normal (0, 1) everywhere; "into" means a downward relative velocity.
  const std::vector<ColliderCase> cases = {
      {"sticky, moving collider", 0, {1, -2}, {3, 1}, kDynamic, {0.5f, 0.5f}, {0, 0}},
      {"sliding, moving away: normal part removed",
       1,
       {1, 2},
       {0, 0},
       kStatic,
       {0.5f, 0.5f},
       {1, 0}},
      {"separate, moving away: kept, no friction",
       2,
       {1, 2},
       {0, 0},
       kStatic,
       {0.5f, 0.5f},
       {1, 2}},
      // Friction takes friction * 2 (the inward speed) off the sliding speed, never more.
      {"sliding, into, friction 3: 6 stops 1", 1, {1, -2}, {0, 0}, kStatic, {3.0f, 0.0f}, {0, 0}},
      {"sliding, into, friction 1: 2 off 5", 1, {5, -2}, {0, 0}, kStatic, {1.0f, 0.0f}, {3, 0}},
      {"sliding, into, friction 2: 4 off 5", 1, {5, -2}, {0, 0}, kStatic, {2.0f, 0.0f}, {1, 0}},
      {"sliding, into, friction 1/4, no restitution: 1/2 off 1",
       1,
       {1, -2},
       {0, 0},
       kStatic,
       {0.25f, 0.9f},
       {0.5f, 0}},
      {"sliding, into, backwards: 1 off -3", 1, {-3, -2}, {0, 0}, kStatic, {0.5f, 0.0f}, {-2, 0}},
      {"sliding, straight into: nothing to slow",
       1,
       {0, -2},
       {0, 0},
       kStatic,
       {0.5f, 0.0f},
       {0, 0}},
      {"sliding, into a moving collider: 1 off the relative 2",
       1,
       {3, -1},
       {1, 1},
       kDynamic,
       {0.5f, 0.0f},
       {2, 1}},
      {"separate, into, restitution 1/2", 2, {1, -2}, {0, 0}, kStatic, {0.0f, 0.5f}, {1, 1}},
      {"separate, into, friction 3 and restitution 1/2",
       2,
       {1, -2},
       {0, 0},
       kStatic,
       {3.0f, 0.5f},
       {0, 1}},
      {"separate, into, friction 1 and restitution 1/2: 2 off 5",
       2,
       {5, -2},
       {0, 0},
       kStatic,
       {1.0f, 0.5f},
       {3, 1}},
      {"type 7: separate without restitution", 7, {1, -2}, {0, 0}, kStatic, {0.0f, 0.5f}, {1, 0}},
      {"sliding, moving collider", 1, {1, 0}, {0, 1}, kDynamic, {0.0f, 0.0f}, {1, 1}},
      {"sliding, static collider's velocity ignored",
       1,
       {1, 0},
       {0, 1},
       kStatic,
       {0.0f, 0.0f},
       {1, 0}},
  };
  ti::Runtime& rt = world.Runtime();
  // Done once for the whole table, since ClearGrid leaves the collider arrays alone. Covering
  // every node means the four nodes under the particle take the same branch.
  Fill(rt, state.grid_collider_num, 1);
  // One pair per node. The buffers are reused, and each case rewrites every entry before uploading
  // them.
  std::vector<float> normals(2 * kCells * kCells), vel(2 * kCells * kCells),
      cps(2 * kCells * kCells);
  for (const ColliderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearGrid();
    for (int n = 0; n < kCells * kCells; ++n) {
      normals[2 * n] = 0.0f;
      normals[2 * n + 1] = 1.0f;
      vel[2 * n] = c.collider_v.x;
      vel[2 * n + 1] = c.collider_v.y;
      cps[2 * n] = c.cps.x;
      cps[2 * n + 1] = c.cps.y;
    }
    Write(rt, state.grid_collider_sdf_grad, normals);
    Write(rt, state.grid_collider_vel, vel);
    Write(rt, state.grid_collider_cps, cps);
    Fill(rt, state.grid_collider_bc, c.bc);
    Fill(rt, state.grid_collider_mobility, c.collider_mobility);
    PlaceAt(0, {5.5f, 5.5f}, c.v);
    Upload();
    Run(state.kernels.p2g, 1);
    int count = 0;
    // The call that forms the loop range runs before the first iteration and fills count, so count
    // is valid after the loop even if no node has mass.
    for (glm::vec2 node_v : MassiveNodeVelocities(Read(state.grid_m), Read(state.grid_v), &count)) {
      EXPECT_NEAR(node_v.x, c.expected.x, 1e-6f);
      EXPECT_NEAR(node_v.y, c.expected.y, 1e-6f);
    }
    // Without this check a p2g that scattered nothing would pass, because the loop above would
    // have no nodes to compare.
    EXPECT_EQ(count, 4);
  }
}

struct SpeedCase {
  const char* name;
  float scale;
  glm::vec2 v, expected;
};

// A node faster than the limit keeps its direction and is scaled down: (3, 4) has length 5, so a
// limit of 0.5 multiplies it by 0.1 and gives (0.3, 0.4). A zero limit is the delicate case, as a
// resting node would then divide zero by zero.
TEST_F(P2gGridPass, SpeedLimitRescalesToTheLimit) {
  // dx / dt = 2 cells per substep, so scale 1/4 limits node speeds to 0.5.
  state.config.substep_dt = kDx / 2.0f;
  const std::vector<SpeedCase> cases = {
      {"exactly at the limit", 0.25f, {0.5f, 0.0f}, {0.5f, 0.0f}},
      {"above the limit", 0.25f, {3.0f, 4.0f}, {0.3f, 0.4f}},
      {"below the limit", 0.25f, {0.25f, 0.0f}, {0.25f, 0.0f}},
      {"zero limit, resting node: no 0/0", 0.0f, {0.0f, 0.0f}, {0.0f, 0.0f}},
      {"zero limit, moving node", 0.0f, {1.0f, 0.0f}, {0.0f, 0.0f}},
  };
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    state.config.max_allowed_velocity_scale = c.scale;
    ClearGrid();
    PlaceAt(0, {5.5f, 5.5f}, c.v);
    Upload();
    Run(state.kernels.p2g, 1);
    const std::vector<float> gv = Read(state.grid_v);
    int count = 0;
    for (glm::vec2 node_v : MassiveNodeVelocities(Read(state.grid_m), gv, &count)) {
      EXPECT_NEAR(node_v.x, c.expected.x, 1e-6f);
      EXPECT_NEAR(node_v.y, c.expected.y, 1e-6f);
      // Bounds the length as well as the components, with a relative margin for float rounding.
      // For the zero-limit cases the two checks above are the tighter ones.
      EXPECT_LE(glm::length(node_v), 0.5f * (1.0f + 1e-6f));
    }
    EXPECT_EQ(count, 4);
    // Looks at the whole grid, including nodes without mass, where dividing momentum by mass would
    // produce NaN.
    EXPECT_TRUE(AllFinite(gv));
  }
}

// ---- Particle pass of p2g: deformation update, plasticity and stress ----------------------------

constexpr double kE = 1000.0, kNu = 0.2;
// Lame parameters from Young's modulus and Poisson's ratio: mu = 1000 / 2.4, about 416.7, and
// lambda = 200 / (1.2 * 0.6), about 277.8. They are the values before any hardening factor.
const double kMu0 = kE / (2.0 * (1.0 + kNu));
const double kLambda0 = kE * kNu / ((1.0 + kNu) * (1.0 - 2.0 * kNu));

struct MaterialCase {
  const char* name;
  int material;
  Mat2 F0;
  // The meaning depends on the material. For snow, Jp is a ratio of volumes with rest value 1. For
  // sand it is a sum of logarithmic strains with rest value 0.
  float Jp0;
  Mat2 C;
  Mat2 F_expected;
  double Jp_expected;
  bool check_stress;  // the stress is read off the node velocities when C = 0
  Mat2 stress_expected;
};

class P2gMaterials : public SolverKernelTest {};

// Each case sends one resting particle through p2g, then compares the F and Jp written back with
// host values. The stress is not stored anywhere the test can read, so it is inferred from the
// velocities it gives to the four nodes.
TEST_F(P2gMaterials, PlasticityAndStressPerMaterial) {
  const double dt = 1e-3;
  // Chosen to cancel the factor 4 / dx^2 = 4 * 256 = 1024 in the stress transfer, which leaves
  // kappa at -dt = -0.001.
  const double vol = 1.0 / 1024.0;
  const Mat2 I = Diag(1, 1);
  const Mat2 zero = Diag(0, 0);
  // Hardening factor for Jp = 0.98: exp(10 * 0.02) = exp(0.2), about 1.22. The fluid case
  // multiplies lambda by it, while the elastic case stages Jp = 0.9 and expects no such factor.
  const double h_fluid = std::exp(10.0 * (1.0 - 0.98));
  // Snow clamps each singular value to [0.975, 1.0045] and moves the excess into Jp: 0.95 becomes
  // 0.975 and Jp becomes 0.95 / 0.975, about 0.974. The stress expected there has no hardening, so
  // the factor comes from Jp before the update. Sand adds Jp to the log strains: two times
  // log(0.95) is about -0.103, so Jp = 0 resists compression, while Jp = 1 gives about 0.897,
  // still positive, and F returns to a pure rotation without stress.
  const std::vector<MaterialCase> cases = {
      {"elastic ignores Jp hardening", kElastic, Diag(1.1, 0.9), 0.9f, zero, Diag(1.1, 0.9), 0.9,
       true, Corotated(Diag(1.1, 0.9), I, 0.99, kMu0, kLambda0)},
      {"elastic F advanced by (I + dt C)",
       kElastic,
       I,
       1.0f,
       {1, 2, 3, 4},
       {1.001, 0.002, 0.003, 1.004},
       1.0,
       false,
       zero},
      {"fluid F = sqrt(J) I, volumetric stress", kFluid, Diag(1.1, 0.9), 0.98f, zero,
       Scaled(I, std::sqrt(0.99)), 0.98, true, Scaled(I, kLambda0 * h_fluid * 0.99 * (0.99 - 1.0))},
      {"snow inside the range keeps F and Jp", kSnow, Diag(1.001, 0.99), 1.0f, zero,
       Diag(1.001, 0.99), 1.0, true, Corotated(Diag(1.001, 0.99), I, 1.001 * 0.99, kMu0, kLambda0)},
      {"snow compressed below 0.975", kSnow, Diag(0.95, 1.0), 1.0f, zero, Diag(0.975, 1.0),
       0.95 / 0.975, true, Corotated(Diag(0.975, 1.0), I, 0.975, kMu0, kLambda0)},
      {"snow stretched above 1.0045", kSnow, Diag(1.01, 1.0), 1.0f, zero, Diag(1.0045, 1.0),
       1.01 / 1.0045, true, Corotated(Diag(1.0045, 1.0), I, 1.0045, kMu0, kLambda0)},
      {"sand at rest from its creation value Jp = 0: F = U V^T, Jp = 0, no stress", kSand,
       Rotation(0.3), 0.0f, zero, Rotation(0.3), 0.0, true, zero},
      {"sand compressed from Jp = 0 pushes back", kSand, Diag(0.95, 0.95), 0.0f, zero,
       Diag(0.95, 0.95), 0.0, true, Scaled(I, (2.0 * kMu0 + 2.0 * kLambda0) * std::log(0.95))},
      {"sand compressed but dilated before (Jp = 1): stress-free", kSand, Diag(0.95, 0.95), 1.0f,
       zero, I, 1.0 + 2.0 * std::log(0.95), true, zero},
      {"sand stretched, Jp = 1: F = U V^T, stress-free", kSand, Diag(1.2, 0.9), 1.0f, zero, I,
       1.0 + std::log(1.2 * 0.9), true, zero},
      {"inverted F: reflection in U V^T, J > 0", kElastic, Diag(-0.9, 1.1), 1.0f, zero,
       Diag(-0.9, 1.1), 1.0, true, Corotated(Diag(-0.9, 1.1), Diag(-1, 1), 0.99, kMu0, kLambda0)},
      {"zero F, elastic: stays zero, sigma 1e-6", kElastic, zero, 1.0f, zero, zero, 1.0, true,
       Scaled(I, kLambda0 * 1e-12 * (1e-12 - 1.0))},
      {"zero F, snow: clamped to 0.975 I", kSnow, zero, 1.0f, zero, Scaled(I, 0.975),
       (1e-6 / 0.975) * (1e-6 / 0.975), true,
       Corotated(Scaled(I, 0.975), I, 0.975 * 0.975, kMu0, kLambda0)},
  };
  state.config.substep_dt = static_cast<float>(dt);
  E[0] = static_cast<float>(kE);
  nu[0] = static_cast<float>(kNu);
  p_vol[0] = static_cast<float>(vol);
  // Scale from stress to node velocity. The node's interpolation weight appears in both its
  // momentum and its mass and divides out, so the same factor serves all four nodes.
  const double kappa = -dt * vol * 4.0 * 16.0 * 16.0;  // mass 1
  for (const MaterialCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The grid is cleared and the particle staged afresh for each case, because the previous
    // launch left its own mass on the grid and its updated F and Jp on the device.
    ClearGrid();
    material[0] = c.material;
    SetF(0, c.F0);
    SetC(0, c.C);
    Jp[0] = c.Jp0;
    // The default velocity of zero matters: with C = 0 as well, the stress is the only source of
    // node velocity.
    PlaceAt(0, {5.5f, 5.5f});
    Upload();
    Run(state.kernels.p2g, 1);
    const std::vector<float> F_out = Read(state.particle_F);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(F_out[k], c.F_expected[k], 2e-6) << "F entry " << k;
    // The tolerance grows with the expected value but has a floor of 1e-6, because the zero-F snow
    // case expects a Jp of about 1e-12, where a purely relative bound would be too tight for
    // float.
    EXPECT_NEAR(Read(state.particle_Jp)[0], c.Jp_expected,
                std::max(1e-6, 2e-6 * std::abs(c.Jp_expected)));
    const std::vector<float> gv = Read(state.grid_v);
    EXPECT_TRUE(AllFinite(gv));
    // A nonzero C would add its own affine velocity to the nodes, so the comparison below would no
    // longer isolate the stress.
    if (!c.check_stress) continue;
    // Node q gets kappa * stress * dpos_q / m, dpos = ((a - 0.5) dx, (b - 0.5) dx).
    const Mat2& s = c.stress_expected;
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        // Offset from the particle to the node, plus or minus 1/32 per axis. For the compressed
        // sand case the stress is about -71.2, so the node at a = 0 gets -0.001 * -71.2 *
        // -0.03125, about -0.0022: it is pushed away from the particle, as compression should.
        const double d0 = (a - 0.5) / 16.0, d1 = (b - 0.5) / 16.0;
        const double e0 = kappa * (s[0] * d0 + s[1] * d1);
        const double e1 = kappa * (s[2] * d0 + s[3] * d1);
        const glm::vec2 got = Vec2At(gv, Node(5 + a, 5 + b));
        // The small absolute part covers cases with zero expected stress, and the relative part
        // covers float error in the others.
        const double tol = 1e-9 + 2e-4 * (std::abs(e0) + std::abs(e1));
        EXPECT_NEAR(got.x, e0, tol) << "node " << a << b;
        EXPECT_NEAR(got.y, e1, tol) << "node " << a << b;
      }
    }
  }
}

// ---- g2p gather -------------------------------------------------------------------------------

class G2pGather : public SolverKernelTest {};

TEST_F(G2pGather, ReproducesUniformAndLinearFieldsExactly) {
  // A nonzero offset makes the gather prove that it subtracts the grid origin. The base node is X
  // - 0.5 truncated, so 0.01 gives -0.49 and base 0, and 14.49 gives 13.99 and base 13, whose
  // three-node stencil ends at the last node, 15.
  state.config.offset = {0.25f, -0.5f};
  // Stencils anywhere in the grid, down to the first and last valid base node on each axis.
  const std::vector<glm::vec2> X = {{0.01f, 7.3f},  {14.49f, 0.7f}, {7.3f, 7.9f},   {13.9f, 14.2f},
                                    {3.14f, 9.87f}, {0.6f, 14.4f},  {10.01f, 2.5f}, {5.5f, 5.5f}};
  const int n = static_cast<int>(X.size());
  for (int p = 0; p < n; ++p) {
    // Velocity and C start at 5, a value that neither field produces, so a particle the gather
    // failed to write shows up as a mismatch.
    PlaceAt(p, X[p], {5.0f, 5.0f});
    SetC(p, {5, 5, 5, 5});
  }
  Upload();
  ti::Runtime& rt = world.Runtime();

  std::vector<float> uniform(2 * kCells * kCells);
  for (int q = 0; q < kCells * kCells; ++q) {
    uniform[2 * q] = 1.5f;
    uniform[2 * q + 1] = -0.25f;
  }
  Write(rt, state.grid_v, uniform);
  Run(state.kernels.g2p, n);
  std::vector<float> pv = Read(state.particle_v), pc = Read(state.particle_C);
  for (int p = 0; p < n; ++p) {
    SCOPED_TRACE("uniform, particle " + std::to_string(p));
    EXPECT_NEAR(pv[2 * p], 1.5f, 1e-6f);
    EXPECT_NEAR(pv[2 * p + 1], -0.25f, 1e-6f);
    // The bound on C is looser than the one on velocity because a gradient is a velocity
    // difference divided by the small cell size, which magnifies rounding.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(pc[4 * p + k], 0.0f, 1e-4f);
  }

  // g(x) = G x + c at the node positions: the gather returns G x_p + c and C = G.
  const Mat2 G = {0.5, -2.0, 1.25, 0.75};
  const glm::dvec2 c0(0.1, 0.2);
  std::vector<float> linear(2 * kCells * kCells);
  for (int i = 0; i < kCells; ++i) {
    for (int j = 0; j < kCells; ++j) {
      // The field is defined over world positions, offset included, so the constant part of the
      // result also depends on the offset being handled consistently.
      const glm::dvec2 node = glm::dvec2(state.config.offset) + glm::dvec2(i, j) * (1.0 / 16.0);
      linear[2 * Node(i, j)] = static_cast<float>(G[0] * node.x + G[1] * node.y + c0.x);
      linear[2 * Node(i, j) + 1] = static_cast<float>(G[2] * node.x + G[3] * node.y + c0.y);
    }
  }
  Write(rt, state.grid_v, linear);
  // No Upload is needed before this second gather: g2p leaves positions alone, and it replaces the
  // velocities and C left by the uniform field.
  Run(state.kernels.g2p, n);
  pv = Read(state.particle_v);
  pc = Read(state.particle_C);
  for (int p = 0; p < n; ++p) {
    SCOPED_TRACE("linear, particle " + std::to_string(p));
    // Uses the staged float position rather than X, so the rounding made when placing the particle
    // is not counted as an error of the gather.
    const double px = x[2 * p], py = x[2 * p + 1];
    EXPECT_NEAR(pv[2 * p], G[0] * px + G[1] * py + c0.x, 2e-6);
    EXPECT_NEAR(pv[2 * p + 1], G[2] * px + G[3] * py + c0.y, 2e-6);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(pc[4 * p + k], G[k], 2e-4);
  }
}

// ---- Mobility: Static and deactivated bodies through p2g, g2p and advection ---------------------

class SolverMobility : public SolverKernelTest {};

// Runs p2g, g2p and advection in sequence on one upload, so each pass sees the particle arrays
// left by the one before. Values that should stay frozen must survive all the passes that could
// change them.
TEST_F(SolverMobility, StaticAndDeactivatedParticlesAreFrozen) {
  const float dt = 1e-3f;
  state.config.substep_dt = dt;
  state.config.gravity = {0.0f, -9.8f};
  mobility = {kStatic, kDeactivatedBit | kDynamic, kDynamic, kKinematic};
  // Snow with the F staged below would be clamped from (1.2, 0.9) to (1.0045, 0.975) if p2g
  // processed it. An unchanged F and Jp therefore show that the particle was skipped.
  material[1] = kSnow;
  // One particle per body, far apart; row 4 lies beyond the live count.
  PlaceAt(0, {4.5f, 4.5f}, {5, 5}, 0);
  PlaceAt(1, {8.5f, 8.5f}, {5, 5}, 1);
  PlaceAt(2, {11.3f, 4.7f}, {5, 5}, 2);
  PlaceAt(3, {4.2f, 11.6f}, {5, 5}, 3);
  // It belongs to the dynamic body 2, so the live count alone keeps it out of the passes.
  PlaceAt(4, {11.5f, 11.5f}, {5, 5}, 2);
  for (int p = 0; p < 5; ++p) {
    SetC(p, {5, 5, 5, 5});
    force[2 * p] = force[2 * p + 1] = 0.5f;
  }
  SetF(1, Diag(1.2, 0.9));
  Jp[1] = 0.7f;
  Upload();
  const int live = 4;

  Run(state.kernels.p2g, live);
  const std::vector<float> m = Read(state.grid_m);
  EXPECT_NEAR(Sum(m), 3.0, 1e-5) << "the deactivated particle adds no mass, the static one does";
  double near_deactivated = 0.0;
  // The particle at (8.5, 8.5) would write to nodes 8 to 10, so this window covers its stencil
  // plus one extra row and column. The other particles lie far enough away not to reach it.
  for (int i = 7; i <= 10; ++i)
    for (int j = 7; j <= 10; ++j) near_deactivated += m[Node(i, j)];
  EXPECT_EQ(near_deactivated, 0.0);
  const std::vector<float> F_out = Read(state.particle_F), f_out = Read(state.particle_force);
  EXPECT_EQ(std::vector<float>(F_out.begin() + 4, F_out.begin() + 8),
            std::vector<float>(F.begin() + 4, F.begin() + 8));
  EXPECT_EQ(Read(state.particle_Jp)[1], 0.7f);
  EXPECT_EQ(Vec2At(f_out, 1), glm::vec2(0.5f, 0.5f)) << "deactivated force untouched by p2g";
  // Entry 5 is the y component of particle 2. With mass 1 the force goes from 0.5 to 0.5 - 9.8 =
  // -9.3.
  EXPECT_NEAR(f_out[5], 0.5f - 9.8f, 1e-5f) << "a live particle's force gains gravity";

  std::vector<float> uniform(2 * kCells * kCells);
  for (int q = 0; q < kCells * kCells; ++q) {
    uniform[2 * q] = 1.5f;
    uniform[2 * q + 1] = -0.25f;
  }
  // Replaces p2g's node velocities with a known constant field, so the gather's expected result
  // does not depend on the scatter. The particle arrays are deliberately not uploaded again.
  Write(world.Runtime(), state.grid_v, uniform);
  Run(state.kernels.g2p, live);
  const std::vector<float> pv = Read(state.particle_v), pc = Read(state.particle_C),
                           pf = Read(state.particle_force);
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE("particle " + std::to_string(p));
    // The kinematic particle 3 is not frozen: it gathers from the grid and is advected like the
    // dynamic one.
    const bool frozen = p <= 1 || p == 4;  // static, deactivated, beyond the live count
    const glm::vec2 expected_v = frozen ? glm::vec2(5, 5) : glm::vec2(1.5f, -0.25f);
    EXPECT_NEAR(pv[2 * p], expected_v.x, 1e-6f);
    EXPECT_NEAR(pv[2 * p + 1], expected_v.y, 1e-6f);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(pc[4 * p + k], frozen ? 5.0f : 0.0f, 1e-4f);
    EXPECT_EQ(Vec2At(pf, p), p < live ? glm::vec2(0, 0) : glm::vec2(0.5f, 0.5f))
        << "g2p clears the force of every live particle, frozen or not";
  }

  const std::vector<float> x_before = Read(state.particle_x);
  Run(state.kernels.advection, live);
  const std::vector<float> x_after = Read(state.particle_x);
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE("advection, particle " + std::to_string(p));
    // Particle 0 still carries velocity 5, so its unchanged position shows that advection tests
    // mobility instead of relying on a zero velocity.
    const bool moves = p == 2 || p == 3;
    for (int k = 0; k < 2; ++k) {
      // One explicit step with the gathered velocity: 1.5 * 0.001 moves x by 0.0015. The exact
      // starting position is read back first, so only this step is measured.
      const float expected = moves ? x_before[2 * p + k] + dt * pv[2 * p + k] : x_before[2 * p + k];
      EXPECT_FLOAT_EQ(x_after[2 * p + k], expected);
    }
  }
}

// ---- The stencil bound at every edge ------------------------------------------------------------

struct EdgeCase {
  float shifted;  // X - 0.5 along the tested axis; the base node is its truncation
  bool inside;    // all nine stencil nodes in [0, 15]
};

class SolverStencilBound : public SolverKernelTest {};

// Truncation is toward zero, so the lower bound is -1 and not 0: -0.999 becomes base 0 and is
// accepted, while -1 is rejected. At the top, 13.999 uses nodes 13 to 15, but 14 would need node
// 16. NaN and the infinities must be rejected as well.
TEST_F(SolverStencilBound, ParticlesAtAndBeyondEveryEdgeWriteNothingOutside) {
  const std::vector<EdgeCase> cases = {
      {-1.0f, false}, {-0.999f, true}, {0.0f, true},   {13.999f, true},
      {14.0f, false}, {14.5f, false},  {20.0f, false}, {-5.0f, false},
      {kNaN, false},  {kInf, false},   {-kInf, false},
  };
  state.config.substep_dt = 1e-3f;
  state.config.gravity = {0.0f, -9.8f};
  // Snow with a stretched F, nonzero stiffness and gravity ensures that a processed particle would
  // change F, Jp and its force. Those arrays staying equal to the host copies is then real
  // evidence of a skip.
  material[0] = kSnow;
  E[0] = 50.0f;
  ti::Runtime& rt = world.Runtime();
  std::vector<float> uniform(2 * kCells * kCells);
  for (int q = 0; q < kCells * kCells; ++q) {
    uniform[2 * q] = 0.7f;
    uniform[2 * q + 1] = -0.4f;
  }
  for (int axis = 0; axis < 2; ++axis) {
    for (const EdgeCase& c : cases) {
      SCOPED_TRACE("axis " + std::to_string(axis) + ", X - 0.5 = " + std::to_string(c.shifted));
      ClearGrid();
      glm::vec2 X(7.3f, 7.3f);
      // Moves one axis to the edge and leaves the other at 7.3, well inside, so a failure can be
      // traced to a single axis.
      X[axis] = c.shifted + 0.5f;
      PlaceAt(0, X, {0.3f, -0.1f});
      SetF(0, Diag(1.2, 0.9));
      SetC(0, {0.1, 0.2, 0.3, 0.4});
      force[0] = force[1] = 0.5f;
      Upload();

      Run(state.kernels.p2g, 1);
      const std::vector<float> m = Read(state.grid_m), gv = Read(state.grid_v);
      EXPECT_TRUE(AllFinite(m));
      EXPECT_TRUE(AllFinite(gv));
      if (c.inside) {
        EXPECT_NEAR(Sum(m), 1.0, 1e-5) << "all of the mass lands inside the grid";
      } else {
        EXPECT_EQ(Sum(m), 0.0);
        EXPECT_EQ(gv, std::vector<float>(gv.size(), 0.0f));
        EXPECT_EQ(Read(state.particle_F), F) << "a skipped particle keeps F";
        EXPECT_EQ(Read(state.particle_Jp)[0], 1.0f);
        EXPECT_EQ(Read(state.particle_force), force);
      }
      // Holds for accepted and rejected particles alike: p2g leaves the integer grids, 6 and 12
      // values per cell, at the zeros that ClearGrid wrote.
      EXPECT_EQ(Read(state.grid_m_int), std::vector<int>(6 * kCells * kCells, 0));
      EXPECT_EQ(Read(state.grid_v_int), std::vector<int>(12 * kCells * kCells, 0));

      // The gather skips exactly the particles the scatter skipped.
      Write(rt, state.grid_v, uniform);
      Run(state.kernels.g2p, 1);
      const glm::vec2 pv = Vec2At(Read(state.particle_v), 0);
      const std::vector<float> pc = Read(state.particle_C);
      if (c.inside) {
        EXPECT_NEAR(pv.x, 0.7f, 1e-6f);
        EXPECT_NEAR(pv.y, -0.4f, 1e-6f);
      } else {
        EXPECT_EQ(pv, glm::vec2(0.3f, -0.1f));
        EXPECT_EQ(std::vector<float>(pc.begin(), pc.begin() + 4),
                  std::vector<float>(C.begin(), C.begin() + 4));
      }
      // Clearing the force does not depend on the stencil test, so a rejected particle also ends
      // the gather with zero force and cannot build it up over substeps.
      EXPECT_EQ(Vec2At(Read(state.particle_force), 0), glm::vec2(0, 0));
    }
  }
}

// ---- collision_handling -------------------------------------------------------------------------

class CollisionHandling : public SolverKernelTest {};

struct PenaltyCase {
  const char* name;
  int body;
  glm::ivec2 fine_cell;
  glm::vec2 v;
  // Combines both penalty terms, so a case needs one number and the test multiplies it by the
  // shared normal.
  float expected_factor;  // expected added force = factor * n
};

// For the first body moving in, the density is 2 and v.n = -0.72 - 1.28 = -2. The factor is 2 * 2
// + 3 * 2 * 2 = 16, which adds the force (9.6, 12.8). Moving out or along the surface drops the
// velocity term and leaves 4.
TEST_F(CollisionHandling, PenaltyForceFollowsDensityAndScales) {
  const float kn = 2.0f, kv = 3.0f;
  state.config.offset = {0.1f, 0.2f};
  state.config.particle_collider_collision_penalty_force_scale_along_collider_normal_dir = kn;
  state.config.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir = kv;
  const glm::vec2 n(0.6f, 0.8f);
  std::vector<float> sdf(kFineCells * kFineCells, kNoDistance);
  std::vector<float> grad(2 * kFineCells * kFineCells, 0.0f);
  // Cells are indexed row-major on the 32 x 32 fine grid, so (10, 12) is entry 332. One negative
  // distance is enough, and its neighbours stay at kNoDistance.
  sdf[10 * kFineCells + 12] = -0.01f;                            // the one band cell
  for (int cell : {10 * kFineCells + 12, 3 * kFineCells + 3}) {  // (3, 3): normal, no distance
    grad[2 * cell] = n.x;
    grad[2 * cell + 1] = n.y;
  }
  ti::Runtime& rt = world.Runtime();
  Write(rt, state.grid_collider_sdf_fine, sdf);
  Write(rt, state.grid_collider_sdf_grad_fine, grad);
  p_mass = {2.0f, 2.0f, 1.0f, 1.0f};
  p_vol = {1.0f, 4.0f, 1.0f, 1.0f};  // densities 2, 0.5, 1, 1
  mobility = {kDynamic, kDynamic, kStatic, kDeactivatedBit | kDynamic};

  const glm::vec2 out(0.6f, 0.8f), along(0.8f, -0.6f), in(-1.2f, -1.6f);  // in: v.n = -2
  // kn rho + kv rho max(-v.n, 0)
  const std::vector<PenaltyCase> cases = {
      {"band, moving out", 0, {10, 12}, out, kn * 2},
      {"band, moving along", 0, {10, 12}, along, kn * 2},
      {"band, moving in", 0, {10, 12}, in, kn * 2 + kv * 2 * 2},
      {"band, density 1/4 of the above", 1, {10, 12}, in, kn * 0.5f + kv * 0.5f * 2},
      {"free cell", 0, {5, 5}, in, 0},
      {"normal without a distance", 0, {3, 3}, in, 0},
      {"static body in the band", 2, {10, 12}, out, kn * 1},
      {"deactivated body in the band", 3, {10, 12}, in, 0},
      {"next fine cell", 0, {11, 12}, in, 0},
  };
  const float fine_dx = kDx / 2.0f;
  // The rows hold the cases first and the outside particles after them. Nine cases plus three make
  // 12 of the 16 rows, so the table can grow by at most four before the staging arrays overflow.
  const int m = static_cast<int>(cases.size());
  for (int p = 0; p < m; ++p) {
    // 1.3 fine cells past the cell's corner: only the lookup's -0.5 shift brings it into the cell.
    const glm::vec2 pos = state.config.offset + (glm::vec2(cases[p].fine_cell) + 1.3f) * fine_dx;
    x[2 * p] = pos.x;
    x[2 * p + 1] = pos.y;
    v[2 * p] = cases[p].v.x;
    v[2 * p + 1] = cases[p].v.y;
    bid[p] = cases[p].body;
  }
  // Outside the fine grid: below, beyond, not finite.
  const std::vector<glm::vec2> outside = {{-0.5f, 0.5f}, {0.5f, 100.0f}, {kNaN, 0.5f}};
  // These rows keep body 0 and the inward velocity, the combination with the largest force in the
  // table, so a lookup that wrongly landed in the band would be plain to see.
  for (int k = 0; k < 3; ++k) {
    x[2 * (m + k)] = outside[k].x;
    x[2 * (m + k) + 1] = outside[k].y;
    v[2 * (m + k)] = in.x;
    v[2 * (m + k) + 1] = in.y;
  }
  const int live = m + 3;
  const glm::vec2 force0(0.25f, -0.5f);
  // A nonzero starting force shows that the kernel adds to what is there instead of overwriting
  // it. Rows past the live count get it too, so they can be checked for being untouched.
  for (int p = 0; p < kParticles; ++p) {
    force[2 * p] = force0.x;
    force[2 * p + 1] = force0.y;
  }
  Upload();
  Run(state.kernels.collision_handling, live);
  const std::vector<float> f = Read(state.particle_force);
  for (int p = 0; p < m; ++p) {
    SCOPED_TRACE(cases[p].name);
    const glm::vec2 added = Vec2At(f, p) - force0;
    EXPECT_NEAR(added.x, cases[p].expected_factor * n.x, 1e-5f);
    EXPECT_NEAR(added.y, cases[p].expected_factor * n.y, 1e-5f);
  }
  // Exact comparison, because rows outside the fine grid and rows beyond the live count must not
  // be written at all, not even with a rounded copy.
  for (int p = m; p < kParticles; ++p) EXPECT_EQ(Vec2At(f, p), force0) << "row " << p;
  // Rows 2 and 3 are the inward cases of bodies 0 and 1, with factors 16 and 4. The indices depend
  // on the order of the table, so inserting a case before them means changing these numbers.
  const glm::vec2 heavy = Vec2At(f, 2) - force0, light = Vec2At(f, 3) - force0;
  EXPECT_NEAR(heavy.x / light.x, 4.0f, 1e-5f) << "force ratio = density ratio at equal mass";

  state.config.particle_collider_collision_penalty_force_scale_along_collider_normal_dir = 0.0f;
  state.config.particle_collider_collision_penalty_force_scale_along_particle_velocity_dir = 0.0f;
  // Restores the starting forces, which the first launch has changed. The final check compares the
  // whole array with them.
  Upload();
  Run(state.kernels.collision_handling, live);
  EXPECT_EQ(Read(state.particle_force), force) << "zero scales add nothing";
}

// More trigger rows than grid cells: every row moves on exactly once, free rows stay free, and
// every grid array is cleared.
TEST(CleanBuffers, MovesEveryTriggerRowOnAndClearsTheGrid) {
  // Builds its own world instead of using the fixture, because the trigger capacity has to be
  // fixed in the configuration before the arrays are created.
  WorldConfig config = SolverConfig();
  // 3 * 256 + 7 = 775 rows against 256 cells. A pass that tied trigger rows to the cell loop would
  // miss rows or handle some of them more than once.
  config.max_n_triggers = 3 * kCells * kCells + 7;
  World world(TestRuntime(), true, config);
  WorldState& state = WorldAccess::State(world);
  const int rows = config.max_n_triggers;
  std::vector<int> triggers(2 * rows);
  for (int t = 0; t < rows; ++t) {
    // Every third row is free, marked by -1 in both columns. The others hold 5 and t % 2, so the
    // two columns can be told apart after the move.
    const bool free = t % 3 == 0;
    triggers[2 * t] = free ? -1 : 5;
    triggers[2 * t + 1] = free ? -1 : t % 2;
  }
  Write(world.Runtime(), state.trigger_list, triggers);
  // Nonzero fills that differ between the arrays, so an array left uncleared cannot pass as zero.
  Fill(world.Runtime(), state.grid_m, 2.0f);
  Fill(world.Runtime(), state.grid_v, 3.0f);
  Fill(world.Runtime(), state.grid_v_int, 4);
  Fill(world.Runtime(), state.grid_m_int, 5);
  Fill(world.Runtime(), state.grid_trigger_state, 1);
  // Every array in full: a step leaves the trigger rows out while the world has no trigger.
  KernelCall(state.kernels.clean_buffers, state).Launch();
  const std::vector<int> after = ReadBack(world.Runtime(), state.trigger_list);
  for (int t = 0; t < rows; ++t) {
    const bool free = t % 3 == 0;
    // Moving on shifts the second column into the first and puts 0 in the second: (5, 1) becomes
    // (1, 0). A second move would turn that into (0, 0), so the odd rows reveal a row handled
    // twice. The assertion stops at the first bad row instead of reporting hundreds.
    ASSERT_EQ(after[2 * t], free ? -1 : t % 2) << "row " << t;
    ASSERT_EQ(after[2 * t + 1], free ? -1 : 0) << "row " << t;
  }
  const size_t cells = kCells * kCells;
  EXPECT_EQ(ReadBack(world.Runtime(), state.grid_m), std::vector<float>(cells, 0.0f));
  EXPECT_EQ(ReadBack(world.Runtime(), state.grid_v), std::vector<float>(2 * cells, 0.0f));
  EXPECT_EQ(ReadBack(world.Runtime(), state.grid_v_int), std::vector<int>(12 * cells, 0));
  EXPECT_EQ(ReadBack(world.Runtime(), state.grid_m_int), std::vector<int>(6 * cells, 0));
  EXPECT_EQ(ReadBack(world.Runtime(), state.grid_trigger_state), std::vector<int>(cells, 0));
}

}  // namespace
}  // namespace plumo
