// Kernel modules, kernel objects and device arrays on the real runtime.
#include <gtest/gtest.h>

#include <vector>

#include <glm/glm.hpp>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>
#include <taichi/taichi_vulkan.h>

#include "kernels/module_images.hpp"
#include "plumo/device_array.hpp"
#include "plumo/kernel.hpp"
#include "test_runtime.hpp"
#include "world/kernel_table.hpp"

namespace plumo {
namespace {

using kernels::ModuleId;
using testing::ClearLastError;
using testing::ReadLastError;
using testing::TestRuntime;

KernelModule LoadEmbedded(ModuleId id) { return kernels::LoadEmbeddedModule(TestRuntime(), id); }

TEST(KernelModules, AllEightLoadFromMemoryAndHoldTheirKernels) {
  const std::vector<ModuleId> all = {ModuleId::ShapeSampling, ModuleId::PrefixSum,
                                     ModuleId::Particle,      ModuleId::Solver,
                                     ModuleId::Collider,      ModuleId::Trigger,
                                     ModuleId::Constraint,    ModuleId::Outline};
  for (ModuleId id : all) {
    for (kernels::DeviceKind device : {kernels::DeviceKind::Gpu, kernels::DeviceKind::Cpu}) {
      kernels::ModuleImage image = kernels::GetModuleImage(id, device);
      ASSERT_NE(image.data, nullptr) << kernels::ModuleName(id);
      EXPECT_TRUE(KernelModule(TestRuntime(), image.data, image.size).IsLoaded())
          << kernels::ModuleName(id);
    }
  }
  for (const KernelEntry& entry : WorldKernelTable()) {
    KernelModule module = LoadEmbedded(entry.module);
    EXPECT_TRUE(module.FindKernel(entry.name).IsValid()) << entry.name;
  }
  EXPECT_TRUE(LoadEmbedded(ModuleId::PrefixSum).FindKernel("blit_from_ndarray_to_ndarray").IsValid());
}

TEST(KernelModules, CpuDevicesGetTheNarrowVariant) {
  // This machine's device is whatever Vulkan offers; the choice must follow its type.
  const kernels::DeviceKind kind = kernels::DeviceKindOf(TestRuntime());
  TiVulkanRuntimeInteropInfo interop{};
  ti_export_vulkan_runtime(TestRuntime(), &interop);
  ASSERT_NE(interop.physical_device, nullptr);
  auto get_properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
      interop.get_instance_proc_addr(interop.instance, "vkGetPhysicalDeviceProperties"));
  VkPhysicalDeviceProperties properties{};
  get_properties(interop.physical_device, &properties);
  EXPECT_EQ(kind == kernels::DeviceKind::Cpu,
            properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU);
  EXPECT_EQ(kernels::DeviceKindOf(ti::Runtime()), kernels::DeviceKind::Gpu);
}

TEST(KernelModules, UnknownKernelNameGivesInvalidKernel) {
  KernelModule module = LoadEmbedded(ModuleId::Particle);
  EXPECT_FALSE(module.FindKernel("no_such_kernel").IsValid());
}

TEST(KernelModules, CorruptImageDoesNotLoad) {
  const unsigned char garbage[64] = {1, 2, 3, 4};
  KernelModule module(TestRuntime(), garbage, sizeof(garbage));
  EXPECT_FALSE(module.IsLoaded());
  EXPECT_FALSE(module.FindKernel("apply_offset").IsValid());
}

TEST(KernelModules, MovedModuleKeepsWorkingAndSourceIsEmpty) {
  KernelModule first = LoadEmbedded(ModuleId::Particle);
  KernelModule second = std::move(first);
  EXPECT_FALSE(first.IsLoaded());
  EXPECT_TRUE(second.FindKernel("apply_offset").IsValid());
}

class KernelLaunch : public ::testing::Test {
 protected:
  KernelModule particle_module = LoadEmbedded(ModuleId::Particle);
  Kernel apply_offset = particle_module.FindKernel("apply_offset");
  ti::NdArray<float> points = AllocateArray<float>(TestRuntime(), {3}, {2}, true);

  std::vector<float> RunAndRead() {
    TestRuntime().wait();
    std::vector<float> out(6);
    ReadArray(points, out);
    return out;
  }
};

TEST_F(KernelLaunch, PositionalArgumentsReachTheKernel) {
  WriteArray<float>({1, 2, 3, 4, 5, 6}, points);
  apply_offset.Clear().PushArray(points).PushF32(1.0f).PushF32(2.0f).Launch();
  EXPECT_EQ(RunAndRead(), (std::vector<float>{0, 0, 2, 2, 4, 4}));
}

TEST_F(KernelLaunch, FloatListPushesOneArgumentPerElement) {
  WriteArray<float>({1, 2, 3, 4, 5, 6}, points);
  apply_offset.Clear().PushArray(points).PushFloats({0.5f, -1.0f});
  EXPECT_EQ(apply_offset.ArgumentCount(), 3u);
  apply_offset.Launch();
  EXPECT_EQ(RunAndRead(), (std::vector<float>{0.5f, 3, 2.5f, 5, 4.5f, 7}));
}

TEST_F(KernelLaunch, ListLaunchedTwiceKeepsTheValuesCopiedAtPushTime) {
  WriteArray<float>({0, 0, 0, 0, 0, 0}, points);
  glm::vec2 offset(1.0f, -2.0f);
  apply_offset.Clear().PushArray(points).PushF32(offset.x).PushF32(offset.y);
  offset = glm::vec2(100.0f, 100.0f);  // the source changes after the fill
  apply_offset.Launch();
  apply_offset.Launch();
  EXPECT_EQ(RunAndRead(), (std::vector<float>{-2, 4, -2, 4, -2, 4}));
}

TEST_F(KernelLaunch, ClearEmptiesTheList) {
  apply_offset.Clear().PushArray(points).PushF32(1.0f).PushF32(2.0f);
  apply_offset.Clear().PushInts({1, 2, 3, 4});
  EXPECT_EQ(apply_offset.ArgumentCount(), 4u);
  EXPECT_EQ(apply_offset.Clear().ArgumentCount(), 0u);
}

class DeviceArrays : public ::testing::Test {
 protected:
  void SetUp() override { ClearLastError(); }
};

TEST_F(DeviceArrays, AllocationRecordsShapeElementShapeAndType) {
  ti::NdArray<float> matrices = AllocateArray<float>(TestRuntime(), {5}, {2, 2});
  EXPECT_TRUE(HoldsMemory(matrices));
  EXPECT_EQ(matrices.scalar_count(), 20u);
  EXPECT_EQ(matrices.ndarray().shape.dim_count, 1u);
  EXPECT_EQ(matrices.ndarray().elem_shape.dim_count, 2u);
  EXPECT_EQ(matrices.ndarray().elem_type, TI_DATA_TYPE_F32);
  ti::NdArray<int> grid = AllocateArray<int>(TestRuntime(), {4, 3});
  EXPECT_EQ(grid.scalar_count(), 12u);
  EXPECT_EQ(grid.ndarray().elem_type, TI_DATA_TYPE_I32);
}

TEST_F(DeviceArrays, HostReadAndWriteRoundTrip) {
  ti::NdArray<int> values = AllocateArray<int>(TestRuntime(), {4}, {}, true);
  WriteArray<int>({7, 8, 9, 10}, values);
  std::vector<int> head(2);
  ReadArray(values, head);
  EXPECT_EQ(head, (std::vector<int>{7, 8}));
  EXPECT_EQ(ReadLastError().code, TI_ERROR_SUCCESS);
}

TEST_F(DeviceArrays, ReadPastTheEndRecordsOutOfRangeAndCopiesNothing) {
  ti::NdArray<int> one = AllocateArray<int>(TestRuntime(), {1}, {}, true);
  WriteArray<int>({42}, one);
  std::vector<int> host(10, -1);
  ReadArray(one, host);
  const testing::LastError error = ReadLastError();
  EXPECT_EQ(error.code, TI_ERROR_ARGUMENT_OUT_OF_RANGE);
  EXPECT_EQ(error.message,
            "ndarray read ouf of range; please ensure you specified the correct number of elements "
            "(rather than size-in-bytes) to be read");
  EXPECT_EQ(host, std::vector<int>(10, -1));
}

TEST_F(DeviceArrays, WritePastTheEndRecordsOutOfRangeAndChangesNothing) {
  ti::NdArray<int> two = AllocateArray<int>(TestRuntime(), {2}, {}, true);
  WriteArray<int>({1, 2}, two);
  WriteArray<int>({5, 5, 5}, two);
  const testing::LastError error = ReadLastError();
  EXPECT_EQ(error.code, TI_ERROR_ARGUMENT_OUT_OF_RANGE);
  EXPECT_EQ(error.message,
            "ndarray write ouf of range; please ensure you specified the correct number of "
            "elements (rather than size-in-bytes) to be written");
  std::vector<int> host(2);
  ReadArray(two, host);
  EXPECT_EQ(host, (std::vector<int>{1, 2}));
}

TEST_F(DeviceArrays, DeviceCopyOfEqualSizesCopiesEverything) {
  ti::NdArray<float> source = AllocateArray<float>(TestRuntime(), {2}, {2}, true);
  ti::NdArray<float> destination = AllocateArray<float>(TestRuntime(), {2}, {2}, true);
  WriteArray<float>({1, 2, 3, 4}, source);
  CopyArray(source, destination);
  TestRuntime().wait();
  std::vector<float> host(4);
  ReadArray(destination, host);
  EXPECT_EQ(host, (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(DeviceArrays, CopyBetweenSizesRecordsInvalidArgumentAndLeavesDestination) {
  ti::NdArray<float> particle_x = AllocateArray<float>(TestRuntime(), {8}, {2}, true);
  ti::NdArray<float> smaller = AllocateArray<float>(TestRuntime(), {4}, {2}, true);
  WriteArray<float>(std::vector<float>(16, 3.0f), particle_x);
  WriteArray<float>(std::vector<float>(8, -1.0f), smaller);
  CopyArray(particle_x, smaller);
  const testing::LastError error = ReadLastError();
  EXPECT_EQ(error.code, TI_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(error.message, "copy source and destination slice must have the same size");
  TestRuntime().wait();
  std::vector<float> host(8);
  ReadArray(smaller, host);
  EXPECT_EQ(host, std::vector<float>(8, -1.0f));
}

TEST_F(DeviceArrays, CopyBetweenRuntimesRecordsInvalidArgument) {
  ti::Runtime other(TI_ARCH_VULKAN);
  ti::NdArray<float> source = AllocateArray<float>(TestRuntime(), {4}, {}, true);
  ti::NdArray<float> foreign = AllocateArray<float>(other, {4}, {}, true);
  CopyArray(source, foreign);
  const testing::LastError error = ReadLastError();
  EXPECT_EQ(error.code, TI_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(error.message, "cannot copy device memory between different runtime instances");
}

TEST_F(DeviceArrays, ZeroRowArrayHoldsMemoryButNoScalars) {
  ti::NdArray<float> empty = AllocateArray<float>(TestRuntime(), {0}, {2}, true);
  EXPECT_TRUE(HoldsMemory(empty));
  EXPECT_EQ(empty.scalar_count(), 0u);
  std::vector<float> host(1);
  ReadArray(empty, host);
  EXPECT_EQ(ReadLastError().code, TI_ERROR_ARGUMENT_OUT_OF_RANGE);
}

TEST_F(DeviceArrays, ReadCountWaitsAndReadsElementZero) {
  ti::NdArray<int> count = AllocateArray<int>(TestRuntime(), {1}, {}, true);
  ti::NdArray<int> source = AllocateArray<int>(TestRuntime(), {1}, {}, true);
  WriteArray<int>({0}, count);
  WriteArray<int>({1234}, source);
  CopyArray(source, count);  // queued; ReadCount must wait for it
  EXPECT_EQ(ReadCount(TestRuntime(), count), 1234);
}

}  // namespace
}  // namespace plumo
