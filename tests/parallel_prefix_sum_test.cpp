// The device prefix sum: level tables, exact scans on both module variants, and refused inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "device/module_images.hpp"
#include "device/device_array.hpp"
#include "kernels/parallel_prefix_sum.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"

namespace plumo {
namespace {

using kernels::DeviceKind;
using kernels::ModuleId;
using testing::ReadBack;
using testing::TestRuntime;
using testing::Write;

// One loaded copy of each variant of the prefix-sum image for the whole test program; every
// prefix-sum object shares it.
const KernelModule& PrefixSumModule(DeviceKind kind) {
  // Copies the image's bytes and size into a KernelModule built on the shared test runtime. The
  // object is allocated with new and never deleted, so no destructor runs for it at program exit.
  auto load = [](DeviceKind k) {
    const kernels::ModuleImage image = kernels::GetModuleImage(ModuleId::PrefixSum, k);
    return new KernelModule(TestRuntime(), image.data, image.size);
  };
  // Function-local statics are initialised once, on the first call. That call loads both variants,
  // whichever kind was asked for.
  static const KernelModule* gpu = load(DeviceKind::Gpu);
  static const KernelModule* cpu = load(DeviceKind::Cpu);
  return kind == DeviceKind::Gpu ? *gpu : *cpu;
}

// Inclusive scan with the device's two's-complement wrap-around.
std::vector<int> HostScan(const std::vector<int>& in, int n) {
  // Starting from a copy keeps the elements from n on as they were, which is what the device scan
  // is expected to do as well.
  std::vector<int> out = in;
  uint32_t sum = 0;
  // The sum is unsigned because signed overflow is undefined in C++, while unsigned addition wraps
  // modulo 2^32.
  for (int i = 0; i < n; ++i) out[i] = static_cast<int>(sum += static_cast<uint32_t>(in[i]));
  return out;
}

// ---- Level tables ----

struct LevelCase {
  int n;
  std::vector<int> sizes;
  std::vector<int> offsets;
  // Equals the last level's offset in the cases below, except for n = 1, where it is 1.
  int scratch;
};

TEST(ParallelPrefixSumLevels, TablesSpanWholeBlocksLevelByLevel) {
  // Each level has one entry per block of 64 in the level before, down to a single entry, and each
  // offset advances by the previous size rounded up to 64. For 65: sizes 65, 2, 1; 65 rounds up to
  // 128 and 2 to 64, giving offsets 0, 128, 192.
  const std::vector<LevelCase> cases = {
      {0, {0}, {0}, 0},
      {1, {1}, {0}, 1},
      {2, {2, 1}, {0, 64}, 64},
      {64, {64, 1}, {0, 64}, 64},
      {65, {65, 2, 1}, {0, 128, 192}, 192},
      {1000, {1000, 16, 1}, {0, 1024, 1088}, 1088},
      {4096, {4096, 64, 1}, {0, 4096, 4160}, 4160},
      {4097, {4097, 65, 2, 1}, {0, 4160, 4288, 4352}, 4352},
      {-5, {0}, {0}, 0},
  };
  for (const LevelCase& c : cases) {
    ParallelPrefixSum scan(c.n, TestRuntime(), PrefixSumModule(DeviceKind::Cpu).Share());
    // A negative length counts as zero and still gives a usable object.
    EXPECT_EQ(scan.Length(), std::max(c.n, 0)) << c.n;
    EXPECT_EQ(scan.LevelSizes(), c.sizes) << c.n;
    EXPECT_EQ(scan.LevelOffsets(), c.offsets) << c.n;
    EXPECT_EQ(scan.ScratchSize(), c.scratch) << c.n;
    EXPECT_TRUE(scan.IsUsable()) << c.n;
  }
}

TEST(ParallelPrefixSumLevels, LengthBeyondThirtyTwoBitIndexingIsUnusable) {
  // Rounded up to whole blocks of 64, 2^31 - 1 becomes 2^31, one more than a 32-bit int can hold.
  ParallelPrefixSum scan(std::numeric_limits<int>::max(), TestRuntime(),
                         PrefixSumModule(DeviceKind::Cpu).Share());
  EXPECT_FALSE(scan.IsUsable());
  EXPECT_TRUE(scan.LevelSizes().empty());
  EXPECT_EQ(scan.ScratchSize(), 0);
}

TEST(ParallelPrefixSumLevels, LibraryModuleForThisDeviceScans) {
  ParallelPrefixSum scan(100, TestRuntime());
  ASSERT_TRUE(scan.IsUsable());
  ti::NdArray<int> array = AllocateArray<int>(TestRuntime(), {100});
  Write(TestRuntime(), array, std::vector<int>(100, 3));
  scan.Run(array);
  const std::vector<int> result = ReadBack(TestRuntime(), array);
  EXPECT_EQ(result[0], 3);
  // Index 64 opens the second block, so its value needs the first block's total: 64 * 3 + 3 = 195.
  EXPECT_EQ(result[64], 195);
  EXPECT_EQ(result[99], 300);
}

TEST(ParallelPrefixSumLevels, ModuleWithoutTheKernelsIsUnusable) {
  ParallelPrefixSum no_module(100, TestRuntime(), KernelModule());
  EXPECT_FALSE(no_module.IsUsable());
  // A validly loaded image of another module, unlike the empty KernelModule above, must be refused
  // too.
  const kernels::ModuleImage other = kernels::GetModuleImage(ModuleId::Trigger, DeviceKind::Cpu);
  ParallelPrefixSum wrong_module(100, TestRuntime(),
                                 KernelModule(TestRuntime(), other.data, other.size));
  EXPECT_FALSE(wrong_module.IsUsable());
}

// ---- Scans ----

enum class Input { Ones, Random, Negative };

struct ScanCase {
  int n;
  Input input;
};

std::vector<int> MakeInput(const ScanCase& c, int size) {
  // The seed depends on n alone, so both module variants scan the same numbers.
  std::mt19937 rng(1234u + static_cast<unsigned>(c.n));
  std::uniform_int_distribution<int> values(c.input == Input::Negative ? -1000 : 0, 1000);
  std::vector<int> host(size);
  for (int i = 0; i < size; ++i) {
    if (i >= c.n) {
      // The value differs at each index, so a shifted copy would show as well as an overwrite.
      host[i] = 7000000 + i;  // past n: must survive untouched
    } else if (c.input == Input::Ones) {
      host[i] = 1;
    } else {
      // Negative inputs lie in -1001 to -1: the extra -1 keeps a drawn 0 from staying 0.
      host[i] = c.input == Input::Negative ? -std::abs(values(rng)) - 1 : values(rng);
    }
  }
  return host;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<DeviceKind, ScanCase>>& info) {
  const ScanCase& c = std::get<1>(info.param);
  // Indexed by the enum's value, so the order must match Input. The kind is part of the name
  // because some lengths occur twice, and test names must be unique.
  const char* input[] = {"Ones", "Random", "Negative"};
  return std::string(std::get<0>(info.param) == DeviceKind::Gpu ? "GpuImage" : "CpuImage") + "_" +
         std::to_string(c.n) + "_" + input[static_cast<int>(c.input)];
}

class ParallelPrefixSumRun : public ::testing::TestWithParam<std::tuple<DeviceKind, ScanCase>> {};

// The array is longer than n by more than a block, so that any write past n would show. A second
// run scans the first run's result with the scratch array's slack still holding old totals.
TEST_P(ParallelPrefixSumRun, ScansTheFirstNElementsExactlyAndLeavesTheRest) {
  const auto [kind, c] = GetParam();
  const int size = c.n + 70;
  ParallelPrefixSum scan(c.n, TestRuntime(), PrefixSumModule(kind).Share());
  ASSERT_TRUE(scan.IsUsable());
  ti::NdArray<int> array = AllocateArray<int>(TestRuntime(), {static_cast<uint32_t>(size)});
  const std::vector<int> input = MakeInput(c, size);
  Write(TestRuntime(), array, input);

  scan.Run(array);
  const std::vector<int> once = HostScan(input, c.n);
  ASSERT_EQ(ReadBack(TestRuntime(), array), once);
  if (c.input == Input::Ones && c.n > 0) {
    EXPECT_EQ(once[c.n - 1], c.n);  // 1, 2, ..., n
  }

  // With 262145 random values the second scan's totals run far past 2^31, so this also checks the
  // wrap-around.
  scan.Run(array);
  EXPECT_EQ(ReadBack(TestRuntime(), array), HostScan(once, c.n));
}

// Lengths sit on and around powers of the block size: 64, 64^2 = 4096 and 64^3 + 1 = 262145. The
// last needs five levels: 262145, 4097, 65, 2, 1.
const ScanCase kScanCases[] = {
    {0, Input::Ones},        {1, Input::Random},      {2, Input::Ones},      {63, Input::Ones},
    {64, Input::Ones},       {64, Input::Negative},   {65, Input::Ones},     {65, Input::Random},
    {1000, Input::Random},   {1000, Input::Negative}, {4096, Input::Random}, {4097, Input::Ones},
    {4097, Input::Negative}, {262145, Input::Random},
};

INSTANTIATE_TEST_SUITE_P(BothImages, ParallelPrefixSumRun,
                         ::testing::Combine(::testing::Values(DeviceKind::Gpu, DeviceKind::Cpu),
                                            ::testing::ValuesIn(kScanCases)),
                         CaseName);

// ---- Refused arrays ----

TEST(ParallelPrefixSumRefusals, ArrayOfOtherShapeOrTooShortIsLeftAlone) {
  // The arrays below each break one condition: 99 is one element short, the grid holds 100 scalars
  // but in two dimensions, and the pairs have vector elements.
  ParallelPrefixSum scan(100, TestRuntime(), PrefixSumModule(DeviceKind::Cpu).Share());
  ti::NdArray<int> short_array = AllocateArray<int>(TestRuntime(), {99});
  ti::NdArray<int> grid = AllocateArray<int>(TestRuntime(), {10, 10});
  ti::NdArray<int> pairs = AllocateArray<int>(TestRuntime(), {100}, {2});
  ti::NdArray<int> none;
  for (ti::NdArray<int>* array : {&short_array, &grid, &pairs}) {
    // A scan would turn the second 1 into a 2, so unchanged ones show that nothing ran.
    const std::vector<int> ones(array->scalar_count(), 1);
    Write(TestRuntime(), *array, ones);
    scan.Run(*array);
    EXPECT_EQ(ReadBack(TestRuntime(), *array), ones);
  }
  scan.Run(none);  // no memory at all: nothing to do, and no crash
  TestRuntime().wait();
}

TEST(ParallelPrefixSumRefusals, UnusableObjectDoesNothing) {
  // The array below fits the length exactly, leaving the empty module as the reason for Run to do
  // nothing.
  ParallelPrefixSum scan(10, TestRuntime(), KernelModule());
  ti::NdArray<int> array = AllocateArray<int>(TestRuntime(), {10});
  const std::vector<int> ones(10, 1);
  Write(TestRuntime(), array, ones);
  scan.Run(array);
  EXPECT_EQ(ReadBack(TestRuntime(), array), ones);
}

}  // namespace
}  // namespace plumo
