#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <glm/glm.hpp>
#include <taichi/cpp/taichi.hpp>

#include "plumo/body.hpp"
#include "plumo/body_emitter.hpp"
#include "plumo/collider.hpp"
#include "plumo/collision_parameter.hpp"
#include "plumo/export.h"
#include "plumo/particle_arrays.hpp"
#include "plumo/substeps.hpp"
#include "plumo/trigger.hpp"
#include "plumo/world_config.hpp"
#include "plumo/world_profile.hpp"
#include "plumo/world_snapshot.hpp"

namespace plumo {

class BodyBuilder;
class WorldImpl;
class WorldLink;

/// One simulation: the caller's runtime (borrowed, never destroyed), the kernel modules, every
/// device array, the configuration and the host-side bookkeeping, all held by a private
/// implementation, so that a game compiles none of them. Movable, not copyable; a moved-from world
/// owns nothing and does nothing. The bodies, colliders and triggers it made reach it through its
/// `WorldLink`: they follow a move and are detached by the destructor.
/// Single-threaded: one world and its runtime are used from one thread at a time.
class PLUMO_API World {
 public:
  // ---- Creating the world ----
  /// Copies and checks the configuration. Device resources are created by `Initialize`, at once
  /// when `initialize_now` is set, otherwise by the first `Step`.
  World(ti::Runtime& runtime, bool initialize_now, const WorldConfig& config);
  World(World&& other) noexcept;
  World(const World&) = delete;
  World& operator=(World&& other) noexcept;
  World& operator=(const World&) = delete;
  ~World();
  /// Loads the modules, looks up the kernels, allocates the device arrays and clears them. A world
  /// whose resources could not all be created prints a warning and refuses to step.
  void Initialize();
  /// True after a successful `Initialize`.
  bool IsInitialized() const;
  /// False when `Initialize` failed; such a world does no device work.
  bool IsUsable() const;

  // ---- Configuration ----
  WorldConfig GetWorldConfig() const;
  /// The three setters below take effect at the next step; a non-finite value is refused with a
  /// warning and the setting keeps its value.
  void SetGravity(glm::vec2 gravity);
  void SetSubstepTimeStep(float substep_dt);
  void SetLagrangianForceScale(float scale);
  float GetLagrangianForceScale() const;
  void SetWorldQueryEnabled(bool enabled);

  // ---- Extent and offset ----
  /// New domain from `low` to `high`; the grid is rebuilt at once and the world re-initialised by
  /// the next step, which also applies `low` as the new offset. The grid has 128 square cells along
  /// the longer side and as many as span the shorter one, whose extent then reaches to the end of
  /// its last cell (so the grid covers the whole boundary asked for). Refused with a warning,
  /// changing nothing, unless both corners are finite, `high` lies above `low` on both axes and the
  /// new grid has at least one cell per axis, a fine grid that fits (`WorldConfig::FineGridFits`)
  /// and a finite, positive cell size and particle volume.
  void SetWorldBoundary(glm::vec2 low, glm::vec2 high);
  /// The offset becomes pending and is applied at the start of the next step; a non-finite offset
  /// is refused with a warning.
  void SetWorldOffset(const glm::vec2& offset);
  /// Applies an offset at once; a non-finite offset is refused with a warning.
  void UpdateWorldOffset(const glm::vec2& offset);
  /// The applied offset (a pending one is not reported).
  glm::vec2 GetWorldOffset() const;

  // ---- Bodies ----
  /// Records a body sampled from `shape` (a clone is kept) with a free body id; the next step, or
  /// the next `GetCurrentParticleCount`, samples it and adds its particles. `creation_scale` is
  /// stored in the body and read by nothing.
  /// A body id is the body's row in the per-body arrays (0 to max_n_bodies - 2). The row of a
  /// removed body, and with it its id, is free again once the step that removes it has compacted
  /// its particles away (a refused or dropped body's at once); free ids are reused longest free
  /// first, before new ones, so a world that keeps emitting short-lived bodies never runs out.
  /// Creation is refused with a warning, returning a detached body, when every row is in use.
  /// Refused with a warning, in all three creation calls: kinematics with a non-finite position or
  /// rotation or a velocity component (or angular velocity) above 1e10 per second, and materials
  /// with a non-finite value, a Poisson's ratio not strictly between -1 and 0.5, or a Young's
  /// modulus that overflows float once scaled by 1e6. A refused body is returned detached: id -1,
  /// `GetWorld()` null, never added, takes no id.
  std::shared_ptr<Body> CreateBody(const Material& material, const Kinematics& kinematics,
                                   const Shape& shape, int tag, float creation_scale = 1.0f);
  /// Records a body of one particle per given local position, added like `CreateBody`.
  std::shared_ptr<Body> CreateCustomBody(const Material& material, const Kinematics& kinematics,
                                         const std::vector<glm::vec2>& local_positions, int tag);
  /// Records a body of one particle per vertex and one triangle element per index triple
  /// (indices into `vertices`), added like `CreateBody`. Without indices it is a custom body.
  std::shared_ptr<Body> CreateMeshBody(const Material& material, const Kinematics& kinematics,
                                       const std::vector<glm::vec2>& vertices,
                                       const std::vector<int>& indices, int tag);
  /// Queues the body for removal at the start of the next step. A body still pending then (created
  /// since the last step) is dropped and never added; unknown and already removed ids are skipped
  /// without a message.
  void RemoveBodyById(int id);
  /// Marks particle slots, as they are now, for removal by the next step; indices outside the
  /// live rows are ignored.
  void RemoveParticles(const std::vector<int>& indices);

  // ---- Changing bodies ----
  // Requests by body id, applied by the next step before its substeps. Ids that name no added body
  // (unknown, still pending, or removed) are ignored, as are impulses that are not finite or above
  // 1e10 per second; an impulse for a pending body warns that it is dropped. An id names the body
  // that has it now: after a removal it may name a newer body (see `CreateBody`). A removed body is
  // detached (`GetWorld()` null), so code that keeps the `Body` can tell, and the C handles refuse
  // it.
  /// The body's material becomes `material` (a later call before the step replaces it). A change of
  /// material type starts the particles' plastic state afresh; their deformation is kept. A
  /// material `CreateBody` would refuse is refused with a warning, and the body keeps its own.
  void SetBodyMaterialById(int id, const Material& material);
  /// Changes only the body's material type and keeps its density, modulus and Poisson's ratio: a
  /// phase change, such as water freezing into ice. Its particles start the new model's plastic
  /// state afresh. Ordered with `SetBodyMaterialById` calls on the same body by call order.
  void SetBodyMaterialTypeById(int id, MaterialType type);
  /// `Static` gives the body's particles the mass 1e20 and freezes them; any other mobility moves
  /// them with the mass density x particle area. Also lifts an out-of-domain freeze.
  void SetBodyMobilityById(int id, Mobility mobility);
  /// The body's particles get the tag; `Body::GetTag` keeps the creation tag.
  void SetBodyTagById(int id, unsigned int tag);
  /// Adds the velocity change j to every particle of the body; calls before a step add up.
  void ApplyLinearImpulseById(int id, glm::vec2 j);
  /// Adds a spin w about the centroid of the body's particles; calls before a step add up.
  void ApplyAngularImpulseById(int id, float w);
  /// Now: particle slot index -> new tag. Indices outside the live rows and the value -1 change
  /// nothing.
  void ModifyParticleTags(const std::map<int, int>& tags);

  // ---- Rigid bodies ----
  // A body of material type `Rigid` moves as one rigid body: every substep its particles take the
  // translation and the rotation about its centre of mass of the momentum they received from the
  // grid, so it is pushed by whatever it touches and pushes back. Its E and Poisson's ratio are
  // not used. Any body can be rigid: a one-particle body is a point mass (it keeps no spin), one
  // of particles on a line turns about its centre like a rod, and a mesh body's triangles stay
  // undeformed, so they add no force. A body made rigid by a material change keeps its
  // particles' current positions as its shape (their deformation is dropped) and counts its angle
  // from 0; made non-rigid, it starts undeformed from the shape it has then.
  /// The rigid body's centre of mass, angle (from its creation rotation, counter-clockwise,
  /// unwrapped), linear and angular velocity after the last step, with its mobility; before its
  /// first step, its creation pose and velocities. Waits for the device. Empty for an id that
  /// names no added body whose material is `Rigid`.
  std::optional<Kinematics> GetRigidBodyKinematicsById(int id);
  /// Now: every particle of the rigid body moves with `linear_velocity` and turns at
  /// `angular_velocity` about its centroid, whatever it did before. Ignored for ids that name no
  /// added body; refused with a warning for a body that is not rigid and for velocities that are
  /// not finite or above 1e10.
  void SetRigidBodyVelocityById(int id, glm::vec2 linear_velocity, float angular_velocity);

  // ---- Force fields ----
  /// Pushes every grid node within `radius` of `center` (its rim included) with `force` for a total
  /// of `duration` seconds, spread over the substeps of the next step only. A second call before
  /// that step replaces the first. A field with a non-finite value is refused with a warning; one
  /// whose impulse (force times duration) is above 1e10 on an axis is scaled down to that, with a
  /// warning: the grid holds every node to its speed limit, so a stronger push moves nothing
  /// faster, and bounded it keeps the node sums finite.
  void AddForceField(glm::vec2 force, float duration, glm::vec2 center, float radius);

  // ---- Emitters ----
  /// A new emitter of this world with the default window, frequency and lifetime; the world owns
  /// it until the world is destroyed.
  BodyEmitterHandle CreateBodyEmitter();
  /// One emission of `emitter` now, when it is one of this world's emitters and has a body
  /// description; anything else is ignored.
  void EmitBodyEmitter(BodyEmitter* emitter);

  // ---- Constraints ----
  /// A rope of at most length r between the particles in slots a and b (slots as they are now;
  /// the rope follows its particles when the arrays are compacted and stops acting when either is
  /// removed). Refused with a warning when constraints are disabled, when a slot is not a live
  /// particle, when r is not finite, or when the constraint capacity is full.
  void AddDistanceConstraintParticleParticle(int a, int b, float r);
  /// A rope of at most length r from the particle in slot a to a fixed point; refused as above,
  /// and when a coordinate of the point is above 1e10 in magnitude.
  void AddDistanceConstraintParticlePoint(int a, const glm::vec2& point, float r);
  /// A rope of total length r from the particle in slot a over the fixed point p1, then over p2,
  /// to the particle in slot b; refused as above.
  void AddPulleyConstraint(int a, int b, const glm::vec2& p1, const glm::vec2& p2, float r);
  /// Each substep solves the constraints in n passes: one solves a lone rope or pulley; where
  /// ropes share particles each pass refines the pulls of the one before. n <= 0 switches
  /// constraints off.
  void SetConstraintIteration(int n);

  // ---- Colliders ----
  /// Records a collider with the next collider id; the next frame puts it on the grid. Kinematics
  /// refused for bodies (see `CreateBody`) are refused here too, with a warning and a null handle;
  /// so in `CreateNoSemanticsCollider`.
  ColliderHandle CreateCollider(const Kinematics& kinematics, const Shape& shape,
                                const CollisionParameter& parameter);
  /// Puts a collider's cells on the grid now (the world is initialised first if needed). It is
  /// never moved, removed or redrawn afterwards; its distances and normals follow at the next
  /// frame that recomputes them.
  ColliderHandle CreateNoSemanticsCollider(const Kinematics& kinematics, const Shape& shape,
                                           const CollisionParameter& parameter);
  /// Adds the cells of a width x height image (entry [p][q] at p * height + q, on where > 0)
  /// spanning grid-relative [0, 1) x [0, 1), as static collider cells without an object. An image
  /// of another size, or a non-positive size, is refused with a warning.
  void InitializeColliderFromImage(const std::vector<int>& image, int width, int height,
                                   CollisionParameter parameter);
  /// Queues the collider for removal at the start of the next step; unknown ids are ignored then.
  void RemoveColliderById(int id);
  /// Size of the fine collider grid: super_sampling * n_grid.
  glm::ivec2 GetColliderFineGridResolution() const;

  // ---- Triggers ----
  /// Records a trigger with a free trigger id (1, 2, ...; the id of a removed trigger is free again
  /// from the step that removes it, and is reused, longest free first, before new ones); the next
  /// frame puts it on the grid. Without world query it warns "Trigger won't be working when
  /// world_query is disabled!" and creates it all the same. A trigger id is its row of the trigger
  /// state array, so at most max_n_triggers - 1 triggers live at once: beyond, it prints "Too many
  /// triggers" and returns a null handle. A trigger with a reused id starts as never touched.
  /// Kinematics refused for bodies (see `CreateBody`) give a warning and a null handle too.
  TriggerHandle CreateTrigger(const Kinematics& kinematics, const Shape& shape);
  /// The trigger of that id now, or a null handle. After a removal the id may name a newer trigger:
  /// keep the handle to tell them apart.
  TriggerHandle GetTriggerById(int id);
  /// Queues the trigger for removal at the start of the next step; unknown ids are ignored then.
  void RemoveTriggerById(int id);

  // ---- Stepping ----
  /// Advances the world by one frame of `dt` seconds, in substeps as `SubstepSettings` describes.
  /// A non-finite `dt`, or one that needs more than `kMaxSubstepsPerFrame` fixed substeps, skips
  /// the whole frame with a warning; a `dt` of 0 or below is a paused frame: nothing runs, no
  /// request is consumed, no setting changes and the frame count stays.
  void Step(float dt);
  /// Most substeps one frame may run (2^20): a frame above it would stall the game for minutes.
  static constexpr int32_t kMaxSubstepsPerFrame = 1 << 20;
  /// Number of completed steps.
  int32_t GetFrame() const;
  /// Adaptive substeps (see `SubstepSettings`), off by default; takes effect at the next step.
  void SetAdaptiveSubsteps(bool adaptive);
  /// The Courant number of the stable substep (0.3 by default). Refused with a warning, keeping
  /// the number, unless it is finite and above 0.
  void SetSubstepCourantNumber(float courant_number);
  /// Most substeps an adaptive frame runs (1000 by default). Refused with a warning, keeping the
  /// cap, unless it lies from 1 to `kMaxSubstepsPerFrame`.
  void SetMaxSubstepsPerFrame(int32_t max_substeps);
  SubstepSettings GetSubstepSettings() const;
  /// The substeps the last step ran (a skipped or paused frame leaves it as it was).
  FrameSubsteps GetLastFrameSubsteps() const;

  // ---- Determinism and snapshots ----
  /// On, every sum a later step reads is order-free: two worlds given the same calls on the same
  /// device and build hold the same bits after every frame (replays, lockstep, rollback). Off (the
  /// default: the order-free sums cost a frame 15-45 % on the software device), the scatter and the
  /// force sums use float atomics, whose order the device chooses. Takes effect at the next step.
  void SetDeterministicStepping(bool on);
  bool IsDeterministicStepping() const;
  /// Appends to `out` a snapshot of everything a later step reads (see world_snapshot.hpp for the
  /// format); waits for the device. A world without device state (before its first step or
  /// `Initialize`, or one that failed) saves nothing and returns `SnapshotStatus::NotInitialized`.
  SnapshotStatus SaveState(std::vector<uint8_t>& out);
  /// Replaces the world's state by a snapshot of a world of the same configuration: stepping it
  /// with the same calls then gives the frames the saved world gave. The objects of both keep
  /// their addresses, so the handles a game holds keep naming them. A snapshot of another format
  /// version or configuration, truncated or corrupted, is refused with a warning naming the reason
  /// and leaves the world as it was.
  SnapshotStatus RestoreState(const uint8_t* data, size_t size);

  // ---- Profile ----
  /// The last step's time per phase and its counts, with the queries answered since (see
  /// `WorldProfile`); all zeros before the first step. Host times only cost a few clock reads.
  WorldProfile GetProfile() const;
  /// With `on`, every step also times the device: it waits for the device at the end of each
  /// phase, which takes away the overlap of host and device work between phases (off by default).
  void SetProfileDeviceTimes(bool on);

  // ---- Queries ----
  // Trigger states and particles answer from what the last step with world query on found: the
  // particles inside each trigger's shape at the end of its last substep, borders included (a
  // polygon's as the even-odd rule puts them). Other particle queries answer from the positions
  // and the tree that step left. Slots stay valid until the next step. A null handle or a trigger
  // of another world answers false or nothing.
  /// Particles were inside the trigger at the end of the last step.
  bool QueryTriggerOverlapped(TriggerHandle trigger);
  /// The trigger holds particles now and did not at the end of the step before (enter); a first
  /// one ever counts.
  bool QueryTriggerActivated(TriggerHandle trigger);
  /// The trigger held particles at the end of the step before and holds none now (leave).
  bool QueryTriggerDeactivated(TriggerHandle trigger);
  /// Slots of the particles inside the trigger, ascending, for every shape: empty exactly when
  /// `QueryTriggerOverlapped` is false (a trigger created since the last step holds none yet).
  std::vector<int> QueryTriggerParticles(TriggerHandle trigger);
  /// Ids of the bodies owning the particles of `QueryTriggerParticles`, each once, in no order.
  std::vector<int> QueryTriggerBodies(TriggerHandle trigger);
  /// Slots of the particles inside any of the five shapes placed at `center` turned by `rotation`,
  /// borders included (a polygon's as the even-odd rule puts them), from the same tree and without
  /// a trigger. In tree order.
  std::vector<int> QueryParticlesInShape(const Shape& shape, glm::vec2 center, float rotation);
  /// The slot of the particle nearest to `point` within `max_distance` (inclusive; the lowest slot
  /// among equally near ones), or -1 when there is none, before the first query step, or when
  /// `max_distance` is negative or not a number.
  int QueryNearestParticle(glm::vec2 point, float max_distance);
  /// Not answered by this world: always empty or false, with no other effect.
  std::vector<int> QueryBodyBodies(std::shared_ptr<Body> body);
  std::vector<int> QueryBodyParticles(std::shared_ptr<Body> body);
  bool QueryBodyBody(std::shared_ptr<Body> a, std::shared_ptr<Body> b);
  bool QueryBodyCollider(std::shared_ptr<Body> body, ColliderHandle collider);
  bool QueryBodyTrigger(std::shared_ptr<Body> body, TriggerHandle trigger);
  std::vector<int> QueryColliderBodies(ColliderHandle collider);
  std::vector<int> QueryColliderParticles(ColliderHandle collider);
  /// Fills `out` with the flag of every trigger row as the last step with world query on left it
  /// (-1 no particle inside at the end of any step yet, 0 none at the end of that step, 1 some);
  /// a removed trigger's row keeps its last flag.
  void ReadBackTriggersInfo(std::vector<int>& out);
  /// Number of live particles.
  int32_t GetCurrentParticleCount();

  // ---- Exports ----
  // The texture exports paint a grid into the caller's texture, which must be a 2D r32f texture
  // at least as large as the grid; texel (x, y) becomes scale times cell (x, y), with y mirrored
  // when `y_flipped` is not 0. They only queue the work. The D2D exports wait for the device and
  // copy device to device into the caller's array, which must be of the named element type and
  // hold at least the copied bytes; the debug ones wait again, so the array holds the data on
  // return, while `ExportParticlePositionsD2D` only queues its copy. A destination that does not
  // fit gets a warning and nothing is written. All but `ExportParticlePositionsD2D` need debug
  // output; a world whose device resources do not exist yet exports nothing.
  /// Paints the coarse collider presence, `n_grid` texels.
  void ExportCollisionTexture(const TiTexture& texture, int y_flipped, float scale);
  /// Paints the fine collider counts, `GetColliderFineGridResolution()` texels.
  void ExportFineGridCollisionTexture(const TiTexture& texture, int y_flipped, float scale);
  /// Paints the fine trigger ids (-1 where there is none), fine-grid sized.
  void ExportFineGridTriggerTexture(const TiTexture& texture, int y_flipped, float scale);
  /// One line per fine cell (row-major, first index along x): from the cell's world position
  /// along its outward collider direction times `line_length`; zero length away from collider
  /// boundaries. Four floats per fine cell.
  void ExportGridColliderSdfGradFineD2D(ti::NdArray<float>& destination, float line_length);
  /// The triangles' particle rows, three per element of the element capacity.
  void ExportElementIndicesD2D(ti::NdArray<unsigned int>& destination);
  /// The particle positions, two floats per particle of the particle capacity (live rows first);
  /// with `eliminate_offset` the copy is made relative to the domain's lower-left corner. The copy
  /// is queued, for the device's next work (a draw, say): wait for the runtime before reading the
  /// destination on the host.
  void ExportParticlePositionsD2D(ti::NdArray<float>& destination, bool eliminate_offset);
  /// Waits for the device and writes one line (x0, y0, x1, y1) per distance constraint, then two
  /// per pulley, to the start of `lines` (an f32 array), and waits again so that `lines` holds them
  /// on return; a constraint that stopped acting gives (0, 0, 0, 0). With `eliminate_offset` the
  /// whole array is made relative to the domain's lower-left corner. Needs the debug setting;
  /// exports nothing without constraint buffers; a destination that cannot take every line gets a
  /// warning and nothing is written.
  void ExportDistanceAndPulleyConstraint(ti::NdArray<float>& lines, bool eliminate_offset);

  // ---- Outlines (debug output only) ----
  /// Traces the iso-line `isovalue` of the grid mass left by the last substep into the outline
  /// buffer (coordinates relative to node (0, 0), spacing dx), then waits for the device. A node
  /// is inside when its mass is strictly above the isovalue. Segments beyond the buffer's capacity
  /// are not written; a warning tells how many there were.
  void MarchingSquares(float isovalue);
  /// The same over an integer grid: `source` 2 the coarse trigger contact state, 1 the fine
  /// trigger ids, any other value the fine collider counts (fine grids at spacing dx /
  /// super_sampling).
  void MarchingSquaresInt(int source, float isovalue);
  /// Copies every row of the outline buffer (capacity x 4 floats, empty rows all zero) to the
  /// start of `lines`, which must be an f32 array of at least that size. Waits for the device
  /// before and after the copy: `lines` holds the rows when the call returns.
  void ExportOutlineLinesD2D(ti::NdArray<float>& lines);

  // ---- Particles into the caller's memory ----
  /// Copies the live particles as the last step with world query on read them back (one entry per
  /// slot, in slot order) into the non-null arrays of `out` and returns their number. Nothing is
  /// written when that number is above `capacity` (a negative one counts as 0), so capacity 0 asks
  /// for the size. Waits for nothing and allocates nothing: a copy from the host mirrors, one entry
  /// per particle and array. Before the first step with world query on the number is 0.
  int32_t ReadParticles(const ParticleArrays& out, int32_t capacity) const;

  // ---- Objects and particle data, for drawing ----
  /// The colliders the world keeps as objects (the walls included), by ascending id.
  std::vector<ColliderHandle> GetColliders();
  /// The triggers, by ascending id.
  std::vector<TriggerHandle> GetTriggers();
  /// Distance constraints recorded so far (those whose particles went included).
  int32_t GetDistanceConstraintCount() const;
  /// Pulley constraints recorded so far.
  int32_t GetPulleyConstraintCount() const;
  std::vector<glm::vec2> GetParticlePositionHostBuffer() const;
  std::vector<glm::vec2> GetParticleVelocityHostBuffer() const;
  std::vector<int> GetParticleTagHostBuffer() const;
  std::vector<int> GetParticleIdHostBuffer() const;
  /// The body id of each particle slot, read back by the last step with world query on.
  std::vector<int> GetParticleBodyIdHostBuffer() const;

  // ---- Step phases, in the order a step runs them (Update runs the next two) ----
  /// Step phase: flags the particles of every queued body for removal, forgets and detaches those
  /// bodies, drops queued bodies that are still pending and empties the queue. The particles go in
  /// the same step's compaction, after which the bodies' rows (and ids) are free again.
  void RemoveBodyInternal();
  /// Step phase: takes queued colliders off the grid and destroys them.
  void RemoveColliderInternal();
  /// Step phase: takes queued triggers off the grid and destroys them; their ids are free again.
  void RemoveTriggerInternal();
  /// The object-update phase of a frame.
  void Update(float dt);
  /// Step phase: places new colliders, moves the non-static ones by one frame of `dt`, then
  /// recomputes the distance field and the normals when any count changed.
  void UpdateColliders(float dt);
  /// Step phase: places new triggers at their current pose and redraws those given a position or
  /// rotation since the last frame (the other component then follows its velocity, unless static).
  /// Triggers never move by their velocities alone.
  void UpdateTriggers(float dt);
  /// Refreshes the host mirrors of the particle data.
  void PostStep();
  /// Step phase, with world query on, after the host mirrors are read: every trigger's particles
  /// (each trigger tested on its own, whatever overlaps it) and flags.
  void UpdateTriggerContacts();

  // ---- Internals: the library and its tools call these; a game needs none of them ----
  /// Launches the `initialize` kernel over the current arrays.
  void Init();
  /// True when the world holds its kernels and device arrays and may launch: it has a runtime and
  /// its last initialisation succeeded. Every operation that does device work asks this.
  bool CanDoDeviceWork() const;
  /// True when one more body of n particles fits; otherwise prints "Too many particles!".
  /// Changes nothing.
  bool CheckBeforeAdd(int n);
  /// The world's body builder; null until the world is initialised.
  BodyBuilder* GetBodyBuilder();
  /// Records the four static walls around the domain (top, bottom, left, right).
  void CreateWallColliders();
  /// Adds the collider's cells at its current pose.
  void AddColliderInternal(Collider* collider);
  /// Adds (is_delete 0) or deletes (otherwise) the collider's cells at its current pose; shapes
  /// other than box, circle, ellipse, capsule and polygon draw nothing.
  void ManipulateColliderInternal(Collider* collider, int is_delete);
  /// Deletes the cells of a collider of `colliders` at its current pose, without erasing it.
  void RemoveColliderByIdInternal(int id);
  /// A free trigger id, its rows reset to never touched, or -1 when every row is in use.
  int32_t TakeTriggerId();
  /// Draws the trigger's id into the cells its shape covers at its current pose; shapes other than
  /// box, circle, ellipse, capsule and polygon draw nothing.
  void AddTriggerInternal(Trigger* trigger);
  /// Clears every cell holding that trigger id.
  void RemoveTriggerByIdInternal(int id);
  /// Makes every two-component row of `array` relative to the domain's lower-left corner.
  void EliminateWorldOffset(const ti::NdArray<float>& array);
  /// The same for rows of two points.
  void EliminateWorldOffsetVec4(const ti::NdArray<float>& array);
  /// The link every object this world makes holds (see `WorldLink`).
  std::shared_ptr<const WorldLink> Link() const;
  ti::Runtime& Runtime();
  const ti::NdArray<float>& GetParticlePositionNdArray() const;
  const ti::NdArray<float>& GetParticleVelocityNdArray() const;
  const ti::NdArray<int>& GetParticleTagNdArray() const;
  const ti::NdArray<int>& GetParticleIdNdArray() const;
  const ti::NdArray<int>& GetParticleNumNdArray() const;
  const ti::NdArray<int>& GetElementIndicesNdarray() const;
  const ti::NdArray<int>& GetGridColliderNumFineNdarray() const;
  const ti::NdArray<int>& GetGridTriggerIdFineNdarray() const;
  const ti::NdArray<int>& GetGridTriggerStateNdarray() const;
  const ti::NdArray<int>& GetTriggerStateNdarray() const;
  /// Waits for the device and reads the particle count left by the lifetime pass.
  int32_t GetGpuParticleCount();
  /// Waits for the device and reads the element count left by the element adjustment.
  int32_t GetGpuElementCount();
  /// Prints the x coordinate of particle row 0 (waits for the device).
  void Debug();

 private:
  // The library's free functions, its tests and benchmarks reach the state and the single passes
  // of a step through it (src/world/world_access.hpp).
  friend struct WorldAccess;

  std::unique_ptr<WorldImpl> impl_;
};

}  // namespace plumo
