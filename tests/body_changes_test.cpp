// Changing added bodies by id: impulses, material, material type, mobility and tag requests
// applied by the next step, and immediate particle tag changes, on the real runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "plumo/plumo.hpp"
#include "body_placement.hpp"
#include "printed.hpp"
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

constexpr float kSubstep = 1e-3f;
constexpr float kStaticMass = 1e20f;

WorldConfig ChangeConfig() {
  return testing::TinyWorld()
      .Grid(32)
      .Bodies(16)
      .Triggers(2)
      .Elements(2)
      .Substep(kSubstep)
      .NoGravity();
}

const std::vector<glm::vec2> kSquare = {{0, 0}, {0.1f, 0}, {0, 0.1f}, {0.1f, 0.1f}};

class BodyChanges : public testing::WorldTest {
 protected:
  BodyChanges() : WorldTest(ChangeConfig()) {}

  // A body of the four corners of a square, added at once; its particles take the next rows.
  std::shared_ptr<Body> AddSquare(glm::vec2 center, const Material& m = Material(), int tag = 0,
                                  Mobility mobility = Mobility::Dynamic) {
    std::shared_ptr<Body> body = world.CreateCustomBody(m, At(center, mobility), kSquare, tag);
    world.GetCurrentParticleCount();
    return body;
  }

  // A frame without substeps: the requests are applied, nothing moves.
  void ApplyRequests() {
    testing::StepWithoutSubsteps(world);
    world.SetSubstepTimeStep(kSubstep);
  }

  template <typename T>
  std::vector<T> Read(const ti::NdArray<T>& array) {
    return ReadBack(world.Runtime(), array);
  }
  glm::vec2 Velocity(int row) {
    const std::vector<float> v = Read(state.particle_v);
    return {v[2 * row], v[2 * row + 1]};
  }
};

TEST_F(BodyChanges, LinearImpulsesAddUpAndAreAppliedOnce) {
  std::shared_ptr<Body> a = AddSquare({0.3f, 0.3f});
  AddSquare({0.7f, 0.7f});
  world.ApplyLinearImpulseById(a->GetBodyId(), {1.0f, 0.0f});
  world.ApplyLinearImpulseById(a->GetBodyId(), {1.0f, 0.5f});
  world.ApplyLinearImpulseById(a->GetBodyId(), {NAN, 0.0f});  // ignored
  ApplyRequests();
  ApplyRequests();  // nothing left pending
  for (int p = 0; p < 4; ++p) EXPECT_EQ(Velocity(p), glm::vec2(2.0f, 0.5f)) << p;
  for (int p = 4; p < 8; ++p) EXPECT_EQ(Velocity(p), glm::vec2(0.0f)) << p;
  EXPECT_FALSE(a->has_pending_linear_impulse);
  EXPECT_EQ(a->delta_linear_velocity, glm::vec2(0.0f));
}

TEST_F(BodyChanges, AngularImpulseSpinsAboutTheParticlesCentroid) {
  std::shared_ptr<Body> square = AddSquare({0.3f, 0.3f});
  std::shared_ptr<Body> point =
      world.CreateCustomBody(Material(), At({0.6f, 0.6f}), {{0, 0}, {0, 0}, {0, 0}}, 0);
  world.GetCurrentParticleCount();
  world.ApplyAngularImpulseById(square->GetBodyId(), 1.0f);
  world.ApplyAngularImpulseById(square->GetBodyId(), 2.0f);
  world.ApplyAngularImpulseById(point->GetBodyId(), 5.0f);
  ApplyRequests();
  // Centroid (0.35, 0.35), not the body's centre: v = w (-r.y, r.x) with r = +-0.05 per axis.
  for (int p = 0; p < 4; ++p) {
    const glm::vec2 r = kSquare[p] - glm::vec2(0.05f);
    const glm::vec2 v = Velocity(p);
    EXPECT_NEAR(v.x, -3.0f * r.y, 1e-5f) << p;
    EXPECT_NEAR(v.y, 3.0f * r.x, 1e-5f) << p;
  }
  for (int p = 4; p < 7; ++p) EXPECT_EQ(Velocity(p), glm::vec2(0.0f)) << "all at one point";
}

TEST_F(BodyChanges, StaticFreezesWithTheStaticMassAndDynamicRestoresTheDensity) {
  std::shared_ptr<Body> body =
      AddSquare({0.5f, 0.5f}, Material(MaterialType::Elastic, 3.0f, 1e-3f, 0.2f));
  const int id = body->GetBodyId();
  const std::vector<float> x0 = Read(state.particle_x);
  world.SetBodyMobilityById(id, Mobility::Static);
  world.ApplyLinearImpulseById(id, {1.0f, 0.0f});
  world.Step(5 * kSubstep);
  EXPECT_EQ(Read(state.body_p_mass)[id], kStaticMass);
  EXPECT_EQ(Read(state.body_mobility)[id], 0);
  EXPECT_EQ(body->kinematics.mobility, Mobility::Static);
  const std::vector<float> x1 = Read(state.particle_x);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(x1[k], x0[k]) << "frozen, scalar " << k;

  world.SetBodyMobilityById(id, Mobility::Dynamic);
  world.Step(5 * kSubstep);
  EXPECT_FLOAT_EQ(Read(state.body_p_mass)[id], 3.0f * world.GetWorldConfig().p_vol);
  EXPECT_EQ(Read(state.body_mobility)[id], 1);
  EXPECT_GT(Read(state.particle_x)[0],
            x0[0]);  // moving with the impulse it kept
}

TEST_F(BodyChanges, TagChangesReachTheParticlesOnly) {
  std::shared_ptr<Body> a = AddSquare({0.3f, 0.3f}, Material(), 4);
  AddSquare({0.7f, 0.7f}, Material(), 6);
  world.SetBodyTagById(a->GetBodyId(), 9);
  world.SetBodyTagById(a->GetBodyId(), 7);  // the last one wins
  ApplyRequests();
  const std::vector<int> tags = Read(state.particle_tag);
  EXPECT_EQ(std::vector<int>(tags.begin(), tags.begin() + 8),
            (std::vector<int>{7, 7, 7, 7, 6, 6, 6, 6}));
  EXPECT_EQ(a->GetTag(), 4);

  // Particle slots; -1 keeps a tag, slots outside the live rows are ignored.
  world.ModifyParticleTags({{-1, 3}, {0, 5}, {1, -1}, {7, 11}, {8, 3}, {100, 3}});
  world.Runtime().wait();
  const std::vector<int> modified = Read(state.particle_tag);
  EXPECT_EQ(std::vector<int>(modified.begin(), modified.begin() + 8),
            (std::vector<int>{5, 7, 7, 7, 6, 6, 6, 11}));
  EXPECT_EQ(modified[8], tags[8]);
}

TEST_F(BodyChanges, RequestsForBodiesNotAddedAreIgnored) {
  std::shared_ptr<Body> kept = AddSquare({0.3f, 0.3f});
  std::shared_ptr<Body> removed = AddSquare({0.7f, 0.7f});
  std::shared_ptr<Body> pending = world.CreateCustomBody(Material(), At({0.5f, 0.2f}), kSquare, 0);
  const Material sand(MaterialType::Sand, 5.0f, 2.0f, 0.3f);
  world.RemoveBodyById(removed->GetBodyId());  // removed by the same step that would apply these
  for (int id : {removed->GetBodyId(), pending->GetBodyId(), 99, -1}) {
    world.SetBodyMaterialById(id, sand);
    world.SetBodyMaterialTypeById(id, MaterialType::Sand);
    world.SetBodyMobilityById(id, Mobility::Static);
    world.SetBodyTagById(id, 3);
    world.ApplyLinearImpulseById(id, {1.0f, 1.0f});
    world.ApplyAngularImpulseById(id, 1.0f);
  }
  ApplyRequests();
  EXPECT_FALSE(pending->has_pending_material);
  ASSERT_EQ(world.GetCurrentParticleCount(), 8);  // kept, then pending
  const std::vector<int> material = Read(state.body_material), tags = Read(state.particle_tag);
  EXPECT_EQ(material[pending->GetBodyId()], 1);
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(Velocity(p), glm::vec2(0.0f)) << p;
    EXPECT_EQ(tags[p], 0) << p;
  }
  // Removed bodies stay ignored in later frames.
  world.SetBodyMobilityById(removed->GetBodyId(), Mobility::Static);
  world.ApplyLinearImpulseById(removed->GetBodyId(), {1.0f, 1.0f});
  ApplyRequests();
  EXPECT_EQ(Velocity(0), glm::vec2(0.0f));
  EXPECT_EQ(kept->GetBodyId(), 0);
}

// ---- Material changes ------------------------------------------------------------------------

struct MaterialChange {
  const char* name;
  MaterialType from, to;
  float jp_before, jp_after;
};

TEST_F(BodyChanges, MaterialChangesStartANewModelFromItsNeutralPlasticState) {
  // A change of type starts the particles afresh in the new model (sand 0, any other 1); a change
  // of constants alone keeps their plastic state.
  const std::vector<MaterialChange> cases = {
      {"elastic into sand", MaterialType::Elastic, MaterialType::Sand, 1.0f, 0.0f},
      {"sand into snow", MaterialType::Sand, MaterialType::Snow, 0.3f, 1.0f},
      {"snow into fluid (melting)", MaterialType::Snow, MaterialType::Fluid, 0.9f, 1.0f},
      {"snow into sand", MaterialType::Snow, MaterialType::Sand, 0.9f, 0.0f},
      {"sand, new constants", MaterialType::Sand, MaterialType::Sand, 0.3f, 0.3f},
      {"snow, new constants", MaterialType::Snow, MaterialType::Snow, 0.9f, 0.9f},
  };
  std::vector<std::shared_ptr<Body>> bodies;
  std::vector<float> jp(64, 0.0f), F(4 * 64);
  for (size_t b = 0; b < cases.size(); ++b) {
    bodies.push_back(
        AddSquare({0.1f + 0.13f * b, 0.5f}, Material(cases[b].from, 1.0f, 1e-3f, 0.2f)));
    for (int k = 0; k < 4; ++k) jp[4 * b + k] = cases[b].jp_before;
  }
  for (size_t i = 0; i < F.size(); ++i) F[i] = 0.5f + 0.01f * i;
  Write(world.Runtime(), WorldAccess::State(world).particle_Jp, jp);
  Write(world.Runtime(), WorldAccess::State(world).particle_F, F);
  for (size_t b = 0; b < cases.size(); ++b) {
    world.SetBodyMaterialById(bodies[b]->GetBodyId(), Material(cases[b].to, 4.0f, 2.0f, 0.35f));
  }
  ApplyRequests();
  const std::vector<float> jp_after = Read(WorldAccess::State(world).particle_Jp),
                           F_after = Read(WorldAccess::State(world).particle_F),
                           mass = Read(WorldAccess::State(world).body_p_mass),
                           E = Read(WorldAccess::State(world).body_E),
                           nu = Read(WorldAccess::State(world).body_nu);
  const std::vector<int> type = Read(WorldAccess::State(world).body_material);
  EXPECT_EQ(F_after, F);  // the deformation is kept
  for (size_t b = 0; b < cases.size(); ++b) {
    SCOPED_TRACE(cases[b].name);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(jp_after[4 * b + k], cases[b].jp_after);
    EXPECT_EQ(type[b], static_cast<int>(cases[b].to));
    EXPECT_FLOAT_EQ(mass[b], 4.0f * world.GetWorldConfig().p_vol);
    EXPECT_FLOAT_EQ(E[b], 2.0e6f);
    EXPECT_FLOAT_EQ(nu[b], 0.35f);
    EXPECT_EQ(bodies[b]->material.type, cases[b].to);
    EXPECT_FALSE(bodies[b]->has_pending_material);
  }
}

TEST_F(BodyChanges, PhaseChangeKeepsTheConstantsAndFollowsCallOrder) {
  const Material water(MaterialType::Fluid, 2.0f, 3.0f, 0.25f);
  std::shared_ptr<Body> lake = AddSquare({0.2f, 0.5f}, water);
  std::shared_ptr<Body> pond = AddSquare({0.4f, 0.5f}, water);
  std::shared_ptr<Body> puddle = AddSquare({0.6f, 0.5f}, water);
  std::shared_ptr<Body> glacier = AddSquare({0.8f, 0.5f}, water, 0, Mobility::Static);
  const Material mud(MaterialType::Elastic, 5.0f, 7.0f, 0.3f);
  world.SetBodyMaterialTypeById(lake->GetBodyId(), MaterialType::Snow);
  world.SetBodyMaterialTypeById(lake->GetBodyId(), MaterialType::Elastic);  // the last one wins
  world.SetBodyMaterialTypeById(pond->GetBodyId(), MaterialType::Sand);
  world.SetBodyMaterialById(pond->GetBodyId(), mud);  // later: mud as it is
  world.SetBodyMaterialById(puddle->GetBodyId(), mud);
  world.SetBodyMaterialTypeById(puddle->GetBodyId(), MaterialType::Sand);  // later: sandy mud
  world.SetBodyMaterialTypeById(glacier->GetBodyId(), MaterialType::Elastic);
  ApplyRequests();
  const float p_vol = world.GetWorldConfig().p_vol;
  const std::vector<int> type = Read(state.body_material);
  const std::vector<float> mass = Read(state.body_p_mass), E = Read(state.body_E),
                           jp = Read(state.particle_Jp);
  EXPECT_EQ(std::vector<int>(type.begin(), type.begin() + 4), (std::vector<int>{1, 1, 3, 1}));
  EXPECT_FLOAT_EQ(mass[0], 2.0f * p_vol);
  EXPECT_FLOAT_EQ(E[0], 3.0e6f);
  EXPECT_FLOAT_EQ(mass[1], 5.0f * p_vol);
  EXPECT_FLOAT_EQ(E[2], 7.0e6f);
  EXPECT_EQ(mass[3], kStaticMass);
  EXPECT_EQ(jp[8], 0.0f);  // the puddle's particles start sand afresh
  EXPECT_EQ(lake->material.type, MaterialType::Elastic);
  EXPECT_EQ(lake->material.density, 2.0f);

  // A later mobility change sends the material the body has now, the new type included.
  world.SetBodyMobilityById(lake->GetBodyId(), Mobility::Kinematic);
  ApplyRequests();
  EXPECT_EQ(Read(state.body_material)[0], 1);
  EXPECT_EQ(Read(state.body_mobility)[0], 2);
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Every body's host copy of its device row, bit for bit, and the row the substeps would share.
void ExpectHostRowsAreDeviceRows(World& world, const std::vector<std::shared_ptr<Body>>& bodies) {
  const WorldState& s = WorldAccess::State(world);
  const std::vector<int> material = ReadBack(world.Runtime(), s.body_material),
                         is_mesh = ReadBack(world.Runtime(), s.body_is_mesh);
  const std::vector<float> mass = ReadBack(world.Runtime(), s.body_p_mass),
                           vol = ReadBack(world.Runtime(), s.body_p_vol),
                           E = ReadBack(world.Runtime(), s.body_E),
                           nu = ReadBack(world.Runtime(), s.body_nu);
  for (const std::shared_ptr<Body>& body : bodies) {
    const int b = body->GetBodyId();
    const BodyDeviceRow& row = body->device_row;
    SCOPED_TRACE("body " + std::to_string(b));
    EXPECT_EQ(row.material, material[b]);
    EXPECT_EQ(Bits(row.p_mass), Bits(mass[b]));
    EXPECT_EQ(Bits(row.p_vol), Bits(vol[b]));
    EXPECT_EQ(Bits(row.E), Bits(E[b]));
    EXPECT_EQ(Bits(row.nu), Bits(nu[b]));
    EXPECT_EQ(row.is_mesh, is_mesh[b]);
  }
}

// The substeps hand the body values over as arguments when every body has the same row, so the
// host's copy must follow each write of the device rows: adding (dynamic, static, mesh), new
// materials, mobility changes (the static mass) and phase changes, alone and in one frame; and
// the shared row is known before the requests reach the device.
TEST_F(BodyChanges, TheHostCopyOfEveryBodyRowIsTheDevicesRow) {
  const Material jelly(MaterialType::Elastic, 3.0f, 0.7f, 0.3f);
  std::vector<std::shared_ptr<Body>> bodies = {
      AddSquare({0.2f, 0.5f}, jelly), AddSquare({0.4f, 0.5f}, jelly),
      AddSquare({0.6f, 0.5f}, Material(MaterialType::Sand, 1.5f, 0.2f, 0.25f), 0,
                Mobility::Static)};
  bodies.push_back(world.CreateMeshBody(jelly, At({0.8f, 0.5f}), kSquare, {0, 1, 2}, 0));
  ApplyRequests();
  ExpectHostRowsAreDeviceRows(world, bodies);
  EXPECT_FALSE(WorldAccess::SharedBodyRow(world));  // sand, static and mesh rows differ

  // Each step: requests, whether all rows then agree, applied, compared with the device.
  const int a = bodies[0]->GetBodyId(), b = bodies[1]->GetBodyId(), c = bodies[2]->GetBodyId(),
            mesh = bodies[3]->GetBodyId();
  world.RemoveBodyById(mesh);
  bodies.pop_back();
  ApplyRequests();
  world.SetBodyMaterialById(c, jelly);
  EXPECT_FALSE(WorldAccess::SharedBodyRow(world));  // still static: the mass differs
  world.SetBodyMobilityById(c, Mobility::Dynamic);
  ASSERT_TRUE(WorldAccess::SharedBodyRow(world));
  EXPECT_EQ(Bits(WorldAccess::SharedBodyRow(world)->p_mass),
            Bits(3.0f * world.GetWorldConfig().p_vol));
  ApplyRequests();
  ExpectHostRowsAreDeviceRows(world, bodies);
  ASSERT_TRUE(WorldAccess::SharedBodyRow(world));

  world.SetBodyMaterialTypeById(a, MaterialType::Snow);
  ApplyRequests();  // phase changes reach the device (and the copy) before the lists are filled
  ExpectHostRowsAreDeviceRows(world, bodies);
  EXPECT_FALSE(WorldAccess::SharedBodyRow(world));
  world.SetBodyMaterialTypeById(b, MaterialType::Snow);
  world.SetBodyMaterialTypeById(c, MaterialType::Snow);
  ApplyRequests();
  ExpectHostRowsAreDeviceRows(world, bodies);
  ASSERT_TRUE(WorldAccess::SharedBodyRow(world));
  EXPECT_EQ(WorldAccess::SharedBodyRow(world)->material, static_cast<int>(MaterialType::Snow));

  world.SetBodyMobilityById(b, Mobility::Static);
  world.SetBodyMaterialById(a, Material(MaterialType::Fluid, 3.0f, 0.7f, 0.3f));
  ApplyRequests();
  ExpectHostRowsAreDeviceRows(world, bodies);
  EXPECT_FALSE(WorldAccess::SharedBodyRow(world));
}

// The host makes a body's row and uploads it: whatever the device row held before, a parameter
// update leaves exactly the host's row there, its particle area and mesh flag included (which
// `update_body_parameters` alone never writes).
TEST_F(BodyChanges, AParameterUpdateUploadsTheHostsWholeRow) {
  std::shared_ptr<Body> body =
      AddSquare({0.5f, 0.5f}, Material(MaterialType::Elastic, 3.0f, 0.7f, 0.3f));
  testing::Fill(world.Runtime(), state.body_p_vol, 7.0f);
  testing::Fill(world.Runtime(), state.body_is_mesh, 1);
  testing::Fill(world.Runtime(), state.body_E, 9.0f);
  world.SetBodyMobilityById(body->GetBodyId(), Mobility::Kinematic);
  ApplyRequests();
  ExpectHostRowsAreDeviceRows(world, {body});
  EXPECT_EQ(Bits(Read(state.body_p_mass)[body->GetBodyId()]),
            Bits(3.0f * world.GetWorldConfig().p_vol));
}

// Whether every body has one row is counted as rows come and go: removals (a differing body's
// and the last bodies') and snapshot restores (to a frame with one row and to one without).
TEST_F(BodyChanges, TheSharedRowFollowsRemovalsAndRestores) {
  const Material jelly(MaterialType::Elastic, 3.0f, 0.7f, 0.3f);
  std::shared_ptr<Body> a = AddSquare({0.2f, 0.5f}, jelly), b = AddSquare({0.4f, 0.5f}, jelly);
  ApplyRequests();
  ASSERT_TRUE(WorldAccess::SharedBodyRow(world));
  const BodyDeviceRow jelly_row = *WorldAccess::SharedBodyRow(world);
  std::vector<uint8_t> shared, mixed;
  ASSERT_EQ(world.SaveState(shared), SnapshotStatus::Ok);

  std::shared_ptr<Body> sand =
      AddSquare({0.6f, 0.5f}, Material(MaterialType::Sand, 1.5f, 0.2f, 0.25f));
  ApplyRequests();
  EXPECT_FALSE(WorldAccess::SharedBodyRow(world));
  ASSERT_EQ(world.SaveState(mixed), SnapshotStatus::Ok);
  world.RemoveBodyById(sand->GetBodyId());
  ApplyRequests();
  ASSERT_TRUE(WorldAccess::SharedBodyRow(world)) << "the differing body is gone";
  EXPECT_EQ(Bits(WorldAccess::SharedBodyRow(world)->E), Bits(jelly_row.E));

  ASSERT_EQ(world.RestoreState(mixed.data(), mixed.size()), SnapshotStatus::Ok);
  EXPECT_FALSE(WorldAccess::SharedBodyRow(world)) << "the sand body is back";
  ASSERT_EQ(world.RestoreState(shared.data(), shared.size()), SnapshotStatus::Ok);
  ASSERT_TRUE(WorldAccess::SharedBodyRow(world));
  EXPECT_EQ(WorldAccess::SharedBodyRow(world)->material, jelly_row.material);

  world.RemoveBodyById(a->GetBodyId());
  ApplyRequests();
  EXPECT_TRUE(WorldAccess::SharedBodyRow(world)) << "one body left";
  world.RemoveBodyById(b->GetBodyId());
  ApplyRequests();
  EXPECT_FALSE(WorldAccess::SharedBodyRow(world)) << "no body has a row";
}

// A body created since the last step has no particles for an impulse to reach: the impulse is
// dropped with a warning naming the call and the body. Once the body is added the same call is
// kept for the step, silently; an id that names no body at all stays silent too.
TEST_F(BodyChanges, AnImpulseForABodyNotYetAddedWarnsThatItIsDropped) {
  struct Case {
    std::string call;
    std::function<void(int)> push;
    std::function<bool(const Body&)> kept;
  };
  const std::vector<Case> cases = {
      {"ApplyLinearImpulseById",
       [&](int id) {
         world.ApplyLinearImpulseById(id, {1.0f, 0.0f});
       },
       [](const Body& b) { return b.has_pending_linear_impulse; }},
      {"ApplyAngularImpulseById", [&](int id) { world.ApplyAngularImpulseById(id, 1.0f); },
       [](const Body& b) { return b.has_pending_angular_impulse; }},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Body> body = world.CreateCustomBody(Material(), At({0.5f, 0.5f}), kSquare, 0);
    const int id = body->GetBodyId();
    const std::string out = testing::Printed([&] {
      c.push(id);
      c.push(99);
    });
    EXPECT_EQ(out, "\x1b[31mWarning: " + c.call + ": body " + std::to_string(id) +
                       " has no particles until the next step adds it; the impulse is "
                       "dropped.\x1b[0m\n");
    EXPECT_FALSE(c.kept(*body)) << c.call;

    world.GetCurrentParticleCount();  // adds the body
    EXPECT_EQ(testing::Printed([&] { c.push(id); }), "") << c.call;
    EXPECT_TRUE(c.kept(*body)) << c.call;
    world.RemoveBodyById(id);
    ApplyRequests();
  }
}

}  // namespace
}  // namespace plumo
