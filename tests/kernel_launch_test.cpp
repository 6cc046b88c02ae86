// Kernel modules, kernel objects and device arrays on the real runtime.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>
#include <taichi/taichi_vulkan.h>

#include "device/module_images.hpp"
#include "device/device_array.hpp"
#include "device/kernel.hpp"
#include "kernels/argument_names.hpp"
#include "plumo/world.hpp"
#include "read_back.hpp"
#include "test_runtime.hpp"
#include "device/kernel_call.hpp"
#include "device/kernel_signature.hpp"
#include "world/kernel_table.hpp"
#include "world/world_access.hpp"

namespace plumo {
namespace {

using kernels::ModuleId;
using testing::ClearLastError;
using testing::ReadLastError;
using testing::TestRuntime;

// Loads a new module on each call. Where the result is used as a temporary, the module lives until
// the end of that statement, long enough to look up a kernel and ask whether it is valid.
KernelModule LoadEmbedded(ModuleId id) { return kernels::LoadEmbeddedModule(TestRuntime(), id); }

TEST(KernelModules, AllEightLoadFromMemoryAndHoldTheirKernels) {
  // Written out by hand, so a new ModuleId has to be added here before this test covers it.
  const std::vector<ModuleId> all = {
      ModuleId::ShapeSampling, ModuleId::PrefixSum, ModuleId::Particle,   ModuleId::Solver,
      ModuleId::Collider,      ModuleId::Trigger,   ModuleId::Constraint, ModuleId::Outline};
  for (ModuleId id : all) {
    // Both variants are loaded on the one test runtime, whatever its device is, so a damaged image
    // shows up even on a machine that would normally pick the other variant.
    for (kernels::DeviceKind device : {kernels::DeviceKind::Gpu, kernels::DeviceKind::Cpu}) {
      kernels::ModuleImage image = kernels::GetModuleImage(id, device);
      ASSERT_NE(image.data, nullptr) << kernels::ModuleName(id);
      EXPECT_TRUE(KernelModule(TestRuntime(), image.data, image.size).IsLoaded())
          << kernels::ModuleName(id);
    }
  }
  // Every name in the world's table must exist in the module the table gives for it; a renamed
  // kernel or a wrong module fails here with the kernel's name.
  for (const KernelEntry& entry : WorldKernelTable()) {
    KernelModule module = LoadEmbedded(entry.module);
    EXPECT_TRUE(module.FindKernel(entry.name).IsValid()) << entry.name;
  }
  // This kernel is looked up by name on its own, so the test does not depend on the world's table
  // listing it.
  EXPECT_TRUE(
      LoadEmbedded(ModuleId::PrefixSum).FindKernel("blit_from_ndarray_to_ndarray").IsValid());
}

TEST(KernelModules, CpuDevicesGetTheNarrowVariant) {
  // This machine's device is whatever Vulkan offers; the choice must follow its type.
  const kernels::DeviceKind kind = kernels::DeviceKindOf(TestRuntime());
  TiVulkanRuntimeInteropInfo interop{};
  ti_export_vulkan_runtime(TestRuntime(), &interop);
  ASSERT_NE(interop.physical_device, nullptr);
  // VK_NO_PROTOTYPES leaves the Vulkan functions undeclared, so the query has to be fetched
  // through the loader function that the runtime exports, using the runtime's own instance.
  auto get_properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
      interop.get_instance_proc_addr(interop.instance, "vkGetPhysicalDeviceProperties"));
  VkPhysicalDeviceProperties properties{};
  get_properties(interop.physical_device, &properties);
  // Compares two booleans, so it fails both when a CPU device is taken for a GPU and the other way
  // round. Any device type other than CPU counts as Gpu.
  EXPECT_EQ(kind == kernels::DeviceKind::Cpu, properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU);
  // A runtime that was never created has no device to ask, and the answer must then be Gpu.
  EXPECT_EQ(kernels::DeviceKindOf(ti::Runtime()), kernels::DeviceKind::Gpu);
}

TEST(KernelModules, UnknownKernelNameGivesInvalidKernel) {
  KernelModule module = LoadEmbedded(ModuleId::Particle);
  EXPECT_FALSE(module.FindKernel("no_such_kernel").IsValid());
}

TEST(KernelModules, CorruptImageDoesNotLoad) {
  // The twelve initial bytes after the first four do not matter singly: every element without an
  // initializer is zero, so the buffer is the same on each run.
  const unsigned char garbage[64] = {1, 2, 3, 4};
  KernelModule module(TestRuntime(), garbage, sizeof(garbage));
  EXPECT_FALSE(module.IsLoaded());
  // Looking up a kernel in a module that failed to load must be possible and give an invalid
  // kernel, so callers may check only the kernel.
  EXPECT_FALSE(module.FindKernel("apply_offset").IsValid());
}

TEST(KernelModules, MovedModuleKeepsWorkingAndSourceIsEmpty) {
  KernelModule first = LoadEmbedded(ModuleId::Particle);
  KernelModule second = std::move(first);
  // The source has to give up its module, otherwise both objects would hold the same one when they
  // are destroyed.
  EXPECT_FALSE(first.IsLoaded());
  EXPECT_TRUE(second.FindKernel("apply_offset").IsValid());
}

// The members are initialized in the order they are declared, so the module has to stay above the
// kernel that is looked up in it. GoogleTest builds a new fixture for each test, so no argument
// list or array content carries over.
class KernelLaunch : public ::testing::Test {
 protected:
  KernelModule particle_module = LoadEmbedded(ModuleId::Particle);
  Kernel apply_offset = particle_module.FindKernel("apply_offset");
  // Three rows of two floats, which makes six scalars. The final true is passed for the arrays
  // that these tests write or read from the host.
  ti::NdArray<float> points = AllocateArray<float>(TestRuntime(), {3}, {2}, true);

  // Launches nothing itself: it waits for what the test has already launched and then copies all
  // six floats. Without the wait the read could come before the kernel has finished.
  std::vector<float> RunAndRead() {
    TestRuntime().wait();
    std::vector<float> out(6);
    ReadArray(points, out);
    return out;
  }
};

// The kernel subtracts the offset from every row: with (1, 2), the row (3, 4) becomes (2, 2) and
// the row (5, 6) becomes (4, 4).
TEST_F(KernelLaunch, PositionalArgumentsReachTheKernel) {
  WriteArray<float>({1, 2, 3, 4, 5, 6}, points);
  apply_offset.Clear().PushArray(points).PushF32(1.0f).PushF32(2.0f).Launch();
  EXPECT_EQ(RunAndRead(), (std::vector<float>{0, 0, 2, 2, 4, 4}));
}

TEST_F(KernelLaunch, FloatListPushesOneArgumentPerElement) {
  WriteArray<float>({1, 2, 3, 4, 5, 6}, points);
  apply_offset.Clear().PushArray(points).PushFloats({0.5f, -1.0f});
  // One array and two floats make three arguments: the list of floats is spread over offset_0 and
  // offset_1 and does not count as one.
  EXPECT_EQ(apply_offset.ArgumentCount(), 3u);
  apply_offset.Launch();
  EXPECT_EQ(RunAndRead(), (std::vector<float>{0.5f, 3, 2.5f, 5, 4.5f, 7}));
}

// Each launch subtracts (1, -2), so two launches take a row from (0, 0) to (-2, 4). Had the list
// referred to `offset` instead of copying it, the result would be (-200, -200).
TEST_F(KernelLaunch, ListLaunchedTwiceKeepsTheValuesCopiedAtPushTime) {
  WriteArray<float>({0, 0, 0, 0, 0, 0}, points);
  glm::vec2 offset(1.0f, -2.0f);
  apply_offset.Clear().PushArray(points).PushF32(offset.x).PushF32(offset.y);
  offset = glm::vec2(100.0f, 100.0f);  // the source changes after the fill
  apply_offset.Launch();
  apply_offset.Launch();
  EXPECT_EQ(RunAndRead(), (std::vector<float>{-2, 4, -2, 4, -2, 4}));
}

// A flag that changes between launches of one list: only a filled i32 argument of that name.
TEST_F(KernelLaunch, ReplaceI32ChangesOneFilledIntegerArgumentByName) {
  Kernel tags = particle_module.FindKernel("modify_particles_tag");
  ti::NdArray<int> new_tags = AllocateArray<int>(TestRuntime(), {4}, {}, true);
  ti::NdArray<int> particle_tags = AllocateArray<int>(TestRuntime(), {4}, {}, true);
  WriteArray<int>({5, 6, 7, 8}, new_tags);
  WriteArray<int>({0, 0, 0, 0}, particle_tags);
  // Filled with a count of 1 and not launched yet. The later replacement by 3 must be what the
  // kernel sees: three tags are copied and the fourth stays 0.
  ASSERT_TRUE(KernelCall(tags)
                  .Set(arg::world_cur_n_particles, 1)
                  .Set(arg::new_particle_tag, new_tags)
                  .Set(arg::particle_tag, particle_tags)
                  .Fill());
  EXPECT_TRUE(tags.ReplaceI32(arg::world_cur_n_particles, 3));
  // The refused replacements must also leave the filled list as it was, because the launch below
  // uses it.
  EXPECT_FALSE(tags.ReplaceI32(arg::particle_tag, 3));  // an array
  EXPECT_FALSE(tags.ReplaceI32(ArgName("no_such_parameter"), 3));
  tags.Launch();
  TestRuntime().wait();
  std::vector<int> out(4);
  ReadArray(particle_tags, out);
  EXPECT_EQ(out, (std::vector<int>{5, 6, 7, 0}));
  // A float parameter, and a list shorter than the parameter's position.
  apply_offset.Clear().PushArray(points).PushF32(1.0f).PushF32(2.0f);
  // offset_0 exists and is filled, but it is an f32; an integer must not be written over it.
  EXPECT_FALSE(apply_offset.ReplaceI32(arg::offset_0, 1));
  // After Clear the parameter is still known by name but has no value in the list, so there is
  // nothing to replace.
  EXPECT_FALSE(tags.Clear().ReplaceI32(arg::world_cur_n_particles, 1));
}

// A view whose extent changes between launches: only a filled two-dimensional array argument.
TEST_F(KernelLaunch, ReplaceShapeNarrowsOneFilledGridArgumentByName) {
  KernelModule trigger_module = LoadEmbedded(ModuleId::Trigger);
  Kernel remove = trigger_module.FindKernel("remove_trigger");
  ti::NdArray<int> grid = AllocateArray<int>(TestRuntime(), {3, 4}, {}, true);
  // Every cell holds 7, the id being removed, so the result shows exactly which cells the kernel
  // visited.
  WriteArray<int>(std::vector<int>(12, 7), grid);
  ASSERT_TRUE(KernelCall(remove).Set(arg::removed_trigger_id, 7).Set(arg::grid_trigger, grid).Fill());
  // Only the view shrinks, the memory stays 3 by 4. The kernel sets the 8 cells of the first two
  // rows to -1, and the 4 cells of the last row keep their 7.
  EXPECT_TRUE(remove.ReplaceShape(arg::grid_trigger, 2, 4));  // the first two rows
  EXPECT_FALSE(remove.ReplaceShape(arg::removed_trigger_id, 2, 4));  // a scalar
  EXPECT_FALSE(remove.ReplaceShape(ArgName("no_such_parameter"), 2, 4));
  remove.Launch();
  TestRuntime().wait();
  std::vector<int> out(12);
  ReadArray(grid, out);
  EXPECT_EQ(out, (std::vector<int>{-1, -1, -1, -1, -1, -1, -1, -1, 7, 7, 7, 7}));
  // A one-dimensional array, and a list shorter than the parameter's position.
  apply_offset.Clear().PushArray(points).PushF32(1.0f).PushF32(2.0f);
  // `arr` is an array, but with one dimension, so a two-dimensional shape does not apply to it.
  EXPECT_FALSE(apply_offset.ReplaceShape(arg::arr, 1, 1));
  EXPECT_FALSE(remove.Clear().ReplaceShape(arg::grid_trigger, 1, 1));
}

// The count is 4 although the kernel has three parameters, so pushing goes by the calls made and
// not by the signature. Clear must empty such a list just like a valid one.
TEST_F(KernelLaunch, ClearEmptiesTheList) {
  apply_offset.Clear().PushArray(points).PushF32(1.0f).PushF32(2.0f);
  apply_offset.Clear().PushInts({1, 2, 3, 4});
  EXPECT_EQ(apply_offset.ArgumentCount(), 4u);
  EXPECT_EQ(apply_offset.Clear().ArgumentCount(), 0u);
}

// Every way a positional list can disagree with the kernel's parameters
// (apply_offset(arr: vec2 array, offset_0: f32, offset_1: f32)) is caught and never launched.
struct Mismatch {
  // `push` receives the cleared kernel and the fixture's points; cases that need another kind of
  // array ignore the points. `message` is what follows the kernel's name, so it brings its own
  // colon or space.
  const char* name;
  std::function<void(Kernel&, const ti::NdArray<float>& points)> push;
  const char* message;
};

// KernelLaunch already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in Test a second time.
class KernelSignatureCheck : public KernelLaunch, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(KernelSignatureCheck, MismatchIsReportedAndTheListIsNotLaunched) {
  WriteArray<float>({1, 2, 3, 4, 5, 6}, points);
  ::testing::internal::CaptureStdout();
  // Done inside the capture, so a warning printed while pushing would be noticed as well as one
  // printed by the launches.
  GetParam().push(apply_offset.Clear(), points);
  EXPECT_FALSE(apply_offset.ArgumentsMatch());
  apply_offset.Launch();
  apply_offset.Launch();  // reported once per fill
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Compared with the whole output and not searched for, so a second warning or any other text
  // fails the test.
  EXPECT_EQ(out, "\x1b[31mWarning: kernel apply_offset" + std::string(GetParam().message) +
                     "; the kernel is not launched.\x1b[0m\n");
  // The kernel would have changed these numbers, so finding them untouched shows that neither
  // launch ran.
  EXPECT_EQ(RunAndRead(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

// Each of the three helpers differs from the expected array in one property: here the elements are
// scalars, then the type is int, then there are two dimensions. The message can so be tied to that
// single difference.
ti::NdArray<float> ScalarArray() { return AllocateArray<float>(TestRuntime(), {3}, {}, true); }
ti::NdArray<int> IntVectorArray() { return AllocateArray<int>(TestRuntime(), {3}, {2}, true); }
ti::NdArray<float> GridArray() { return AllocateArray<float>(TestRuntime(), {3, 3}, {2}, true); }

// The last argument names each test after its case instead of a number, so case names may hold
// only letters, digits and underscores and must differ from one another. For surplus arguments the
// message says "got more" without a number, while missing ones are counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelSignatureCheck,
    ::testing::Values(
        Mismatch{"IntForFloat",
                 [](Kernel& k, const auto& a) { k.PushArray(a).PushI32(1).PushF32(2.0f); },
                 ": argument 1 (offset_0) takes an f32, got an i32"},
        Mismatch{"ScalarElements",
                 [](Kernel& k, const auto&) {
                   // The array is a temporary and is destroyed at the end of this statement,
                   // before the test calls Launch. That is acceptable only because such a list
                   // must never be launched.
                   k.PushArray(ScalarArray()).PushFloats({1, 2});
                 },
                 ": argument 0 (arr) takes an f32 array of 1 dimensions with elements [2], got an "
                 "f32 array of 1 dimensions with elements []"},
        Mismatch{"IntElements",
                 [](Kernel& k, const auto&) {
                   k.PushArray(IntVectorArray()).PushFloats({1, 2});
                 },
                 ": argument 0 (arr) takes an f32 array of 1 dimensions with elements [2], got an "
                 "i32 array of 1 dimensions with elements [2]"},
        Mismatch{"TwoDimensions",
                 [](Kernel& k, const auto&) {
                   k.PushArray(GridArray()).PushFloats({1, 2});
                 },
                 ": argument 0 (arr) takes an f32 array of 1 dimensions with elements [2], got an "
                 "f32 array of 2 dimensions with elements [2]"},
        Mismatch{"TooFew", [](Kernel& k, const auto& a) { k.PushArray(a).PushF32(1.0f); },
                 " takes 3 arguments, got 2"},
        Mismatch{"TooMany",
                 [](Kernel& k, const auto& a) {
                   k.PushArray(a).PushFloats({1, 2, 3});
                 },
                 " takes 3 arguments, got more"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelLaunch, MatchingListPassesTheCheck) {
  apply_offset.Clear().PushArray(points).PushFloats({1.0f, 2.0f});
  EXPECT_TRUE(apply_offset.ArgumentsMatch());
  // An empty text stands for no error, so code that prints it after a successful check shows
  // nothing.
  EXPECT_EQ(apply_offset.ArgumentError(), "");
}

// The numbers are those of the positional test above, so the same result shows that the values
// reached the same parameters.
TEST_F(KernelLaunch, CallByNameFillsTheParametersInTheirOrder) {
  WriteArray<float>({1, 2, 3, 4, 5, 6}, points);
  // Named in another order than the parameters; the vector goes to offset_0 and offset_1.
  EXPECT_TRUE(KernelCall(apply_offset)
                  .Set(arg::offset, glm::vec2(1.0f, 2.0f))
                  .Set(arg::arr, points)
                  .Launch());
  EXPECT_EQ(RunAndRead(), (std::vector<float>{0, 0, 2, 2, 4, 4}));
}

// A call by name that cannot match refuses the launch with a warning naming the parameter.
struct BadCall {
  // `set` fills the call but does not launch it. As with the positional cases, `message` is the
  // part after the kernel's name.
  const char* name;
  std::function<void(KernelCall&, const ti::NdArray<float>& points)> set;
  const char* message;
};

class KernelCallCheck : public KernelLaunch, public ::testing::WithParamInterface<BadCall> {};

TEST_P(KernelCallCheck, RefusesTheLaunch) {
  WriteArray<float>({1, 2, 3, 4, 5, 6}, points);
  ::testing::internal::CaptureStdout();
  KernelCall call(apply_offset);
  GetParam().set(call, points);
  // The call reports the refusal through its return value as well as by the warning, so a caller
  // can react to it.
  EXPECT_FALSE(call.Launch());
  apply_offset.Launch();  // the refused list stays refused, without a second warning
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\x1b[31mWarning: kernel apply_offset" + std::string(GetParam().message) +
                     "; the kernel is not launched.\x1b[0m\n");
  EXPECT_EQ(RunAndRead(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

// In the unknown name case all three real parameters have values, and the extra name alone refuses
// the call. In the wrong kind case the literal 1 is an int, so it is set as an i32 for an f32
// parameter; nothing is converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelCallCheck,
    ::testing::Values(
        BadCall{"Missing",
                [](KernelCall& c, const auto& a) { c.Set(arg::arr, a).Set(arg::offset_0, 1.0f); },
                ": argument 2 (offset_1) has no value (not set by the call)"},
        BadCall{
            "UnknownName",
            [](KernelCall& c, const auto& a) {
              c.Set(arg::arr, a).Set(arg::offset, glm::vec2(1.0f)).Set(ArgName("offset_2"), 1.0f);
            },
            " has no parameter named offset_2"},
        BadCall{"WrongKind",
                [](KernelCall& c, const auto& a) {
                  c.Set(arg::arr, a).Set(arg::offset_0, 1).Set(arg::offset_1, 1.0f);
                },
                ": argument 1 (offset_0) takes an f32, got an i32"},
        BadCall{"WrongArray",
                [](KernelCall& c, const auto&) {
                  c.Set(arg::arr, ScalarArray()).Set(arg::offset, glm::vec2(1.0f));
                },
                ": argument 0 (arr) takes an f32 array of 1 dimensions with elements [2], got an "
                "f32 array of 1 dimensions with elements []"}),
    [](const auto& info) { return std::string(info.param.name); });

// The world's arrays and step constants fill the parameters of their names, the call site's values
// win, and ParticleRows cuts the per-particle arrays (and only those) to the given rows.
TEST(KernelCallInWorld, WorldArraysStepConstantsAndParticleRows) {
  WorldConfig config;
  config.n_grid = {16, 16};
  config.max_n_particles = 64;
  config.max_n_bodies = 4;
  config.has_initial_wall_boundary = false;
  World world(TestRuntime(), true, config);
  WorldState& state = WorldAccess::State(world);
  // Written straight into the world's arrays without creating a body: three particles at (0.1,
  // 0.1), (0.2, 0.3) and (0.9, 0.9), all of body 0. The world's own particle count is therefore
  // not 3, and the call has to set it.
  testing::Write(TestRuntime(), state.particle_x, {0.1f, 0.1f, 0.2f, 0.3f, 0.9f, 0.9f});
  testing::Write(TestRuntime(), state.particle_bid, {0, 0, 0});
  // calc_aabb(world_max_n_bodies, world_cur_n_particles, particle_x, particle_bid,
  //           body_low_corner, body_high_corner): the count says 3, the views hold 2 rows.
  ASSERT_TRUE(KernelCall(state.kernels.calc_aabb, state)
                  .Set(arg::world_cur_n_particles, 3)
                  .ParticleRows(2)
                  .Launch());
  const std::vector<float> low = testing::ReadBack(TestRuntime(), state.body_low_corner);
  const std::vector<float> high = testing::ReadBack(TestRuntime(), state.body_high_corner);
  EXPECT_EQ(std::vector<float>(low.begin(), low.begin() + 2), (std::vector<float>{0.1f, 0.1f}));
  // Without the cut to two rows the third particle would raise this corner to (0.9, 0.9). The
  // lower corner is (0.1, 0.1) either way, so the upper one is the telling check.
  EXPECT_EQ(std::vector<float>(high.begin(), high.begin() + 2), (std::vector<float>{0.2f, 0.3f}));
  // world_max_n_bodies reached every body row: the empty rows were reset too.
  EXPECT_EQ(low[6], 1e30f);
  EXPECT_EQ(high[7], -1e30f);
}

// Every list the step fills from the world matches its kernel.
TEST(KernelCallInWorld, SubstepListsMatchTheirKernels) {
  WorldConfig config;
  config.n_grid = {16, 16};
  config.max_n_particles = 64;
  config.max_n_bodies = 4;
  World world(TestRuntime(), true, config);
  WorldState& state = WorldAccess::State(world);
  // Only fills the lists. The kernels are checked as they stand and none is launched by this test.
  WorldAccess::FillSubstepArguments(world);
  // Written by hand, so a kernel added to the step has to be added here too. The grid_turns
  // entries come in pairs, and both turns are checked because each has its own list.
  for (const Kernel* kernel :
       {&state.kernels.p2g, &state.kernels.g2p, &state.kernels.collision_handling,
        &state.kernels.advection, &state.kernels.clean_buffers, &state.grid_turns.substep[0],
        &state.grid_turns.substep[1], &state.grid_turns.particle_pass[0],
        &state.grid_turns.particle_pass[1]}) {
    EXPECT_TRUE(kernel->ArgumentsMatch()) << kernel->ArgumentError();
    EXPECT_EQ(kernel->ArgumentCount(), kernel->Signature()->parameter_count);
  }
}

class DeviceArrays : public ::testing::Test {
 protected:
  // The last error stays until it is cleared, so without this a test could read an error left by
  // an earlier one.
  void SetUp() override { ClearLastError(); }
};

TEST_F(DeviceArrays, AllocationRecordsShapeElementShapeAndType) {
  ti::NdArray<float> matrices = AllocateArray<float>(TestRuntime(), {5}, {2, 2});
  EXPECT_TRUE(HoldsMemory(matrices));
  // Rows times element size: 5 * 2 * 2 = 20. The shape and the element shape are kept apart, so
  // the array has one dimension although its elements have two.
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
  // The size of the host vector decides how much is read, and reading less than the array holds is
  // allowed.
  std::vector<int> head(2);
  ReadArray(values, head);
  EXPECT_EQ(head, (std::vector<int>{7, 8}));
  EXPECT_EQ(ReadLastError().code, TI_ERROR_SUCCESS);
}

TEST_F(DeviceArrays, ReadPastTheEndRecordsOutOfRangeAndCopiesNothing) {
  ti::NdArray<int> one = AllocateArray<int>(TestRuntime(), {1}, {}, true);
  WriteArray<int>({42}, one);
  // Filled with -1 so that any copied element would show. Even the one element that exists must
  // not be copied when the request is too long.
  std::vector<int> host(10, -1);
  ReadArray(one, host);
  const testing::LastError error = ReadLastError();
  EXPECT_EQ(error.code, TI_ERROR_ARGUMENT_OUT_OF_RANGE);
  // Compared letter for letter with the runtime's own text, its spelling "ouf" included;
  // correcting it here would make the test fail.
  EXPECT_EQ(error.message,
            "ndarray read ouf of range; please ensure you specified the correct number of elements "
            "(rather than size-in-bytes) to be read");
  EXPECT_EQ(host, std::vector<int>(10, -1));
}

TEST_F(DeviceArrays, WritePastTheEndRecordsOutOfRangeAndChangesNothing) {
  ti::NdArray<int> two = AllocateArray<int>(TestRuntime(), {2}, {}, true);
  WriteArray<int>({1, 2}, two);
  // Three values for two elements: the write is refused whole, so the first two are not
  // overwritten with 5 either.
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
  // The copy is only queued for the device; reading the destination before this wait could still
  // give the old content.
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
  // 16 floats into 8: the copy is refused and not cut to the smaller size, so the destination
  // keeps every -1.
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
  // Declared before the array that is allocated from it, so the array is destroyed first and its
  // runtime still exists at that moment.
  ti::Runtime other(TI_ARCH_VULKAN);
  ti::NdArray<float> source = AllocateArray<float>(TestRuntime(), {4}, {}, true);
  ti::NdArray<float> foreign = AllocateArray<float>(other, {4}, {}, true);
  CopyArray(source, foreign);
  const testing::LastError error = ReadLastError();
  EXPECT_EQ(error.code, TI_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(error.message, "cannot copy device memory between different runtime instances");
}

// An array with no rows is still a real allocation, so HoldsMemory does not tell whether there is
// anything to read. Asking for even one element is out of range.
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
  // The old value differs from the copied one, so a ReadCount that did not wait could return 0 and
  // fail the test.
  WriteArray<int>({0}, count);
  WriteArray<int>({1234}, source);
  CopyArray(source, count);  // queued; ReadCount must wait for it
  EXPECT_EQ(ReadCount(TestRuntime(), count), 1234);
}

}  // namespace
}  // namespace plumo
