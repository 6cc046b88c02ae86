// Worlds release everything they allocate: many worlds in one runtime keep memory flat.
#include <gtest/gtest.h>

#include <fstream>

#include "plumo/kernel_module_cache.hpp"
#include "plumo/world.hpp"
#include "sanitizer_build.hpp"
#include "test_runtime.hpp"

namespace plumo {
namespace {

// Resident memory of this process in MiB. On a CPU device it includes device memory too.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return static_cast<double>(pages_resident) * 4096.0 / (1024.0 * 1024.0);
}

WorldConfig MediumConfig() {
  WorldConfig c;
  c.n_grid = glm::ivec2(64, 64);
  c.max_n_particles = 20000;  // about 5 MiB of particle arrays per world
  c.max_n_bodies = 500;
  c.max_n_triggers = 500;
  c.max_n_elements = 500;
  c.has_initial_wall_boundary = true;
  return c;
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

}  // namespace
}  // namespace plumo
