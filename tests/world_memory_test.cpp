// Worlds release everything they allocate: many worlds in one runtime keep memory flat.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "body_placement.hpp"
#include "plumo/kernel_module_cache.hpp"
#include "plumo/shapes.hpp"
#include "plumo/world.hpp"
#include "sanitizer_build.hpp"
#include "test_runtime.hpp"
#include "tiny_world.hpp"

namespace plumo {
namespace {

// Anonymous resident memory of this process in MiB: heap, and on a CPU device its device memory
// too. Mapped files are left out; the system may drop those pages under memory pressure.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0, pages_resident = 0, pages_shared = 0;
  statm >> pages_total >> pages_resident >> pages_shared;
  return static_cast<double>(pages_resident - pages_shared) * 4096.0 / (1024.0 * 1024.0);
}

// About 5 MiB of particle arrays per world.
WorldConfig MediumConfig() {
  return testing::TinyWorld()
      .Grid(64)
      .Particles(20000)
      .Bodies(500)
      .Triggers(500)
      .Elements(500)
      .OutlineLines(40000)
      .Walls()
      .Debug();
}

TEST(WorldMemory, TwoHundredWorldsLeaveResidentMemoryFlat) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "resident memory is not measured under ASan";
  KernelModuleCache cache(testing::TestRuntime());
  for (int i = 0; i < 10; ++i) World(testing::TestRuntime(), true, MediumConfig());
  testing::TestRuntime().wait();
  const double before = ResidentMiB();
  for (int i = 0; i < 200; ++i) {
    World world(testing::TestRuntime(), true, MediumConfig());
    ASSERT_TRUE(world.IsInitialized());
  }
  testing::TestRuntime().wait();
  const double growth = ResidentMiB() - before;
  std::printf("resident memory: %.1f MiB before, growth after 200 worlds %.1f MiB\n", before,
              growth);
  EXPECT_LT(growth, 16.0);  // one leaked world would already cost about 6 MiB
}

// Little device memory per world, so that what a world costs is mostly its modules.
WorldConfig TinyConfig() {
  return testing::TinyWorld()
      .Grid(32)
      .Particles(1000)
      .OutlineLines(64)
      .Substep(1e-3f)
      .Walls()
      .Debug();
}

// Drops a soft ball for ten frames and tells whether it fell: the world's kernels ran.
bool BallFalls(World& world) {
  world.SetWorldQueryEnabled(true);
  const Material jelly(MaterialType::Elastic, 1.0f, 1e-4f, 0.2f);  // 100 Pa
  world.CreateBody(jelly, testing::At({0.5f, 0.6f}), CircleShape(0.05f), 0);
  const auto MeanHeight = [&world] {
    double sum = 0.0;
    const std::vector<glm::vec2> positions = world.GetParticlePositionHostBuffer();
    for (const glm::vec2& p : positions) sum += p.y;
    return positions.empty() ? 0.0 : sum / positions.size();
  };
  world.Step(1.0f / 60.0f);
  const double start = MeanHeight();
  for (int i = 0; i < 10; ++i) world.Step(1.0f / 60.0f);
  return start > 0.5 && MeanHeight() < start - 0.05;  // free fall: about 0.15
}

TEST(WorldMemory, WorldsAliveTogetherShareTheirModules) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "resident memory is not measured under ASan";
  World first(testing::TestRuntime(), true, TinyConfig());
  testing::TestRuntime().wait();
  const double before = ResidentMiB();
  {
    World second(testing::TestRuntime(), true, TinyConfig());
    testing::TestRuntime().wait();
    const double growth = ResidentMiB() - before;
    std::printf("a second world alive with the first adds %.1f MiB\n", growth);
    EXPECT_LT(growth, 6.0);  // its own copy of the modules would add about 18 MiB
    EXPECT_TRUE(BallFalls(second));
  }
  // The first world's modules did not go with the second world.
  EXPECT_TRUE(BallFalls(first));
}

TEST(WorldMemory, WorldsOnAnotherRuntimeGetThatRuntimesModules) {
  World here(testing::TestRuntime(), true, TinyConfig());
  ti::Runtime other_runtime(TI_ARCH_VULKAN);
  {
    World there(other_runtime, true, TinyConfig());
    EXPECT_TRUE(BallFalls(there));
  }
  EXPECT_TRUE(BallFalls(here));
}

// The runtime keeps every kernel a world fetched; a world fetches only those it launches (a ball
// falling on a small grid: about 10 MiB on the software device, where fetching all would keep 58).
TEST(WorldMemory, AWorldWithoutACacheKeepsOnlyTheKernelsItRan) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "resident memory is not measured under ASan";
  ti::Runtime runtime(TI_ARCH_VULKAN);  // no cache, and no kernels of other tests
  const auto Cycle = [&runtime] {
    World world(runtime, true, TinyConfig());
    EXPECT_TRUE(BallFalls(world));
  };
  Cycle();
  runtime.wait();
  const double before = ResidentMiB();
  constexpr int kCycles = 4;
  for (int i = 0; i < kCycles; ++i) Cycle();
  runtime.wait();
  const double per_world = (ResidentMiB() - before) / kCycles;
  std::printf("a world without a cache keeps %.1f MiB\n", per_world);
  EXPECT_LT(per_world, 20.0);
}

TEST(WorldMemory, WorldOutlivesTheCacheItWasMadeWith) {
  auto cache = std::make_unique<KernelModuleCache>(testing::TestRuntime());
  World world(testing::TestRuntime(), true, TinyConfig());
  cache.reset();
  EXPECT_TRUE(BallFalls(world));
}

}  // namespace
}  // namespace plumo
