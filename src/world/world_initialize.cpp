// Creation of a world's device resources: modules, kernels, arrays, and their first clearing.
#include <memory>
#include <string>
#include <vector>

#include "device/module_images.hpp"
#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "plumo/collider.hpp"
#include "world/world_impl.hpp"
#include "kernels/parallel_prefix_sum.hpp"
#include "world/deterministic_step.hpp"
#include "world/device_array_table.hpp"
#include "device/kernel_call.hpp"
#include "world/kernel_table.hpp"
#include "world/object_detach.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

// Helper objects with their own module are made by the first initialisation and kept by later
// ones; one that cannot be made whole is dropped with its warning.
template <typename T, typename Make>
bool MakeHelperOnce(std::unique_ptr<T>& helper, Make make, const char* warning) {
  if (helper) return true;
  helper = make();
  if (helper->IsUsable()) return true;
  helper.reset();
  PrintWarning(warning, MessageSeverity::Error);
  return false;
}

}  // namespace

// `initialize` leaves the force accumulator alone, yet the first substep of every new particle
// adds whatever its slot holds: fresh device memory may hold anything, even non-finite values.
void WorldImpl::ClearParticleForces() {
  ti::NdArray<float> zeros = AllocateStagingLike(runtime, particle_force);
  WriteArray(std::vector<float>(zeros.scalar_count(), 0.0f), zeros);
  CopyArray(zeros, particle_force);
  runtime.wait();  // the zeros go out of scope here
}

// The removal mask is uploaded only as far as it reaches, while the flags pass reads every slot:
// the rest must hold zeros, not whatever the fresh host memory held.
void WorldImpl::ClearRemovalStaging() {
  WriteArray(std::vector<int32_t>(particle_flags_host.scalar_count(), 0), particle_flags_host);
}

void WorldImpl::Initialize() {
  MessageHold hold;  // a hook sees no half-made world
  if (runtime.runtime() == TI_NULL_HANDLE) return;  // moved-from world
  // The body builder is made by the first initialisation that gets through, right before its
  // clearing pass: with it the world holds live state that a new initialisation must keep.
  const bool reinitialize = body_builder != nullptr;
  if (!reinitialize) {
    if (!LoadModulesAndKernels()) {
      initialization_failed = true;
      return;
    }
    ReAllocateGridBuffers();
    AllocateArrays(false);
  } else if (!HoldsMemory(grid_m)) {
    ReAllocateGridBuffers();
  }
  if (!AllArraysHoldMemory()) {
    PrintWarning(
        "failed to allocate the device arrays of the world (requested capacities "
        "may exceed the device's memory); the world will not step.",
        MessageSeverity::Error);
    initialization_failed = true;
    return;
  }
  const bool helpers_ready =
      MakeHelperOnce(
          prefix_sum,
          [this] { return std::make_unique<ParallelPrefixSum>(config.max_n_bodies, runtime); },
          "failed to load the prefix-sum kernel module or to allocate its scratch "
          "array; the world will not step.") &&
      MakeHelperOnce(
          body_builder, [this] { return std::make_unique<BodyBuilder>(runtime); },
          "failed to load the shape-sampling kernel module or to upload the "
          "sample table; the world will not step.");
  if (!helpers_ready) {
    initialization_failed = true;
    return;
  }
  initialization_failed = false;
  if (reinitialize) {
    // Particles, bodies and counters survive a new boundary; only the rebuilt grid is cleared,
    // and the colliders are drawn onto it again by the next update.
    ClearGridState();
    ForgetGridPlacements();
  } else {
    Init();
    ClearParticleForces();
    ClearOrderFreeSums(*this);
    ClearRemovalStaging();
  }
  // Collider attributes are written only where a collider is drawn: the other cells hold zeros,
  // not what the memory held before (snapshots save these cells).
  for (const auto* cells : {&grid_collider_vel, &grid_collider_cps}) ZeroArray(runtime, *cells);
  for (const auto* cells : {&grid_collider_mobility, &grid_collider_bc}) ZeroArray(runtime, *cells);
  // The contact pass reads the distance field every substep: it must exist, all free, even
  // before any collider is drawn.
  RecomputeColliderFields();
  if (config.has_initial_wall_boundary) CreateWallColliders();
  initialized = true;
}

void WorldImpl::ForgetGridPlacements() {
  // The walls of the old domain give way to the new domain's walls.
  for (int32_t id : wall_collider_ids) {
    auto found = colliders.find(id);
    if (found == colliders.end()) continue;
    Detach(*found->second);
    colliders.erase(found);
  }
  wall_collider_ids.clear();
  for (auto& entry : colliders) entry.second->is_added = false;
  for (auto& entry : triggers) entry.second->is_added = false;
}

const KernelModule& WorldImpl::LoadedModule(kernels::ModuleId id) const {
  static const KernelModule none;
  for (const WorldModule& module : WorldModules()) {
    if (module.id == id) return this->*module.slot;
  }
  return none;
}

bool WorldImpl::LoadModulesAndKernels() {
  for (const WorldModule& module : WorldModules()) {
    KernelModule& slot = this->*module.slot;
    slot = kernels::LoadEmbeddedModule(runtime, module.id);
    if (!slot.IsLoaded()) {
      PrintWarning(std::string("failed to load the ") + kernels::ModuleName(module.id) +
                       " kernel module; the world will not step.",
                   MessageSeverity::Error);
      return false;
    }
  }
  for (const KernelEntry& entry : WorldKernelTable()) {
    Kernel& kernel = kernels.*entry.member;
    kernel = LoadedModule(entry.module).FindKernel(entry.name);
    if (!kernel.IsValid()) {
      PrintWarning(std::string("kernel ") + entry.name + " is missing from the " +
                       kernels::ModuleName(entry.module) +
                       " kernel module; the world will not step.",
                   MessageSeverity::Error);
      return false;
    }
  }
  // Each turn of the two-grid substeps keeps a list of its own.
  for (Kernel& turn : grid_turns.substep) turn = kernels.substep_on_two_grids;
  for (Kernel& pass : grid_turns.particle_pass) pass = kernels.g2p_advection_collision;
  for (Kernel& gather : grid_turns.gather) gather = kernels.g2p;
  grid_turns.kernel_variant = -1;
  return true;
}

void WorldImpl::AllocateArrays(bool grid_group) {
  for (const DeviceArrayEntry& spec : DeviceArrayTable()) {
    const bool in_grid_group = spec.rows == ArrayRows::Grid || spec.rows == ArrayRows::FineGrid ||
                               spec.rows == ArrayRows::FineLines;
    if (in_grid_group != grid_group || !IsArrayEnabled(spec, config)) continue;
    const std::vector<uint32_t> shape = ArrayShape(spec, config);
    if (spec.f32) {
      spec.f32(*this) = AllocateArray<float>(runtime, shape, spec.elem_shape, spec.host);
    } else {
      spec.i32(*this) = AllocateArray<int>(runtime, shape, spec.elem_shape, spec.host);
    }
    // After one failure the device is out of memory: asking for the rest would only fail again.
    if (ArrayDescriptor(spec, *this).memory == TI_NULL_HANDLE) return;
  }
  if (grid_group) {
    integer_grids_cleared = false;
    grid_turns.next_clean = false;
    grid_turns.trigger_state_clean = false;
    grid_turns.written.reset();
  }
}

void WorldImpl::ReAllocateGridBuffers() {
  WaitForDevice();  // the old grid arrays may still be in use by queued launches
  AllocateArrays(true);
}

bool WorldImpl::AllArraysHoldMemory() const {
  for (const DeviceArrayEntry& spec : DeviceArrayTable()) {
    if (IsArrayEnabled(spec, config) && ArrayDescriptor(spec, *this).memory == TI_NULL_HANDLE) {
      return false;
    }
  }
  return true;
}

void WorldImpl::Init() { KernelCall(kernels.initialize, *this).Launch(); }

// The same pass over the grid arrays only: the particle and trigger rows keep their state.
void WorldImpl::ClearGridState() {
  KernelCall(kernels.initialize, *this).ParticleRows(0).WithoutRows(arg::trigger_list).Launch();
}

}  // namespace plumo
