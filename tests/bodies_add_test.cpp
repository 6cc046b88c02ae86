// From creation calls to live particles: ids, counters, particle and body rows, elements, and
// every refusal of a body that does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bodies/body_builder.hpp"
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

// Both a body with too many particles and a mesh with too many triangles are expected to print
// this line, so the tests tell the two cases apart by the counters and arrays.
constexpr char kTooMany[] = "Too many particles!\n";

// Warnings are compared whole, so the colour codes count: ANSI red before the text, reset after
// it, and the newline outside the coloured part.
std::string Red(const std::string& line) { return "\x1b[31m" + line + "\x1b[0m\n"; }

/// A material that holds together at the default substep, for tests of other warnings.
Material Soft() { return Material(MaterialType::Elastic, 1.0f, 1e-4f, 0.2f); }

// A 128^2 grid: shapes take the table's points at its own spacing, as in the default world.
WorldConfig AddConfig() {
  // The capacities are small so that tests can hit them exactly: 900 + 100 particles fill the
  // 1000, and meshes of 3 and 2 triangles overrun the 4 elements.
  return testing::TinyWorld().Grid(128).SuperSampling(1).Particles(1000).Triggers(1).Elements(4);
}

std::vector<glm::vec2> Points(int n) {
  std::vector<glm::vec2> points(n);
  // Rows of 30 points, 0.001 apart, built with integer division: point 31 lies at (0.001, 0.001).
  // No two points coincide.
  for (int i = 0; i < n; ++i) points[i] = {0.001f * (i % 30), 0.001f * (i / 30)};
  return points;
}

// Gives the tests a world with small capacities and direct sight of its internal state. Creation
// calls only queue bodies; asking for the particle count adds them, so a test must call
// GetCurrentParticleCount or CountPrinting before it reads arrays or particle counts.
class AddBodies : public testing::WorldTest {
 protected:
  // The configuration is a parameter so that a derived fixture can run the same helpers on a world
  // with other capacities.
  explicit AddBodies(const WorldConfig& config = AddConfig()) : WorldTest(config) {}

  template <typename T>
  std::vector<T> Read(const ti::NdArray<T>& array) {
    // Copies the array at its full capacity, not just the live rows, so callers compare a leading
    // slice or single entries. Vectors and matrices come back flattened: particle p has its
    // position at 2p and 2p + 1, its deformation gradient from 4p.
    return ReadBack(world.Runtime(), array);
  }

  // The number of live particles, with everything printed while the pending bodies were added.
  int CountPrinting(std::string* out) {
    ::testing::internal::CaptureStdout();
    // Asking for the count is what adds the pending bodies, so it has to happen between the start
    // and the end of the capture. Warnings printed at the creation call itself fall outside it.
    const int n = world.GetCurrentParticleCount();
    *out = ::testing::internal::GetCapturedStdout();
    return n;
  }

  // Counters that a refused body must leave alone.
  std::vector<int> Counters() const {
    // The order matters to callers: RefusesABodyThatDoesNotFitWholeAndCarriesOn reads entry 0 as
    // the body count, and other tests compare the whole list with five zeros.
    return {state.world_cur_n_bodies, state.world_cur_n_particles, state.world_cur_n_elements,
            state.particle_id_counter, static_cast<int>(state.bodies.size())};
  }
};

TEST_F(AddBodies, IdsParticleIdsAndSlotsFollowCallOrder) {
  const Material fluid(MaterialType::Fluid, 2.0f, 3.0f, 0.3f);
  std::shared_ptr<Body> a = world.CreateBody(fluid, At({0.3f, 0.5f}), CircleShape(0.05f), 11);
  std::shared_ptr<Body> b =
      world.CreateBody(Material(), At({0.7f, 0.5f}, Mobility::Static), CircleShape(0.04f), 22);
  EXPECT_EQ(a->GetBodyId(), 0);
  EXPECT_EQ(b->GetBodyId(), 1);
  // The id is given at creation, but the body stays pending and has no rows or particles until the
  // next line asks for the count.
  EXPECT_FALSE(a->is_initialized);
  const int n = world.GetCurrentParticleCount();  // adds the pending bodies first
  const int n0 = a->particle_count, n1 = b->particle_count;
  // The lower bounds leave room: 53770 table points over the unit square give a disc of radius
  // 0.05 about 422 of them and one of radius 0.04 about 270.
  ASSERT_GT(n0, 300);
  ASSERT_GT(n1, 150);
  EXPECT_LT(n1, n0);
  EXPECT_EQ(n, n0 + n1);
  EXPECT_EQ(state.particle_id_counter, n);
  EXPECT_EQ(state.world_cur_n_bodies, 2);
  EXPECT_TRUE(a->is_initialized && b->is_initialized);
  EXPECT_EQ(state.bodies.at(0), a);
  EXPECT_EQ(state.bodies.at(1), b);
  EXPECT_TRUE(state.pending_bodies.empty());

  const std::vector<int> id = Read(state.particle_id), bid = Read(state.particle_bid),
                         tag = Read(state.particle_tag);
  const std::vector<float> x = Read(state.particle_x);
  for (int i = 0; i < n; ++i) {
    const bool first = i < n0;
    // Ids run on across the two bodies without a gap, and in this fresh world each particle's id
    // equals its slot.
    ASSERT_EQ(id[i], i);
    ASSERT_EQ(bid[i], first ? 0 : 1) << i;
    ASSERT_EQ(tag[i], first ? 11 : 22) << i;
    const glm::vec2 center = first ? glm::vec2(0.3f, 0.5f) : glm::vec2(0.7f, 0.5f);
    ASSERT_LE(glm::distance(glm::vec2(x[2 * i], x[2 * i + 1]), center),
              (first ? 0.05f : 0.04f) + 1e-6f);
  }

  // Each particle stands for its share of the shape's area, and weighs density times that.
  const float p_vol = static_cast<float>(3.14159265358979323846 * 0.05 * 0.05 / n0);
  EXPECT_EQ(Read(state.body_id)[0], 0);
  EXPECT_EQ(Read(state.body_id)[1], 1);
  // Exact equality is possible because the expected volume is worked out in double and rounded
  // once, and doubling a float adds no rounding error.
  EXPECT_EQ(Read(state.body_p_mass)[0], 2.0f * p_vol);
  EXPECT_EQ(Read(state.body_p_mass)[1], 1e20f);  // static, whatever its density
  EXPECT_EQ(Read(state.body_p_vol)[0], p_vol);
  // The material's density of 2 shows in the particle mass above; this column is expected to hold
  // 1 all the same.
  EXPECT_EQ(Read(state.body_rho)[0], 1.0f);
  EXPECT_EQ(Read(state.body_material)[0], 0);
  EXPECT_EQ(Read(state.body_mobility)[0], 1);
  EXPECT_EQ(Read(state.body_mobility)[1], 0);
  // The configuration leaves the scaling of E by 1e6 on, so a modulus of 3 arrives on the device
  // as 3e6.
  EXPECT_FLOAT_EQ(Read(state.body_E)[0], 3.0e6f);
  EXPECT_FLOAT_EQ(Read(state.body_nu)[0], 0.3f);
  EXPECT_EQ(Read(state.body_is_mesh)[0], 0);
}

TEST_F(AddBodies, LaterCreationsContinueTheCounters) {
  world.CreateCustomBody(Material(), At({0.5f, 0.5f}), Points(3), 0);
  // This call adds the first body at once, so the second one is created when three particles are
  // already live and must continue from id 3.
  ASSERT_EQ(world.GetCurrentParticleCount(), 3);
  std::shared_ptr<Body> late = world.CreateCustomBody(Material(), At({0.2f, 0.2f}), Points(2), 0);
  EXPECT_EQ(late->GetBodyId(), 1);
  EXPECT_EQ(world.GetCurrentParticleCount(), 5);
  const std::vector<int> id = Read(state.particle_id);
  EXPECT_EQ(std::vector<int>(id.begin(), id.begin() + 5), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(AddBodies, PlacesParticlesByTheKinematics) {
  // The local points are turned by the angle first and then moved to the position; the velocity
  // adds the spin about that position to the linear part.
  const Kinematics k({0.5f, 0.6f}, 1.5707964f, {1.0f, 2.0f}, 3.0f, Mobility::Dynamic);
  world.CreateCustomBody(Material(), k, {{0.1f, 0.0f}, {0.0f, 0.05f}}, 5);
  ASSERT_EQ(world.GetCurrentParticleCount(), 2);
  const std::vector<float> x = Read(state.particle_x), v = Read(state.particle_v),
                           F = Read(state.particle_F), Jp = Read(state.particle_Jp);
  const std::vector<int> life = Read(state.particle_lifetime), flags = Read(state.particle_flags);
  // Turned a quarter counter-clockwise: (0.1, 0) becomes (0, 0.1), (0, 0.05) becomes (-0.05, 0).
  const float expected_x[] = {0.5f, 0.7f, 0.45f, 0.6f};
  // Velocity is v + omega x r with r already turned. For r = (0, 0.1) and omega 3 that gives (1 -
  // 0.3, 2) = (0.7, 2); for r = (-0.05, 0) it gives (1, 2 - 0.15) = (1, 1.85).
  const float expected_v[] = {1.0f - 3.0f * 0.1f, 2.0f, 1.0f, 2.0f + 3.0f * -0.05f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(x[i], expected_x[i], 1e-6f) << i;
    EXPECT_NEAR(v[i], expected_v[i], 1e-6f) << i;
  }
  for (int p = 0; p < 2; ++p) {
    // The deformation gradient starts as the identity although the body is turned by a quarter:
    // the initial rotation is in the positions, not in F.
    EXPECT_EQ(std::vector<float>(F.begin() + 4 * p, F.begin() + 4 * p + 4),
              (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(Jp[p], 1.0f);
    EXPECT_EQ(life[p], 10000000);
    EXPECT_EQ(flags[p], 0);
  }
}

TEST_F(AddBodies, ParticlesStartInTheNeutralPlasticStateOfTheirMaterial) {
  // Sand keeps a volumetric log-strain correction (none: 0), the other models a volume ratio
  // (none: 1); a type outside 0 to 3 is treated as the hardening models are.
  const std::vector<std::pair<MaterialType, float>> cases = {{MaterialType::Fluid, 1.0f},
                                                             {MaterialType::Elastic, 1.0f},
                                                             {MaterialType::Snow, 1.0f},
                                                             {MaterialType::Sand, 0.0f},
                                                             {static_cast<MaterialType>(7), 1.0f}};
  for (const auto& [type, jp] : cases) {
    // Two particles per body, so body b owns slots 2b and 2b + 1, which is how the loop below
    // finds them.
    world.CreateCustomBody(Material(type, 1.0f, 1.0f, 0.2f), At({0.5f, 0.5f}), Points(2), 0);
  }
  ASSERT_EQ(world.GetCurrentParticleCount(), 10);
  const std::vector<float> Jp = Read(state.particle_Jp);
  for (size_t b = 0; b < cases.size(); ++b) {
    EXPECT_EQ(Jp[2 * b], cases[b].second) << "body " << b;
    EXPECT_EQ(Jp[2 * b + 1], cases[b].second) << "body " << b;
  }
}

TEST_F(AddBodies, MeshBodyAddsTrianglesOverItsOwnParticles) {
  // Three particles go in ahead of the mesh so that its vertices start at slot 3. Without them,
  // indices that were never shifted would pass the test.
  world.CreateCustomBody(Material(), At({0.2f, 0.2f}), Points(3), 0);
  const std::vector<glm::vec2> square = {{0, 0}, {0.1f, 0}, {0.1f, 0.1f}, {0, 0.1f}};
  const Kinematics turned({0.5f, 0.5f}, 0.5f, {0, 0}, 0, Mobility::Dynamic);
  std::shared_ptr<Body> mesh =
      world.CreateMeshBody(Material(), turned, square, {0, 1, 2, 0, 2, 3}, 0);
  ASSERT_EQ(world.GetCurrentParticleCount(), 7);
  EXPECT_TRUE(mesh->is_mesh);
  EXPECT_EQ(state.world_cur_n_elements, 2);
  EXPECT_EQ(Read(state.body_is_mesh)[1], 1);
  const std::vector<int> indices = Read(state.element_indices), ebid = Read(state.element_bid);
  // Local indices 0 to 3 are shifted by the three particles already there: (0, 1, 2) becomes (3,
  // 4, 5) and (0, 2, 3) becomes (3, 5, 6).
  EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 6),
            (std::vector<int>{3, 4, 5, 3, 5, 6}));
  EXPECT_EQ(ebid[0], 1);
  EXPECT_EQ(ebid[1], 1);
  // The rest shape carries the initial rotation: edge (0.1, 0) turned by 0.5 rad.
  const std::vector<float> restT = Read(state.element_restT);
  // The 2 x 2 rest matrix is stored row by row with the triangle's edges as columns, so entries 0
  // and 2 are the x and y of the first edge.
  EXPECT_NEAR(restT[0], 0.1f * std::cos(0.5f), 1e-6f);
  EXPECT_NEAR(restT[2], 0.1f * std::sin(0.5f), 1e-6f);
}

TEST_F(AddBodies, ShapeWithoutTablePointsTakesARowAndNoParticles) {
  // A box with zero half extents covers no table point. It is still a valid body: it keeps its id
  // and row, and the next body gets id 1 while particle ids still start at 0.
  std::shared_ptr<Body> empty = world.CreateBody(Material(), At({0.5f, 0.5f}), BoxShape({0, 0}), 0);
  EXPECT_EQ(world.GetCurrentParticleCount(), 0);
  EXPECT_EQ(state.bodies.count(0), 1u);
  EXPECT_EQ(state.world_cur_n_bodies, 1);
  EXPECT_EQ(empty->particle_count, 0);
  EXPECT_EQ(Read(state.body_id)[0], 0);
  world.CreateCustomBody(Material(), At({0.5f, 0.5f}), Points(2), 0);
  EXPECT_EQ(world.GetCurrentParticleCount(), 2);
  EXPECT_EQ(Read(state.particle_id)[0], 0);
  EXPECT_EQ(Read(state.particle_bid)[0], 1);
}

TEST_F(AddBodies, RefusesABodyThatDoesNotFitWholeAndCarriesOn) {
  world.CreateCustomBody(Material(), At({0.5f, 0.5f}), Points(900), 0);
  ASSERT_EQ(world.GetCurrentParticleCount(), 900);
  const std::vector<int> before = Counters();
  // 900 + 200 exceeds the capacity of 1000, while 900 + 100 meets it exactly. Both bodies wait in
  // the same batch, so one refusal must not stop the rest.
  std::shared_ptr<Body> big = world.CreateCustomBody(Material(), At({0.5f, 0.5f}), Points(200), 0);
  std::shared_ptr<Body> fits = world.CreateCustomBody(Material(), At({0.5f, 0.5f}), Points(100), 0);
  std::string out;
  // The refused body is skipped, the one after it still goes in.
  EXPECT_EQ(CountPrinting(&out), 1000);
  EXPECT_EQ(out, kTooMany);
  // The flag is set for a refused body too, so it means the body has been dealt with, not that it
  // is in the world. Membership shows in state.bodies.
  EXPECT_TRUE(big->is_initialized);
  EXPECT_EQ(state.bodies.count(big->GetBodyId()), 0u);
  EXPECT_EQ(state.bodies.count(fits->GetBodyId()), 1u);
  EXPECT_EQ(Read(state.particle_id)[900],
            900);  // the refused body took no particle ids
  EXPECT_EQ(Read(state.particle_bid)[900], fits->GetBodyId());
  EXPECT_EQ(state.world_cur_n_bodies, before[0] + 1);
}

TEST_F(AddBodies, CheckBeforeAddAsksWithoutChanging) {
  world.CreateCustomBody(Material(), At({0.5f, 0.5f}), Points(900), 0);
  ASSERT_EQ(world.GetCurrentParticleCount(), 900);
  const std::vector<int> before = Counters();
  ::testing::internal::CaptureStdout();
  // Exactly 100 places are left, so 100 fits and 101 does not. Only the failing question prints,
  // which is why the output holds the message once.
  EXPECT_TRUE(world.CheckBeforeAdd(100));
  EXPECT_FALSE(world.CheckBeforeAdd(101));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kTooMany);
  EXPECT_EQ(Counters(), before);
}

TEST_F(AddBodies, RefusesAMeshWhoseTrianglesExceedTheElementCapacity) {
  const std::vector<glm::vec2> fan = {{0, 0}, {0.1f, 0}, {0.1f, 0.1f}, {0, 0.1f}, {-0.1f, 0.05f}};
  world.CreateMeshBody(Material(), At({0.3f, 0.5f}), fan, {0, 1, 2, 0, 2, 3, 0, 3, 4}, 0);
  ASSERT_EQ(world.GetCurrentParticleCount(), 5);
  ASSERT_EQ(state.world_cur_n_elements, 3);
  const std::vector<int> before = Counters();
  // A snapshot of the whole array, unused rows included, so that a partial write of the refused
  // mesh's triangles would show up.
  const std::vector<int> elements_before = Read(state.element_indices);
  std::shared_ptr<Body> second =
      world.CreateMeshBody(Material(), At({0.7f, 0.5f}), fan, {0, 1, 2, 0, 2, 3}, 0);  // 3 + 2 > 4
  std::string out;
  EXPECT_EQ(CountPrinting(&out), 5);
  // The ten particles would fit easily; it is the triangles, 3 + 2 against a capacity of 4, that
  // cause the refusal.
  EXPECT_EQ(out, kTooMany);
  EXPECT_EQ(Counters(), before);
  EXPECT_EQ(Read(state.element_indices), elements_before);
  EXPECT_TRUE(second->is_initialized);
}

TEST_F(AddBodies, RefusesMoreThanATableOfPointsBeforeStaging) {
  // Starts from a clean error state, so that the check at the end speaks only for what this test
  // did.
  testing::ClearLastError();
  std::shared_ptr<Body> custom =
      world.CreateCustomBody(Material(), At({0.5f, 0.5f}), Points(53771), 0);
  std::shared_ptr<Body> mesh =
      world.CreateMeshBody(Material(), At({0.5f, 0.5f}), Points(53771), {0, 1, 2}, 0);
  std::string out;
  EXPECT_EQ(CountPrinting(&out), 0);
  const auto refused = [](int id) {
    return Red("Warning: body " + std::to_string(id) +
               " has 53771 points, more than the 53770 a body can have; the body is not added.");
  };
  // These bodies also exceed the world's 1000 particles, yet only the warning about points
  // appears: the limit per body is tested first. The warnings come in creation order.
  EXPECT_EQ(out, refused(0) + refused(1));
  EXPECT_EQ(Counters(), (std::vector<int>{0, 0, 0, 0, 0}));
  for (const auto& body : {custom, mesh}) {
    EXPECT_TRUE(body->is_initialized);
    EXPECT_FALSE(HoldsMemory(body->new_particle_local_x));  // never staged
  }
  EXPECT_EQ(testing::ReadLastError().code, TI_ERROR_SUCCESS);  // no refused write either
}

TEST_F(AddBodies, RefusesMeshIndicesOutsideItsVertices) {
  // With three vertices the valid indices are 0 to 2, so 3 is the smallest one out of range.
  std::shared_ptr<Body> mesh =
      world.CreateMeshBody(Material(), At({0.5f, 0.5f}), Points(3), {0, 1, 3}, 0);
  std::string out;
  EXPECT_EQ(CountPrinting(&out), 0);
  EXPECT_EQ(out, Red("Warning: mesh body 0 has the triangle index 3 outside its 3 vertices; the "
                     "body is not added."));
  EXPECT_EQ(Counters(), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST_F(AddBodies, LeavesOutMeshTrianglesWithoutArea) {
  // Vertex 3 lies on the edge 0-1, vertex 4 a hair above it (twice the area just over 1e-6 of the
  // longest edge squared): only the repeated corner and the collinear triangle go.
  const std::vector<glm::vec2> v = {{0, 0}, {0.1f, 0}, {0, 0.1f}, {0.05f, 0}, {0.05f, 1.5e-7f}};
  // 10 Pa as a mesh body's triangles feel it by default: enough to hold its own weight.
  const Material mesh_material(MaterialType::Elastic, 1.0f, 10.0f, 0.2f);
  std::shared_ptr<Body> mesh = world.CreateMeshBody(mesh_material, At({0.5f, 0.5f}), v,
                                                    {0, 1, 2, 0, 0, 1, 0, 3, 1, 0, 1, 4}, 0);
  std::string out;
  EXPECT_EQ(CountPrinting(&out), 5);
  EXPECT_EQ(out, Red("Warning: mesh body 0 has 2 triangles without area; they are left out."));
  EXPECT_TRUE(mesh->is_mesh);
  EXPECT_EQ(mesh->mesh_indices, (std::vector<int>{0, 1, 2, 0, 1, 4}));
  EXPECT_EQ(state.world_cur_n_elements, 2);
  // Nothing left of a mesh: its vertices are added as a custom body.
  std::shared_ptr<Body> flat =
      world.CreateMeshBody(Soft(), At({0.2f, 0.2f}), {{0, 0}, {0.1f, 0}, {0.2f, 0}}, {0, 1, 2}, 0);
  EXPECT_EQ(CountPrinting(&out), 8);
  EXPECT_EQ(out, Red("Warning: mesh body 1 has 1 triangle without area; it is left out."));
  EXPECT_FALSE(flat->is_mesh);
  EXPECT_EQ(state.world_cur_n_elements, 2);
}

TEST_F(AddBodies, LazyWorldInitialisesWhenAskedForTheCountOfNewBodies) {
  // The second argument false puts off initialisation, so the world has no body builder until a
  // count is asked for with a body pending.
  World lazy(TestRuntime(), false, AddConfig());
  EXPECT_EQ(lazy.GetCurrentParticleCount(), 0);
  EXPECT_FALSE(lazy.IsInitialized());  // nothing pending, nothing to initialise for
  EXPECT_EQ(lazy.GetBodyBuilder(), nullptr);
  lazy.CreateCustomBody(Material(), At({0.5f, 0.5f}), Points(4), 0);
  EXPECT_EQ(lazy.GetCurrentParticleCount(), 4);
  EXPECT_TRUE(lazy.IsInitialized());
  EXPECT_NE(lazy.GetBodyBuilder(), nullptr);
}

TEST_F(AddBodies, ReinitialisationKeepsTheBodyBuilder) {
  BodyBuilder* builder = world.GetBodyBuilder();
  ASSERT_NE(builder, nullptr);
  world.SetWorldBoundary({0, 0}, {1, 1});
  // Running a step without substeps lets the world take up the changed boundary without simulating
  // anything. Comparing the pointers shows that the builder is the same object and not a new one.
  testing::StepWithoutSubsteps(world);
  EXPECT_TRUE(world.IsInitialized());
  EXPECT_EQ(world.GetBodyBuilder(), builder);
}

TEST_F(AddBodies, MovedWorldKeepsSamplingThroughItsBuilder) {
  // The builder goes along with the move, and sampling a circle in the new world needs it. The
  // fixture's world is left behind with a null builder, which the last line checks.
  World moved(std::move(world));
  moved.CreateBody(Material(), At({0.5f, 0.5f}), CircleShape(0.05f), 0);
  EXPECT_GT(moved.GetCurrentParticleCount(), 300);
  EXPECT_EQ(world.GetBodyBuilder(), nullptr);
}

WorldConfig FourBodyRows() { return testing::TinyWorld(AddConfig()).Bodies(4); }

class AddBodiesWithFourRows : public AddBodies {
 protected:
  // TEST_F builds its fixture without arguments, so another configuration needs a class of its
  // own.
  AddBodiesWithFourRows() : AddBodies(FourBodyRows()) {}
};

// Rows 0 to 2 take bodies (row 3 is the compaction's); a fourth live body is refused at creation,
// and a removed body's row takes the next body once the step that removed it has run.
TEST_F(AddBodiesWithFourRows, RefusesBodiesWhileEveryRowIsInUseAndReusesFreedRows) {
  // Marks the rows with a value that is no valid id, so the later comparisons can tell a row that
  // was never written from one that holds a body.
  testing::Fill(world.Runtime(), state.body_id, -7);
  std::vector<std::shared_ptr<Body>> made;
  ::testing::internal::CaptureStdout();
  // The fourth creation is refused on the spot, so the capture surrounds the creation calls and
  // not the count that adds the bodies.
  for (int i = 0; i < 4; ++i) {
    made.push_back(world.CreateCustomBody(Soft(), At({0.2f * (i + 1), 0.5f}), Points(1), 0));
  }
  const std::string refusal =
      Red("Warning: the new body is refused: all 3 body rows are in use (max_n_bodies is 4, and "
          "the last row is reserved); a removed body's row is free again after the step that "
          "removes it.");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), refusal);
  // A refused creation still returns an object rather than null. It has id -1 and no world, and
  // callers can recognise it by that.
  EXPECT_EQ(made[3]->GetBodyId(), -1);
  EXPECT_EQ(made[3]->GetWorld(), nullptr);
  EXPECT_EQ(world.GetCurrentParticleCount(), 3);
  EXPECT_EQ(Read(state.body_id), (std::vector<int>{0, 1, 2, -7}));

  world.RemoveBodyById(1);
  ::testing::internal::CaptureStdout();
  world.CreateCustomBody(Soft(), At({0.5f, 0.5f}), Points(1), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), refusal) << "row 1 is in use until the step";
  // The removal takes effect in this step: it detaches the removed body and frees row 1, so the
  // same creation that was refused above now succeeds.
  testing::StepWithoutSubsteps(world);
  EXPECT_EQ(made[1]->GetWorld(), nullptr) << "a removed body is detached";
  const std::shared_ptr<Body> next =
      world.CreateCustomBody(Soft(), At({0.5f, 0.5f}), Points(1), 5);
  EXPECT_EQ(next->GetBodyId(), 1);
  EXPECT_EQ(world.GetCurrentParticleCount(), 3);
  // The new body took over row 1 with its id, and the reserved row 3 still holds the marker.
  EXPECT_EQ(Read(state.body_id), (std::vector<int>{0, 1, 2, -7}));
  EXPECT_EQ(state.world_cur_n_bodies, 3);
  EXPECT_EQ(state.bodies.at(1), next);
}

WorldConfig WideWorld() {
  // The particle capacity has to hold all three bodies of the test together: roughly 53770 + 42100
  // + 54800, about 150700.
  return testing::TinyWorld(AddConfig()).Extent({2.0f, 1.0f}).Grid(32, 16).Particles(200000);
}

// The table spans 128 cells of the grid, whatever the world's size (in a 2 x 1 world of 32 x 16
// cells, 4 or 8 world units as the cells are 1/32 or 1/16 wide). A box of that size takes every
// point, the circle inscribed in it the points of the inscribed disc, about 78 %, and a box a
// little larger is sampled from copies of the table.
TEST(AddBodiesWorldScale, FullBoxTakesTheWholeTableInscribedCircleAbout78Percent) {
  World world(TestRuntime(), true, WideWorld());
  const float side = BodyBuilder::TableScale(world.GetWorldConfig());
  // The shapes are larger than the world itself. That does no harm to the test, since it only
  // counts and places particles and never steps.
  ASSERT_EQ(side, 128.0f * world.GetWorldConfig().dx);
  const glm::vec2 center(1.0f, 0.5f);
  std::shared_ptr<Body> box =
      world.CreateBody(Material(), At(center), BoxShape(glm::vec2(0.5f * side)), 0);
  std::shared_ptr<Body> disc =
      world.CreateBody(Material(), At(center), CircleShape(0.5f * side), 0);
  std::shared_ptr<Body> larger =
      world.CreateBody(Material(), At(center), BoxShape(glm::vec2(0.51f * side)), 0);
  const int n = world.GetCurrentParticleCount();
  EXPECT_EQ(box->particle_count, 53770);
  // A disc fills pi / 4 = 0.7854 of its square. The count on the table's discrete points comes out
  // slightly lower, and the tolerance accepts 0.7809 to 0.7849.
  EXPECT_NEAR(disc->particle_count / 53770.0, 0.7829, 0.002);
  // From nine copies, each clear of its seams by half the table spacing: about 2 % fewer.
  EXPECT_NEAR(larger->particle_count / (53770.0 * 1.02 * 1.02), 0.98, 0.01);
  // The sum would differ if a body had been counted but refused for lack of room.
  EXPECT_EQ(n, box->particle_count + disc->particle_count + larger->particle_count);
  const std::vector<float> x = ReadBack(world.Runtime(), WorldAccess::State(world).particle_x);
  glm::vec2 low(1e9f), high(-1e9f);
  float farthest = 0.0f;
  // Particles lie in creation order, the box first and then the disc, so the index alone tells
  // them apart. The larger box comes last and is left out.
  for (int i = 0; i < box->particle_count + disc->particle_count; ++i) {
    const glm::vec2 p(x[2 * i], x[2 * i + 1]);
    if (i < box->particle_count) {
      low = glm::min(low, p);
      high = glm::max(high, p);
    } else {
      farthest = std::max(farthest, glm::distance(p, center));
    }
  }
  // The box must be filled right up to its edges: the outermost points may miss them by at most a
  // thousandth of the side, inwards or outwards.
  EXPECT_NEAR(low.x, center.x - 0.5f * side, 1e-3f * side);
  EXPECT_NEAR(low.y, center.y - 0.5f * side, 1e-3f * side);
  EXPECT_NEAR(high.x, center.x + 0.5f * side, 1e-3f * side);
  EXPECT_NEAR(high.y, center.y + 0.5f * side, 1e-3f * side);
  EXPECT_LE(farthest, 0.5f * side * (1.0f + 1e-6f));
  // Together with the line above this pins the radius from both sides: no point lies outside the
  // circle, and the farthest one comes within half a per cent of its rim.
  EXPECT_GT(farthest, 0.995f * 0.5f * side);
}

}  // namespace
}  // namespace plumo
