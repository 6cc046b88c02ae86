#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <glm/glm.hpp>
#include <taichi/cpp/taichi.hpp>

#include "bodies/body_builder.hpp"
#include "plumo/world.hpp"
#include "device/kernel.hpp"
#include "world/world_state.hpp"

namespace plumo {

namespace kernels {
enum class ModuleId;
}
class KernelCall;
struct SubstepPlan;

/// What a `World` holds and does: the state and the bodies of every method. `World` owns one and
/// forwards each of its methods to the method of the same name here (documented in
/// plumo/world.hpp); the objects' links lead to the `World`, whose address the game holds. Neither
/// copied nor moved: a moved `World` takes its implementation along.
class WorldImpl final : private WorldState {
 public:
  /// Makes the link to `owner`, copies and checks the configuration, and initialises at once when
  /// `initialize_now` is set.
  WorldImpl(World& owner, ti::Runtime& runtime, bool initialize_now, const WorldConfig& config);
  /// A world of no runtime, linked to `owner`: what a moved-from `World` holds.
  explicit WorldImpl(World& owner);
  WorldImpl(const WorldImpl&) = delete;
  WorldImpl& operator=(const WorldImpl&) = delete;
  /// Detaches every object the world made.
  ~WorldImpl();
  /// Points the link, and so every object made so far, at `owner` (the `World` it moved to).
  void MoveLinkTo(World& owner);
  /// The `World` that holds this implementation, which the objects' links lead to.
  World* Owner() const;

  static constexpr int32_t kMaxSubstepsPerFrame = World::kMaxSubstepsPerFrame;
  /// A new body no world holds yet (the library's only way to make one).
  static std::shared_ptr<Body> MakeBody() { return Body::create_shared(); }

  // ---- Lifecycle ----
  void Initialize();
  void Init();
  bool IsInitialized() const { return initialized; }
  bool IsUsable() const { return !initialization_failed; }
  bool CanDoDeviceWork() const {
    return runtime.runtime() != TI_NULL_HANDLE && initialized && !initialization_failed;
  }

  // ---- Stepping ----
  void Step(float dt);
  void Update(float dt);
  void PostStep();
  int32_t GetFrame() const { return frame; }
  void SetAdaptiveSubsteps(bool adaptive) { substeps.settings.adaptive = adaptive; }
  void SetSubstepCourantNumber(float courant_number);
  void SetMaxSubstepsPerFrame(int32_t max_substeps);
  SubstepSettings GetSubstepSettings() const { return substeps.settings; }
  FrameSubsteps GetLastFrameSubsteps() const { return substeps.last_frame; }

  // ---- Profile ----
  WorldProfile GetProfile() const;
  void SetProfileDeviceTimes(bool on);

  // ---- Determinism and snapshots (src/world/world_snapshot.cpp) ----
  void SetDeterministicStepping(bool on) { deterministic = on; }
  bool IsDeterministicStepping() const { return deterministic; }
  SnapshotStatus SaveState(std::vector<uint8_t>& out);
  SnapshotStatus RestoreState(const uint8_t* data, size_t size);
  /// The object of `serial` that this world holds again after a restore made it anew, or null:
  /// how a C handle of an object that was destroyed since the save finds it again.
  std::shared_ptr<Body> RestoredBody(uint64_t serial) const;
  std::shared_ptr<Collider> RestoredCollider(uint64_t serial) const;
  std::shared_ptr<Trigger> RestoredTrigger(uint64_t serial) const;
  std::shared_ptr<BodyEmitter> RestoredBodyEmitter(uint64_t serial) const;

  // ---- Configuration ----
  WorldConfig GetWorldConfig() const { return config; }
  void SetGravity(glm::vec2 gravity);
  void SetSubstepTimeStep(float substep_dt);
  void SetLagrangianForceScale(float scale);
  float GetLagrangianForceScale() const { return config.lagrangian_force_scale; }
  void SetWorldQueryEnabled(bool enabled) { config.enable_world_query = enabled; }

  // ---- Extent and offset ----
  void SetWorldBoundary(glm::vec2 low, glm::vec2 high);
  void SetWorldOffset(const glm::vec2& offset);
  void UpdateWorldOffset(const glm::vec2& offset);
  glm::vec2 GetWorldOffset() const { return config.offset; }
  void EliminateWorldOffset(const ti::NdArray<float>& array);
  void EliminateWorldOffsetVec4(const ti::NdArray<float>& array);

  // ---- Bodies ----
  std::shared_ptr<Body> CreateBody(const Material& material, const Kinematics& kinematics,
                                   const Shape& shape, int tag, float creation_scale = 1.0f);
  std::shared_ptr<Body> CreateCustomBody(const Material& material, const Kinematics& kinematics,
                                         const std::vector<glm::vec2>& local_positions, int tag);
  std::shared_ptr<Body> CreateMeshBody(const Material& material, const Kinematics& kinematics,
                                       const std::vector<glm::vec2>& vertices,
                                       const std::vector<int>& indices, int tag);
  bool CheckBeforeAdd(int n);
  BodyBuilder* GetBodyBuilder() { return body_builder.get(); }
  void RemoveBodyById(int id);
  void RemoveBodyInternal();
  void RemoveParticles(const std::vector<int>& indices);

  // ---- Changing bodies ----
  void SetBodyMaterialById(int id, const Material& material);
  void SetBodyMaterialTypeById(int id, MaterialType type);
  void SetBodyMobilityById(int id, Mobility mobility);
  void SetBodyTagById(int id, unsigned int tag);
  void ApplyLinearImpulseById(int id, glm::vec2 j);
  void ApplyAngularImpulseById(int id, float w);
  void ModifyParticleTags(const std::map<int, int>& tags);
  /// A rigid body's centre of mass, angle and velocities as of the last substep (before its first
  /// one: its creation pose), with the mobility it has; empty for an id that names no added rigid
  /// body.
  std::optional<Kinematics> GetRigidBodyKinematicsById(int id);
  /// Now: every particle of the added body moves with `v` and turns at `w` about the body's
  /// centroid. Refused with a warning for a body that is not rigid or values that are not finite
  /// or above 1e10.
  void SetRigidBodyVelocityById(int id, glm::vec2 v, float w);

  // ---- Force fields ----
  void AddForceField(glm::vec2 force, float duration, glm::vec2 center, float radius);

  // ---- Emitters ----
  BodyEmitterHandle CreateBodyEmitter();
  void EmitBodyEmitter(BodyEmitter* emitter);

  // ---- Constraints ----
  /// The constraints, which `World`'s constraint methods reach directly.
  Constraints& GetConstraints() { return constraints; }
  const Constraints& GetConstraints() const { return constraints; }
  /// What a subsystem's phase needs of this world now.
  StepContext Context();
  void ExportDistanceAndPulleyConstraint(ti::NdArray<float>& lines, bool eliminate_offset);

  // ---- Colliders ----
  ColliderHandle CreateCollider(const Kinematics& kinematics, const Shape& shape,
                                const CollisionParameter& parameter);
  ColliderHandle CreateNoSemanticsCollider(const Kinematics& kinematics, const Shape& shape,
                                           const CollisionParameter& parameter);
  void InitializeColliderFromImage(const std::vector<int>& image, int width, int height,
                                   CollisionParameter parameter);
  void RemoveColliderById(int id);
  glm::ivec2 GetColliderFineGridResolution() const { return config.FineGridSize(); }

  void RemoveColliderInternal();
  void UpdateColliders(float dt);
  void CreateWallColliders();
  void AddColliderInternal(Collider* collider);
  void ManipulateColliderInternal(Collider* collider, int is_delete);
  void RemoveColliderByIdInternal(int id);

  // ---- Triggers ----
  TriggerHandle CreateTrigger(const Kinematics& kinematics, const Shape& shape);
  TriggerHandle GetTriggerById(int id);
  void RemoveTriggerById(int id);
  void RemoveTriggerInternal();
  int32_t TakeTriggerId();
  void UpdateTriggers(float dt);
  void AddTriggerInternal(Trigger* trigger);
  void RemoveTriggerByIdInternal(int id);
  void ReadBackTriggersInfo(std::vector<int>& out);
  void UpdateTriggerContacts();

  // ---- Queries ----

  bool QueryTriggerOverlapped(TriggerHandle trigger);
  bool QueryTriggerActivated(TriggerHandle trigger);
  bool QueryTriggerDeactivated(TriggerHandle trigger);
  std::vector<int> QueryTriggerParticles(TriggerHandle trigger);
  std::vector<int> QueryTriggerBodies(TriggerHandle trigger);
  std::vector<int> QueryParticlesInShape(const Shape& shape, glm::vec2 center, float rotation);
  int QueryNearestParticle(glm::vec2 point, float max_distance);
  std::vector<int> QueryBodyBodies(std::shared_ptr<Body> body);
  std::vector<int> QueryBodyParticles(std::shared_ptr<Body> body);
  bool QueryBodyBody(std::shared_ptr<Body> a, std::shared_ptr<Body> b);
  bool QueryBodyCollider(std::shared_ptr<Body> body, ColliderHandle collider);
  bool QueryBodyTrigger(std::shared_ptr<Body> body, TriggerHandle trigger);
  std::vector<int> QueryColliderBodies(ColliderHandle collider);
  std::vector<int> QueryColliderParticles(ColliderHandle collider);

  // ---- Outlines (debug output only) ----
  void MarchingSquares(float isovalue);
  void MarchingSquaresInt(int source, float isovalue);
  /// The outlines, which `World`'s export of them reaches directly.
  Outlines& GetOutlines() { return outlines; }
  /// True when the outline buffers can be used now; with debug output off, warns that `method`
  /// does not work.
  bool OutlinesReady(const char* method);

  // ---- Exports ----
  void ExportCollisionTexture(const TiTexture& texture, int y_flipped, float scale);
  void ExportFineGridCollisionTexture(const TiTexture& texture, int y_flipped, float scale);
  void ExportFineGridTriggerTexture(const TiTexture& texture, int y_flipped, float scale);
  void ExportGridColliderSdfGradFineD2D(ti::NdArray<float>& destination, float line_length);
  void ExportElementIndicesD2D(ti::NdArray<unsigned int>& destination);
  void ExportParticlePositionsD2D(ti::NdArray<float>& destination, bool eliminate_offset);

  // ---- Accessors ----
  std::shared_ptr<const WorldLink> Link() const { return link; }
  ti::Runtime& Runtime() { return runtime; }
  const ti::NdArray<float>& GetParticlePositionNdArray() const { return particle_x; }
  const ti::NdArray<float>& GetParticleVelocityNdArray() const { return particle_v; }
  const ti::NdArray<int>& GetParticleTagNdArray() const { return particle_tag; }
  const ti::NdArray<int>& GetParticleIdNdArray() const { return particle_id; }
  const ti::NdArray<int>& GetParticleNumNdArray() const { return particle_count; }
  const ti::NdArray<int>& GetElementIndicesNdarray() const { return element_indices; }
  const ti::NdArray<int>& GetGridColliderNumFineNdarray() const { return grid_collider_num_fine; }
  const ti::NdArray<int>& GetGridTriggerIdFineNdarray() const { return grid_trigger; }
  const ti::NdArray<int>& GetGridTriggerStateNdarray() const { return grid_trigger_state; }
  const ti::NdArray<int>& GetTriggerStateNdarray() const { return trigger_list; }
  std::vector<glm::vec2> GetParticlePositionHostBuffer() const { return particle_position_host; }
  std::vector<glm::vec2> GetParticleVelocityHostBuffer() const { return particle_velocity_host; }
  std::vector<int> GetParticleTagHostBuffer() const { return particle_tag_host_buffer; }
  std::vector<int> GetParticleIdHostBuffer() const { return particle_id_host_buffer; }
  std::vector<int> GetParticleBodyIdHostBuffer() const { return particle_body_id_host; }
  int32_t ReadParticles(const ParticleArrays& out, int32_t capacity) const;

  // ---- Objects, for drawing ----
  std::vector<ColliderHandle> GetColliders();
  std::vector<TriggerHandle> GetTriggers();

  int32_t GetCurrentParticleCount();
  int32_t GetGpuParticleCount();
  int32_t GetGpuElementCount();
  void Debug();

 private:
  // The library's free functions reach the state through it; tests and benchmarks reach the state
  // and the single passes below.
  friend struct WorldAccess;

  // ---- Profile ----
  /// Compute dispatches queued by the world's kernels so far: launches times each kernel's loops.
  uint64_t DispatchesSoFar() const;
  /// Ends the step's current phase (after a device wait when device times are on), enters `phase`.
  void ProfileEnter(ProfilePhase phase);
  /// Ends the step's last phase and publishes its profile.
  void ProfileEndStep(int substeps);

  // ---- Single passes of the step ----
  /// Fills the argument lists of the per-substep solver kernels from the current configuration,
  /// arrays and live particle count, for a frame of `substeps` substeps (the step does this once
  /// per frame; tests launch single passes).
  void FillSubstepArguments(int substeps);
  /// True while a rigid body is in the world: each substep then measures and hands back the rigid
  /// bodies' motion (`rigid_body_motion`) between the gather and the advection.
  bool RigidPassRuns() const;
  /// True when the gather runs as a launch of its own (a pass reads it before the advection).
  bool GatherRunsAlone() const;
  /// Between the gather and the advection: the rigid bodies' motion, then the constraint forces.
  void RunPassesAfterGather();
  /// With `reference` true every substep runs its passes in full, as the solver defines them:
  /// `clean_buffers`, `p2g`, then g2p, advection and collision_handling as three launches, every
  /// array passed whole. By default a substep takes the fast path, which gives the same particles:
  /// one fused particle launch where no constraint pass comes between the three, and arrays with
  /// nothing to contribute left out. Tests and the benchmark compare the two.
  void UseReferenceSubstep(bool reference) { reference_substep = reference; }
  /// Fills the mesh-force launch (the step does this once per frame). With no triangle it clears,
  /// once, what an earlier mesh pass left in `particle_x_grad` and launches nothing more. Returns
  /// true when the substeps must run the pass.
  bool FillLagrangianForceArguments();
  /// Rebuilds the particle tree over the host positions of the last step with world query on. The
  /// queries call it when a step has left new positions since the last build.
  void RebuildParticleTree();

  // ---- Bodies ----
  friend class Body;  /// Fills the rigid-motion pass for this frame (when it runs).
  void FillRigidBodyArguments();
  /// The state row a body starts from when it is added as, or becomes, a rigid body.
  void StartRigidState(const Body& body, float rotation);
  /// Launches `update_body` with the body's values and its pending velocity changes, then waits
  /// for the device. A body of another world, one whose particles were never added, or one whose
  /// id has no row in the body arrays is refused without any device work.
  void UpdateBody(Body* body);
  /// Waits for the device and reads the body's staged particle count (0 when nothing is staged).
  int GetSampleCount(std::shared_ptr<Body> body);
  /// Appends the body's staged particles, its body row and, for a mesh body, its triangles to the
  /// world's arrays and enters it in `bodies`. A body that does not fit whole is refused with a
  /// message and nothing is added. Lifetimes are reset to 10000000 unless `keep_lifetimes`.
  bool AddParticlesFromBody(std::shared_ptr<Body> body, bool keep_lifetimes);
  /// Samples and adds every pending body in creation order, then forgets the pending list. The
  /// world is initialised first if needed; a world that cannot be keeps its bodies pending.
  void InitializeBodies();
  /// Waits for the device, uploads the mask (bounded by the staging array) and sets the removal
  /// flag of every marked slot.
  void RemoveParticlesByMask(const std::vector<int>& mask);
  /// Step phase, after the compaction: the rows of the bodies removed in this step take new bodies.
  void FreeCompactedBodyRows();
  /// A body refused at initialisation gives its id back and is detached.
  void ReleaseRefusedBody(Body& body);
  /// Step phase: applies and clears the removal mask filled since the last step.
  void ApplyRemovalMask();
  /// Step phase: the bounding box of every body, then the out-of-domain freeze.
  void UpdateBodyBounds();
  /// Step phase: ages every live particle by one frame and counts those that stay (waits for the
  /// device to read the count).
  int32_t RunLifetimePass();
  /// Step phase: re-sorts the particle arrays so that the survivors fill a prefix, grouped by body
  /// id, and drops the triangles that lost a corner.
  void CompactParticles();
  /// Step phase: the requested material-type changes.
  void ApplyPhaseChanges();
  /// Step phase: every body's pending impulses, parameter and tag changes.
  void ApplyBodyRequests();
  /// The added body of that id, or null.
  Body* FindAddedBody(int id);
  /// Resets the plastic state of the body's particles when its material type changes to `type`.
  void ChangeMaterialType(Body& body, MaterialType type);
  /// Fills the force field's launch for a step of `substeps` substeps.
  void FillForceFieldArguments(int substeps);

  /// Checks that need no sampling: a free body row, at most 53770 points, a mesh whose triangles
  /// name its own vertices. Prints why and returns false when the body must not be added.
  bool AcceptsBeforeSampling(const Body& body);

  /// The particle tree of the last step with world query on, built now if that step left it stale;
  /// null before the first such step.
  const ParticleTree* CurrentParticleTree();
  /// Waits until the device has finished the work queued for this world.
  void WaitForDevice();
  /// Gives this world a link of its own, to `owner`.
  void MakeLink(World& owner);
  /// Lets go of every object this world made: waits for the device, frees the device arrays the
  /// objects hold and clears the link, so that they reach no world from now on.
  void DetachObjects();
  void ReAllocateGridBuffers();
  void AllocateArrays(bool grid_group);
  /// The loaded module of that id (an empty module for one the world does not load).
  const KernelModule& LoadedModule(kernels::ModuleId id) const;
  bool LoadModulesAndKernels();
  bool AllArraysHoldMemory() const;
  void ClearGridState();
  /// Zeroes `particle_force` once, so that new particles start without a stale force.
  void ClearParticleForces();
  /// Zeroes the host staging array of the removal mask once.
  void ClearRemovalStaging();
  void ForgetGridPlacements();
  /// Launches the fine signed distance and the coarse normals of the collider grid.
  void RecomputeColliderFields();
  /// Fast path: the arrays of `call` that a substep can leave out now (see FillSubstepArguments).
  void LeaveOutIdleArrays(KernelCall& call) const;
  /// Runs the solver passes `substeps` times; the mesh-force pass every substep when
  /// `mesh_forces`, the force field when one is pending.
  void RunSubsteps(int substeps, bool mesh_forces);
  /// The substeps as the solver defines them, on one grid cleared by `clean_buffers`.
  void RunSubstepsOnOneGrid(int substeps, bool mesh_forces);
  /// Fast substeps on the two grids in turn (see `GridTurns`).
  void RunSubstepsOnTwoGrids(int substeps, bool mesh_forces);
  /// True when this frame's substeps take turns between the two grids.
  bool GridsTakeTurns() const;
  /// Fills both turns' lists of the two-grid substeps for a frame of `substeps` substeps, with the
  /// kernel built for the bodies' material types.
  void FillGridTurnArguments(int substeps);
  /// The nodes the grid pass of the frame's `substep`-th two-grid substep (from 1) visits: those
  /// the two grids may hold values at by then and those its scatter can write, or the whole grid
  /// where either is not known.
  GridBox GridPassBox(int substep) const;
  /// Whether every particle moves no faster than the grid's speed limit; passes that change
  /// velocities after the gather (constraints, rigid motion) can take them past it.
  bool SpeedsBoundedByTheGrid() const;
  /// Sets the nodes a two-grid substep list's grid pass visits.
  void SetGridPassBox(Kernel& substep, const GridBox& box) const;
  /// The material type every body will have in this frame's substeps, if they share one.
  std::optional<MaterialType> SharedMaterialType() const;
  /// The device row every body will have in this frame's substeps, if they share one.
  std::optional<BodyDeviceRow> SharedBodyRow() const;
  /// The body's device row as the substeps of this frame see it, a pending change applied.
  BodyDeviceRow RowForSubsteps(const Body& body) const;
  /// This frame's substeps, by the fixed or the adaptive rule; warns once when the cap engages.
  SubstepPlan PlanSubsteps(float dt);
  /// With fixed substeps: warns when the body's material cannot hold together at the substep.
  void WarnIfUnstable(const Body& body);
  /// Warns when the body is too soft to hold its own shape under gravity (see `BodySag`).
  void WarnIfTooSoft(const Body& body);
  /// One substep's passes after the scatter: gather, constraints, advection, collider forces.
  void RunParticlePasses();

  bool reference_substep = false;
  /// From this many live particles on, the two-grid substeps take the copies of their kernels
  /// that devices with capped launches run wider (more invocations pay off with more particles).
  int32_t wide_substep_particles = 48000;

  // ---- Emitters and constraints ----
  /// Step phase: every emitter's periodic emission, then its countdown; expired bodies are queued
  /// for removal.
  void UpdateEmitters();
};

}  // namespace plumo
