// One frame of the simulation: deferred requests, then the solver substeps, then the host mirrors.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "bodies/body_row_tally.hpp"
#include "kernels/argument_names.hpp"
#include "world/deterministic_step.hpp"
#include "device/device_array.hpp"
#include "world/grid_box.hpp"
#include "world/world_impl.hpp"
#include "device/input_checks.hpp"
#include "device/kernel_call.hpp"
#include "world/substep_plan.hpp"
#include "world/two_grid_kernel.hpp"
#include "device/warning.hpp"

namespace plumo {

void WorldImpl::Step(float dt) {
  MessageHold hold;  // a hook sees the world between frames
  // A moved-from world does nothing; a world whose resources could not be created has said so
  // once and does not try again every frame.
  if (runtime.runtime() == TI_NULL_HANDLE || initialization_failed) return;
  if (!AcceptFinite(dt, "Step's time step", "the frame is skipped")) return;
  if (!(dt > 0.0f)) return;  // a paused frame runs nothing and changes nothing
  if (!substeps.settings.adaptive &&
      !FixedSubstepCount(dt, config.substep_dt, kMaxSubstepsPerFrame)) {
    PrintWarning("this time step needs more than 1048576 substeps; the frame is skipped.");
    return;
  }
  profiler.BeginStep(ProfilePhase::kUpdate, DispatchesSoFar());
  if (!initialized) Initialize();
  if (!CanDoDeviceWork()) return;
  if (offset_pending) {
    UpdateWorldOffset(pending_offset);
    offset_pending = false;
  }
  ProfileEnter(ProfilePhase::kReadBack);
  if (config.enable_world_query) ReadBackTriggersInfo(trigger_flags_previous);
  ProfileEnter(ProfilePhase::kUpdate);
  RemoveBodyInternal();
  RemoveColliderInternal();
  RemoveTriggerInternal();
  Update(dt);
  ProfileEnter(ProfilePhase::kLifetime);
  UpdateBodyBounds();
  ApplyRemovalMask();
  // Compaction runs only in frames in which particles died.
  if (RunLifetimePass() != world_cur_n_particles) CompactParticles();
  FreeCompactedBodyRows();
  ReportFixedPointOverflow(*this);  // the lifetime pass has waited for the device
  ApplyPhaseChanges();
  ProfileEnter(ProfilePhase::kSubsteps);

  // Everything the kernels derive from the substep time follows the one this frame takes.
  const SubstepPlan plan = PlanSubsteps(dt);
  substeps.taken = plan.substep_dt;
  FillSubstepArguments(plan.count);
  const bool mesh_forces = FillLagrangianForceArguments();
  FillForceFieldArguments(plan.count);
  ApplyBodyRequests();
  if (plan.count > 0) LaunchFixedPointScales(*this);
  RunSubsteps(plan.count, mesh_forces);
  substeps.taken.reset();
  substeps.last_frame = {plan.count, plan.substep_dt, plan.count * plan.substep_dt};
  force_field.pending = false;  // a field acts during exactly one frame, with or without substeps
  ProfileEnter(ProfilePhase::kReadBack);

  if (config.enable_world_query) {
    PostStep();
    UpdateTriggerContacts();
    particle_tree_stale = true;  // rebuilt by the first query that needs it
  }
  ProfileEndStep(plan.count);
  ++frame;
}

void WorldImpl::Update(float dt) {
  MessageHold hold;  // a hook sees no object half updated
  UpdateEmitters();
  InitializeBodies();
  UpdateTriggers(dt);
  UpdateColliders(dt);
}

void WorldImpl::FillSubstepArguments(int substeps) {
  // The per-particle passes see only the live rows, so their loops end at the live count. Arrays
  // with nothing to contribute are passed without rows, which skips their loads and stores: the
  // trigger grid and rows (the host finds the triggers' particles after the step, so no substep
  // marks them), the integer grids once they hold zeros (nothing else writes them), and the
  // mesh-force gradients while there is no triangle.
  for (Kernel* kernel :
       {&ScatterKernel(*this), &kernels.g2p, &kernels.collision_handling, &kernels.advection,
        &kernels.g2p_advection_collision, &kernels.clean_buffers}) {
    KernelCall call(*kernel, *this);
    call.ParticleRows(world_cur_n_particles);
    if (!reference_substep) LeaveOutIdleArrays(call);
    call.WithoutRows(arg::grid_trigger).WithoutRows(arg::trigger_list);
    call.Fill();
  }
  constraints.FillPasses(Context());  // first: whether its passes run depends on their lists
  if (GridsTakeTurns()) FillGridTurnArguments(substeps);
}

bool WorldImpl::GridsTakeTurns() const {
  // A force field works on the substep's grid between the passes a turn runs in one launch.
  return !reference_substep && !force_field.pending;
}

// Both count pending changes, which reach the device before the substeps.
std::optional<MaterialType> WorldImpl::SharedMaterialType() const {
  return body_rows ? body_rows->SharedMaterialType() : std::nullopt;
}

std::optional<BodyDeviceRow> WorldImpl::SharedBodyRow() const {
  return body_rows ? body_rows->SharedRow() : std::nullopt;
}

GridBox WorldImpl::GridPassBox(int substep) const {
  // Each grid pass clears the other grid, which the substep before wrote: no farther than this
  // substep's particles can reach, from the frame's second substep on. The first one clears what
  // the frame before left; a grid not known to be clear there, or a trigger state to clear, needs
  // every node visited.
  const std::optional<GridBox> reach = ReachableNodes(particle_box_host, config, substep);
  if (!reach) return WholeGrid(config);
  if (substep > 1) return *reach;
  if (!grid_turns.next_clean || !grid_turns.trigger_state_clean || !grid_turns.written) {
    return WholeGrid(config);
  }
  return Hull(*grid_turns.written, *reach);
}

void WorldImpl::SetGridPassBox(Kernel& substep, const GridBox& box) const {
  // A view of the grid's first rows: only its shape is read.
  substep.ReplaceShape(arg::grid_box, static_cast<uint32_t>(std::max(box.hi.x - box.lo.x, 0)),
                       static_cast<uint32_t>(std::max(box.hi.y - box.lo.y, 0)));
  substep.ReplaceI32(arg::grid_box_lo_0, box.lo.x);
  substep.ReplaceI32(arg::grid_box_lo_1, box.lo.y);
}

void WorldImpl::FillGridTurnArguments(int substeps) {
  // The variants leave the other material types' code out: on devices that run both sides of a
  // branch that is most of a particle's stress update.
  const std::optional<MaterialType> shared = SharedMaterialType();
  const int variant = shared ? static_cast<int>(*shared) : -1;
  const bool wide = world_cur_n_particles >= wide_substep_particles;
  if (variant != grid_turns.kernel_variant || wide != grid_turns.wide ||
      deterministic != grid_turns.deterministic) {
    for (Kernel& turn : grid_turns.substep) {
      turn = TwoGridKernel(kernels, shared, wide, deterministic);
    }
    grid_turns.kernel_variant = variant;
    grid_turns.wide = wide;
    grid_turns.deterministic = deterministic;
  }
  const std::optional<BodyDeviceRow> shared_row = SharedBodyRow();
  const BodyDeviceRow row = shared_row.value_or(BodyDeviceRow{});
  grid_turns.reach = ReachableNodes(particle_box_host, config, substeps);
  // Every node of the frame; each launch narrows it to its substep's (`RunSubstepsOnTwoGrids`).
  const GridBox visit = Hull(GridPassBox(1), GridPassBox(std::max(substeps, 1)));
  for (int turn = 0; turn < 2; ++turn) {
    KernelCall call(grid_turns.substep[turn], *this);
    call.ParticleRows(world_cur_n_particles);
    if (turn == 1) {
      call.Set(arg::grid_v, grid_v_next).Set(arg::grid_m, grid_m_next);
      call.Set(arg::grid_v_next, grid_v).Set(arg::grid_m_next, grid_m);
    }
    call.Set(arg::move_first, 0);  // set per launch by RunSubstepsOnTwoGrids
    // Bodies that all have the same row hand it over as arguments.
    call.Set(arg::shared_body, shared_row ? 1 : 0)
        .Set(arg::shared_body_material, row.material)
        .Set(arg::shared_body_p_mass, row.p_mass)
        .Set(arg::shared_body_p_vol, row.p_vol)
        .Set(arg::shared_body_E, row.E)
        .Set(arg::shared_body_nu, row.nu)
        .Set(arg::shared_body_is_mesh, row.is_mesh);
    call.Set(arg::grid_box, grid_m).Set(arg::grid_box_lo, visit.lo);
    LeaveOutIdleArrays(call);
    // Its clear is only needed after substeps that marked it.
    if (grid_turns.trigger_state_clean) call.WithoutRows(arg::grid_trigger_state);
    call.Fill();
    SetGridPassBox(grid_turns.substep[turn], visit);
    // The particle pass that finishes a substep of this turn on its own.
    KernelCall pass(grid_turns.particle_pass[turn], *this);
    pass.ParticleRows(world_cur_n_particles).Set(arg::grid_v, turn == 0 ? grid_v : grid_v_next);
    LeaveOutIdleArrays(pass);
    pass.Fill();
    if (constraints.PassesRun(config, kernels)) {
      KernelCall gather(grid_turns.gather[turn], *this);
      gather.ParticleRows(world_cur_n_particles)
          .Set(arg::grid_v, turn == 0 ? grid_v : grid_v_next)
          .Set(arg::grid_m, turn == 0 ? grid_m : grid_m_next);
      LeaveOutIdleArrays(gather);
      gather.WithoutRows(arg::grid_trigger).WithoutRows(arg::trigger_list);
      gather.Fill();
    }
  }
}

void WorldImpl::LeaveOutIdleArrays(KernelCall& call) const {
  // The order-free scatter sums into the integer grids.
  if (integer_grids_cleared && !deterministic) {
    call.WithoutRows(arg::grid_v_int).WithoutRows(arg::grid_m_int);
  }
  // Without triangles the mesh pass of this frame leaves every gradient row at zero (it clears
  // them before the substeps if the last one did not).
  if (world_cur_n_elements <= 0) call.WithoutRows(arg::particle_x_grad);
}

void WorldImpl::RunSubsteps(int substeps, bool mesh_forces) {
  if (GridsTakeTurns()) {
    RunSubstepsOnTwoGrids(substeps, mesh_forces);
  } else {
    RunSubstepsOnOneGrid(substeps, mesh_forces);
  }
  // Both ran a clearing launch before the first scatter while the integer grids were new (a new
  // grid also has no clear second grid).
  if (substeps > 0) integer_grids_cleared = true;
}

void WorldImpl::RunSubstepsOnOneGrid(int substeps, bool mesh_forces) {
  if (substeps > 0) grid_turns.written.reset();  // its particles are not bounded
  Kernel& mesh_pass = MeshForceKernel(*this);
  Kernel& scatter = ScatterKernel(*this);
  for (int i = 0; i < substeps; ++i) {
    kernels.clean_buffers.Launch();
    if (force_field.pending) kernels.apply_force_field.Launch();
    if (mesh_forces) mesh_pass.Launch();
    scatter.Launch();
    RunParticlePasses();
  }
}

void WorldImpl::RunSubstepsOnTwoGrids(int substeps, bool mesh_forces) {
  if (substeps <= 0) return;
  // The first substep scatters into the second grid when that is known to be clear, otherwise
  // into the first one after clearing it.
  int turn = grid_turns.next_clean ? 1 : 0;
  if (turn == 0) kernels.clean_buffers.Launch();
  // Each launch finishes the substep before in the same particle pass as it starts its own, so
  // the last substep's particle pass runs alone; so does every substep's when the mesh pass must
  // run between a substep's particle pass and the next scatter. The constraint passes read other
  // particles' positions between the gather and the advection: the gather then runs on its own.
  const bool constrained = constraints.PassesRun(config, kernels);
  Kernel& mesh_pass = MeshForceKernel(*this);
  for (int i = 0; i < substeps; ++i) {
    if (mesh_forces) mesh_pass.Launch();
    Kernel& substep = grid_turns.substep[turn];
    substep.ReplaceI32(arg::move_first, i > 0 && !mesh_forces ? (constrained ? 2 : 1) : 0);
    SetGridPassBox(substep, GridPassBox(i + 1));
    substep.Launch();
    const bool finish_alone = mesh_forces || i == substeps - 1;
    if (constrained) {
      grid_turns.gather[turn].Launch();
      constraints.RunIterations(Context());
      if (finish_alone) {
        kernels.advection.Launch();
        kernels.collision_handling.Launch();
      }
    } else if (finish_alone) {
      grid_turns.particle_pass[turn].Launch();
    }
    turn ^= 1;
  }
  // `turn` is now the grid the last substep cleared; the other one holds the last substep.
  if (turn == 0) {
    std::swap(grid_v, grid_v_next);
    std::swap(grid_m, grid_m_next);
  }
  grid_turns.next_clean = true;
  grid_turns.trigger_state_clean = true;
  grid_turns.written = grid_turns.reach;
}

void WorldImpl::RunParticlePasses() {
  // Without a constraint pass between them the three particle passes touch only their own
  // particle's rows, so one launch runs them back to back per particle: two dispatches fewer.
  if (!reference_substep && !constraints.PassesRun(config, kernels)) {
    kernels.g2p_advection_collision.Launch();
    return;
  }
  kernels.g2p.Launch();
  constraints.RunIterations(Context());
  kernels.advection.Launch();
  kernels.collision_handling.Launch();
}

void WorldImpl::PostStep() {
  const size_t n = static_cast<size_t>(std::max(world_cur_n_particles, 0));
  particle_position_flat.resize(2 * n);
  particle_velocity_flat.resize(2 * n);
  particle_body_id_host.resize(n);
  particle_tag_host_buffer.resize(n);
  particle_id_host_buffer.resize(n);
  CopyArray(particle_bid, particle_bid_host);
  CopyArray(particle_x, particle_x_host);
  CopyArray(particle_v, particle_v_host);
  CopyArray(particle_tag, particle_tag_host);
  CopyArray(particle_id, particle_id_host);
  runtime.wait();
  ReadArray(particle_bid_host, particle_body_id_host);
  ReadArray(particle_x_host, particle_position_flat);
  ReadArray(particle_v_host, particle_velocity_flat);
  ReadArray(particle_tag_host, particle_tag_host_buffer);
  ReadArray(particle_id_host, particle_id_host_buffer);
  particle_position_host.resize(n);
  particle_velocity_host.resize(n);
  for (size_t i = 0; i < n; ++i) {
    particle_position_host[i] = {particle_position_flat[2 * i], particle_position_flat[2 * i + 1]};
    particle_velocity_host[i] = {particle_velocity_flat[2 * i], particle_velocity_flat[2 * i + 1]};
  }
}

}  // namespace plumo
