// A message hook may call any library function and may throw: nothing crashes, nothing is lost,
// and the hook always finds the world between two calls.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capi/world_config_record.hpp"
#include "capi/world_handle.hpp"
#include "plumo/messages.hpp"
#include "plumo/plumo.h"
#include "plumo/world.hpp"
#include "support/printed.hpp"
#include "support/read_back.hpp"
#include "support/test_runtime.hpp"
#include "support/tiny_world.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using testing::Printed;
using testing::ReadBack;
using testing::TestRuntime;
using testing::TinyWorld;

/// Sets the hook for the length of a test.
class HookFor {
 public:
  explicit HookFor(MessageHook hook) { SetMessageHook(std::move(hook)); }
  ~HookFor() { SetMessageHook(nullptr); }
};

// Stiff enough to warn that it cannot hold together at the substep: a message from inside the add
// pass, after the body's particles are on the device.
const Material kBrittle(MaterialType::Elastic, 1.0f, 1e6f, 0.2f);
const Material kSoft(MaterialType::Fluid, 1.0f, 1e-4f, 0.2f);

Kinematics At(float x, float y) { return Kinematics({x, y}, 0.0f, {}, 0.0f, Mobility::Dynamic); }

std::vector<glm::vec2> Points(int n) {
  std::vector<glm::vec2> points;
  for (int i = 0; i < n; ++i) points.push_back({0.01f * i, 0.0f});
  return points;
}

/// Live particles per body id.
std::vector<int> ParticlesPerBody(World& world) {
  const WorldState& s = WorldAccess::State(world);
  std::vector<int> bid = ReadBack(world.Runtime(), s.particle_bid);
  std::vector<int> count(s.config.max_n_bodies, 0);
  for (int i = 0; i < s.world_cur_n_particles; ++i) ++count.at(bid[i]);
  return count;
}

TEST(MessageHook, ThatMakesEmittersWhileEmittersAreDriven) {
  // Every emission past the body rows is refused with a message, while the world drives its
  // emitters; each message makes one more emitter.
  World world(TestRuntime(), true, TinyWorld().Bodies(4).Particles(200));
  BodyEmitterHandle fountain = world.CreateBodyEmitter();
  fountain->SetCustomBodyParameter(kSoft, At(0.5f, 0.5f), Points(2), 0);
  fountain->SetFrameOfBeginEmitting(0);
  fountain->SetFrameOfEndEmitting(1000);
  fountain->SetFrequency(1);
  fountain->SetLifetime(1000);
  int made = 0;
  HookFor hook([&](MessageSeverity, const std::string& text) {
    if (text.find("body rows are in use") == std::string::npos) return;
    BodyEmitterHandle more = world.CreateBodyEmitter();
    more->SetCustomBodyParameter(kSoft, At(0.3f, 0.5f), Points(1), 0);
    more->SetFrameOfBeginEmitting(0);
    more->SetFrequency(1);
    ++made;
  });
  for (int frame = 0; frame < 12; ++frame) world.Step(1e-3f);
  EXPECT_EQ(world.GetFrame(), 12);
  EXPECT_GT(made, 8);
  EXPECT_EQ(WorldAccess::State(world).body_emitters.size(), static_cast<size_t>(made) + 1);
  EXPECT_EQ(WorldAccess::State(world).bodies.size(), 3u);
}

TEST(MessageHook, ThatThrowsLosesNoBodyAndLetsNoExceptionOut) {
  World world(TestRuntime(), true, TinyWorld().Particles(200));
  for (int i = 0; i < 3; ++i) world.CreateCustomBody(kBrittle, At(0.2f + 0.2f * i, 0.5f), Points(4), 0);
  HookFor hook([](MessageSeverity, const std::string&) { throw std::runtime_error("game"); });
  std::string printed;
  EXPECT_NO_THROW(printed = Printed([&] { EXPECT_EQ(world.GetCurrentParticleCount(), 12); }));
  // The messages the hook threw on are printed instead.
  EXPECT_NE(printed.find("cannot hold together"), std::string::npos) << printed;
  EXPECT_EQ(ParticlesPerBody(world)[2], 4);
  EXPECT_TRUE(WorldAccess::State(world).pending_bodies.empty());
  EXPECT_NO_THROW(Printed([&] { world.Step(1e-3f); }));
  EXPECT_EQ(world.GetFrame(), 1);
}

TEST(MessageHook, ThatAddsAndCountsBodiesDuringTheAddPass) {
  // The hook adds a body of its own from a message of the add pass, and asks for the count (which
  // runs the add pass again): each body keeps its particles.
  World world(TestRuntime(), true, TinyWorld().Particles(200));
  world.CreateCustomBody(kBrittle, At(0.2f, 0.5f), Points(4), 0);
  world.CreateCustomBody(kSoft, At(0.5f, 0.5f), Points(5), 0);
  int counted = -1;
  HookFor hook([&](MessageSeverity, const std::string& text) {
    if (text.find("cannot hold together") == std::string::npos || counted >= 0) return;
    world.CreateCustomBody(kSoft, At(0.7f, 0.5f), Points(6), 0);
    counted = world.GetCurrentParticleCount();
  });
  EXPECT_EQ(world.GetCurrentParticleCount(), 9);  // the hook runs once the count is read
  EXPECT_EQ(counted, 15);
  const std::vector<int> per_body = ParticlesPerBody(world);
  EXPECT_EQ(per_body[0], 4);
  EXPECT_EQ(per_body[1], 5);
  EXPECT_EQ(per_body[2], 6);
}

TEST(MessageHook, ThatStepsOrDestroysTheWorldOfTheMessage) {
  struct Case {
    const char* name;
    bool destroy;
  };
  for (const Case c : {Case{"steps it", false}, Case{"destroys it", true}}) {
    const PmWorldConfig record = ToPmWorldConfig(TinyWorld().Particles(200));
    PmWorld world = pm_create_world(TI_ARCH_VULKAN, TestRuntime(), &record);
    World& w = *world->world;
    w.CreateCustomBody(kBrittle, At(0.5f, 0.5f), Points(4), 0);  // warns in the first step
    bool acted = false;
    HookFor hook([&](MessageSeverity, const std::string&) {
      if (acted) return;
      acted = true;
      if (c.destroy) {
        pm_destroy_world(world);
        world = nullptr;
      } else {
        pm_step(world, 1e-3f);
      }
    });
    pm_step(world, 1e-3f);
    EXPECT_TRUE(acted) << c.name;
    if (c.destroy) {
      EXPECT_EQ(world, nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(w.GetFrame(), 2) << c.name;
    EXPECT_EQ(w.GetCurrentParticleCount(), 4) << c.name;
    pm_destroy_world(world);
  }
}

}  // namespace
}  // namespace plumo
