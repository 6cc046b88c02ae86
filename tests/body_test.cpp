// The body record, its handles, and velocity changes of its particles on the real runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/body.hpp"
#include "device/device_array.hpp"
#include "plumo/world.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {

// The test suite's way to make bodies without going through a world.
struct BodyAccess {
  // Gives a body that no world has listed or numbered. Tests examine it as it is, or fill in the
  // id, the world link and the initialized flag by hand as MakeBody does.
  static std::shared_ptr<Body> Make() { return Body::create_shared(); }
};

namespace {

using testing::ReadBack;
using testing::TestRuntime;

TEST(BodyRecord, FreshBodyHoldsItsDefaults) {
  const std::shared_ptr<Body> body = BodyAccess::Make();
  ASSERT_NE(body, nullptr);
  // The caller's pointer is the only owner; creation leaves no second reference behind.
  EXPECT_EQ(body.use_count(), 1);
  EXPECT_FALSE(body->is_initialized);
  EXPECT_EQ(body->GetBodyId(), 0);
  EXPECT_EQ(body->GetTag(), 0);
  EXPECT_EQ(body->GetWorld(), nullptr);
  EXPECT_EQ(body->material.type, Material().type);
  EXPECT_EQ(body->material.youngs_modulus, Material().youngs_modulus);
  EXPECT_EQ(body->pending_material.density, Material().density);
  EXPECT_EQ(body->kinematics.center, glm::vec2(0.0f));
  EXPECT_EQ(body->kinematics.linear_velocity, glm::vec2(0.0f));
  EXPECT_EQ(body->kinematics.mobility, Mobility::Static);
  EXPECT_EQ(body->shape, nullptr);
  EXPECT_FALSE(body->has_pending_linear_impulse || body->has_pending_angular_impulse ||
               body->has_pending_material || body->has_pending_mobility || body->has_pending_tag ||
               body->is_mesh || body->is_custom);
  EXPECT_EQ(body->delta_linear_velocity, glm::vec2(0.0f));
  EXPECT_EQ(body->delta_angular_velocity, 0.0f);
  EXPECT_EQ(body->creation_scale, 1.0f);
  EXPECT_EQ(body->particle_count, 0);
  // The arrays staged for upload must have no device memory yet, so creating a body record costs
  // no allocation.
  for (const TiNdArray* staged :
       {&body->new_particle_local_x.ndarray(), &body->new_particle_count.ndarray(),
        &body->new_particle_lifetime.ndarray(), &body->new_element_indices.ndarray()}) {
    EXPECT_TRUE(staged->memory == TI_NULL_HANDLE);
  }
  EXPECT_TRUE(body->custom_positions.empty() && body->mesh_indices.empty());
}

TEST(BodyRecord, HandlesAreNonOwningAddresses) {
  const std::shared_ptr<Body> body = BodyAccess::Make();
  BodyHandle handle = body->GetHandle();
  EXPECT_EQ(handle.body, body.get());
  // Taking a handle adds no reference. The handle holds a plain address, so something else has to
  // keep the body alive while it is used.
  EXPECT_EQ(body.use_count(), 1);
  BodyHandle copy;
  EXPECT_FALSE(copy);
  copy = handle;
  EXPECT_EQ(copy->GetHandle().body, body.get());
  BodyEmitterHandle emitter;
  EXPECT_EQ(emitter.emitter, nullptr);
  EXPECT_FALSE(emitter);
}

TEST(BodyRecord, WithoutAWorldChangesStayOnTheRecord) {
  const std::shared_ptr<Body> body = BodyAccess::Make();
  // Set first to show that SetCenter replaces only the center and leaves the rotation alone.
  body->kinematics.rotation = 0.5f;
  body->SetCenter({2.0f, 3.0f});
  EXPECT_EQ(body->kinematics.center, glm::vec2(2.0f, 3.0f));
  EXPECT_EQ(body->kinematics.rotation, 0.5f);
  body->AddLinearVelocity({1.0f, 1.0f});
  body->AddAngularVelocity(1.0f);
  EXPECT_EQ(body->delta_linear_velocity, glm::vec2(0.0f)) << "the call is not remembered";
  EXPECT_EQ(body->delta_angular_velocity, 0.0f);
  // Unlike the Add calls, which leave no trace without a world, the Set calls still store their
  // value in the kinematics.
  body->SetLinearVelocity({4.0f, 5.0f});
  body->SetAngularVelocity(6.0f);
  EXPECT_EQ(body->kinematics.linear_velocity, glm::vec2(4.0f, 5.0f));
  EXPECT_EQ(body->kinematics.angular_velocity, 6.0f);
}

TEST(BodyRecord, CallsOnABodyOfAnUninitialisedWorldDoNoDeviceWork) {
  WorldConfig config;
  config.n_grid = {16, 16};
  // The second argument leaves the world uninitialised, which the end of the test confirms.
  World world(TestRuntime(), false, config);
  const std::shared_ptr<Body> body = BodyAccess::Make();
  // The link and the flag make the body itself look ready, so only the state of the world can stop
  // the four calls below.
  body->world_link = world.Link();
  body->is_initialized = true;
  body->AddLinearVelocity({1.0f, 0.0f});
  body->AddAngularVelocity(1.0f);
  body->SetLinearVelocity({1.0f, 0.0f});
  body->SetAngularVelocity(1.0f);
  EXPECT_FALSE(world.IsInitialized());
  // No memory behind the velocity array means that none of the calls made the world allocate its
  // particle data.
  EXPECT_FALSE(HoldsMemory(WorldAccess::State(world).particle_v));
}

// Particle rows written straight into the world: body 2 owns rows 0, 1, 3 and 4, body 1 owns
// row 2; row 5 carries body 2's id but lies past the live count.
constexpr int kBody = 2;
constexpr int kOther = 1;
// One less than the number of rows written, so row 5 is present in the arrays but not alive.
constexpr int kLive = 5;
const std::vector<int> kBid = {kBody, kBody, kOther, kBody, kBody, kBody};
const std::vector<glm::vec2> kX = {{0.2f, 0.3f}, {0.4f, 0.3f}, {0.7f, 0.7f},
                                   {0.4f, 0.6f}, {0.2f, 0.6f}, {0.9f, 0.9f}};
const std::vector<glm::vec2> kV = {{1.0f, 0.0f},  {0.0f, 2.0f},  {3.0f, 3.0f},
                                   {-1.0f, 0.5f}, {0.5f, -1.0f}, {7.0f, 7.0f}};
// x is (0.2 + 0.4 + 0.4 + 0.2) / 4 = 0.3 and y is (0.3 + 0.3 + 0.6 + 0.6) / 4 = 0.45. Counting the
// dead row 5 by mistake would give (0.42, 0.54), and the spin tests would fail.
const glm::vec2 kCentroid(0.3f, 0.45f);  // of body 2's live rows

// Runs velocity calls against hand-written particle rows. The world is built first, SetUp fills
// its arrays and the live count, and each test then calls a body and compares all six rows with
// the values it works out itself.
class BodyVelocity : public ::testing::Test {
 protected:
  static WorldConfig Config() {
    return testing::TinyWorld().Particles(16).Triggers(4).Elements(4).Constraints(4).OutlineLines(
        4);
  }

  void SetUp() override {
    ASSERT_TRUE(world.IsInitialized() && world.IsUsable());
    SetParticles(kBid, kX, kV);
    std::vector<int> ids(8);
    // Every body row names its own index.
    for (int b = 0; b < 8; ++b) ids[b] = b;
    Upload(WorldAccess::State(world).body_id, ids);
    // No body went through the world here, so the live count has to be set by hand; without it the
    // world would hold no live particles.
    WorldAccess::State(world).world_cur_n_particles = kLive;
    body = MakeBody(kBody);
  }

  // The body is linked to the world but not registered in its lists, so the id alone decides which
  // particle rows it acts on.
  std::shared_ptr<Body> MakeBody(int id) {
    std::shared_ptr<Body> b = BodyAccess::Make();
    b->id = id;
    b->world_link = world.Link();
    b->is_initialized = true;
    b->kinematics.center = {5.0f, 5.0f};  // far from the particles: spins ignore it
    return b;
  }

  template <typename T>
  void Upload(const ti::NdArray<T>& array, std::vector<T> values) {
    // Padding with zeros up to the array's full length overwrites every entry, so nothing from an
    // earlier upload survives. Unused rows of particle_bid therefore carry body id 0.
    values.resize(array.scalar_count(), T(0));
    testing::Write(TestRuntime(), array, values);
  }

  // The device arrays hold vectors as x, y pairs in one flat list, so row i sits at floats 2i and
  // 2i + 1.
  static std::vector<float> Flat(const std::vector<glm::vec2>& v) {
    std::vector<float> flat;
    for (glm::vec2 p : v) flat.insert(flat.end(), {p.x, p.y});
    return flat;
  }

  void SetParticles(const std::vector<int>& bid, const std::vector<glm::vec2>& x,
                    const std::vector<glm::vec2>& v) {
    Upload(WorldAccess::State(world).particle_bid, bid);
    Upload(WorldAccess::State(world).particle_x, Flat(x));
    Upload(WorldAccess::State(world).particle_v, Flat(v));
  }

  // Returns all six written rows, the dead one included, so a write past the live count is noticed
  // as well.
  std::vector<glm::vec2> Velocities() {
    const std::vector<float> flat = ReadBack(TestRuntime(), WorldAccess::State(world).particle_v);
    std::vector<glm::vec2> v;
    for (size_t i = 0; i < kBid.size(); ++i) v.push_back({flat[2 * i], flat[2 * i + 1]});
    return v;
  }

  void ExpectVelocities(const std::vector<glm::vec2>& expected) {
    const std::vector<glm::vec2> v = Velocities();
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(v[i].x, expected[i].x, 1e-5f) << "row " << i;
      EXPECT_NEAR(v[i].y, expected[i].y, 1e-5f) << "row " << i;
    }
  }

  // Velocity at offset r from the center of a spin w, counterclockwise when positive. For w = 2
  // and r = (-0.1, -0.15) it is (0.3, -0.2).
  static glm::vec2 Spin(float w, glm::vec2 r) { return w * glm::vec2(-r.y, r.x); }

  // Declared before the body, so it is built first and destroyed last.
  World world{TestRuntime(), true, Config()};
  std::shared_ptr<Body> body;
};

TEST_F(BodyVelocity, AddLinearVelocityShiftsOnlyTheBodysLiveParticles) {
  body->AddLinearVelocity({0.25f, -0.5f});
  std::vector<glm::vec2> expected = kV;
  // Rows 2 and 5 keep their values: one belongs to another body, the other is past the live count.
  // Row 0 goes from (1, 0) to (1.25, -0.5).
  for (int i : {0, 1, 3, 4}) expected[i] += glm::vec2(0.25f, -0.5f);
  ExpectVelocities(expected);
  EXPECT_EQ(body->delta_linear_velocity, glm::vec2(0.0f));
}

TEST_F(BodyVelocity, AddAngularVelocitySpinsAboutTheParticleCentroid) {
  body->AddAngularVelocity(2.0f);
  std::vector<glm::vec2> expected = kV;
  // Row 0 lies at (-0.1, -0.15) from the centroid, so its velocity changes from (1, 0) to (1.3,
  // -0.2). Spinning about the body's recorded center (5, 5) would give far larger values.
  for (int i : {0, 1, 3, 4}) expected[i] += Spin(2.0f, kX[i] - kCentroid);
  ExpectVelocities(expected);
  EXPECT_EQ(body->delta_angular_velocity, 0.0f);
  // Body 1 has one particle, which sits on its own centroid.
  MakeBody(kOther)->AddAngularVelocity(3.0f);
  ExpectVelocities(expected);
}

TEST_F(BodyVelocity, PendingImpulsesLeaveWithTheirOwnKindOfChange) {
  body->has_pending_linear_impulse = body->has_pending_angular_impulse = true;
  body->delta_linear_velocity = {0.5f, 0.0f};
  body->delta_angular_velocity = 1.0f;
  // The waiting (0.5, 0) is applied together with the new (0, 1), so each live row of the body
  // gains (0.5, 1).
  body->AddLinearVelocity({0.0f, 1.0f});
  std::vector<glm::vec2> expected = kV;
  for (int i : {0, 1, 3, 4}) expected[i] += glm::vec2(0.5f, 1.0f);
  ExpectVelocities(expected);
  EXPECT_EQ(body->delta_linear_velocity, glm::vec2(0.0f));
  EXPECT_EQ(body->delta_angular_velocity, 1.0f) << "the spin waits for its own call or the step";
  // Adding zero still sends off the spin that was waiting, which is why the rows change by a spin
  // of 1.
  body->AddAngularVelocity(0.0f);
  for (int i : {0, 1, 3, 4}) expected[i] += Spin(1.0f, kX[i] - kCentroid);
  ExpectVelocities(expected);
  EXPECT_EQ(body->delta_angular_velocity, 0.0f);
}

TEST_F(BodyVelocity, SetLinearVelocityMakesItTheMeanAndKeepsRelativeMotion) {
  body->SetLinearVelocity({2.0f, -1.0f});
  glm::vec2 mean(0.0f);
  // The mean comes to (0.125, 0.375), so every row of the body shifts by (1.875, -1.375), and
  // differences between rows stay as they were.
  for (int i : {0, 1, 3, 4}) mean += kV[i] / 4.0f;
  std::vector<glm::vec2> expected = kV;
  for (int i : {0, 1, 3, 4}) expected[i] += glm::vec2(2.0f, -1.0f) - mean;
  ExpectVelocities(expected);
  EXPECT_EQ(body->kinematics.linear_velocity, glm::vec2(2.0f, -1.0f));
}

TEST_F(BodyVelocity, SetAngularVelocityReplacesTheSpinOfARigidMotion) {
  std::vector<glm::vec2> v = kV;
  // A pure translation plus a spin of 3 gives the body one well-defined spin, so the expected
  // result is exact: the spin becomes -1 and the translation (0.5, 0.25) stays.
  for (int i : {0, 1, 3, 4}) v[i] = glm::vec2(0.5f, 0.25f) + Spin(3.0f, kX[i] - kCentroid);
  SetParticles(kBid, kX, v);
  body->SetAngularVelocity(-1.0f);
  std::vector<glm::vec2> expected = v;
  for (int i : {0, 1, 3, 4}) expected[i] = glm::vec2(0.5f, 0.25f) + Spin(-1.0f, kX[i] - kCentroid);
  ExpectVelocities(expected);
  EXPECT_EQ(body->kinematics.angular_velocity, -1.0f);
}

// Calls the device must refuse. Particles carrying the refused id are placed first, so a launch
// that slipped through would change them.
struct RefusedCase {
  // Also becomes the suffix of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  std::string name;
  int id;
  // Copied to the body's is_initialized flag; false stands for a body whose particles have not
  // reached the device.
  bool uploaded;
  std::function<void(Body&)> call;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class BodyVelocityRefused : public BodyVelocity,
                            public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(BodyVelocityRefused, LeavesEveryParticleAlone) {
  const RefusedCase& c = GetParam();
  // All six rows carry the refused id, so a call that got through would find particles to change.
  std::vector<int> bid(kBid.size(), c.id);
  SetParticles(bid, kX, kV);
  std::shared_ptr<Body> refused = MakeBody(c.id);
  refused->is_initialized = c.uploaded;
  c.call(*refused);
  ExpectVelocities(kV);
  // A refused change must not be kept for later either. This also catches a stored NaN, which
  // compares unequal to everything.
  EXPECT_EQ(refused->delta_linear_velocity, glm::vec2(0.0f));
  EXPECT_EQ(refused->delta_angular_velocity, 0.0f);
}

const auto kAddLinear = [](Body& b) { b.AddLinearVelocity({1.0f, 1.0f}); };
const auto kAddAngular = [](Body& b) { b.AddAngularVelocity(1.0f); };
const auto kSetLinear = [](Body& b) { b.SetLinearVelocity({9.0f, 9.0f}); };
// At namespace scope, so the lambdas below can use it without a capture and still convert to the
// call type.
const float kNan = std::numeric_limits<float>::quiet_NaN();

// The ids probe both ends of the body rows: -1 is below the first, 7 is the last of eight and
// reserved, and 8 is the first past the end. The remaining cases use a valid id with a body not
// yet uploaded or a value that is not finite.
INSTANTIATE_TEST_SUITE_P(
    Body, BodyVelocityRefused,
    ::testing::Values(
        RefusedCase{"NotYetUploaded", kBody, false, kAddLinear},
        RefusedCase{"NotYetUploadedSet", kBody, false, kSetLinear},
        RefusedCase{"NegativeId", -1, true, kAddLinear},
        RefusedCase{"ReservedLastRow", 7, true, kAddAngular},
        RefusedCase{"PastTheBodyRows", 8, true, kAddLinear},
        RefusedCase{"PastTheBodyRowsSet", 8, true, kSetLinear},
        RefusedCase{"NanLinear", kBody, true,
                    [](Body& b) {
                      // One bad component is enough to refuse the whole vector; the valid y must
                      // not be applied on its own.
                      b.AddLinearVelocity({kNan, 0.0f});
                    }},
        RefusedCase{"InfiniteSpin", kBody, true,
                    [](Body& b) { b.AddAngularVelocity(std::numeric_limits<float>::infinity()); }},
        RefusedCase{"NanSetSpin", kBody, true, [](Body& b) { b.SetAngularVelocity(kNan); }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace plumo
