#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <taichi/cpp/taichi.hpp>

#include "plumo/body.hpp"
#include "plumo/body_emitter.hpp"
#include "bodies/body_builder.hpp"
#include "plumo/collider.hpp"
#include "constraints/constraints.hpp"
#include "outlines/outlines.hpp"
#include "plumo/export.h"
#include "device/id_pool.hpp"
#include "device/kernel.hpp"
#include "device/kernel_call.hpp"
#include "plumo/substeps.hpp"
#include "plumo/trigger.hpp"
#include "plumo/world_config.hpp"
#include "plumo/world_kernels.hpp"
#include "world/world_link.hpp"
#include "world/step_profiler.hpp"

namespace plumo {

/// Grid nodes [lo, hi) per axis.
struct GridBox {
  glm::ivec2 lo{0, 0}, hi{0, 0};
  bool Empty() const { return hi.x <= lo.x || hi.y <= lo.y; }
};

// Owned through unique pointers and made by the library only; their headers are internal.
class ParallelPrefixSum;
class ParticleTree;
class BodyRowTally;

/// Everything a world holds, in declaration order (destruction runs in reverse). The members are
/// named as the kernels and the device arrays are. `WorldImpl` holds them as a private base: its
/// methods use them directly, the library's free functions and its tests through `WorldAccess`
/// (src/world/world_access.hpp), callers only through the methods of `World`.
struct WorldState : ArgumentSource {
  // Kernel calls find the world's arrays and step constants here (src/world/world_arguments.cpp).
  bool FindArray(std::string_view name, TiNdArray& array, RowKind& rows) const override;
  bool FindScalar(std::string_view name, TiArgument& value) const override;
  const char* Holds() const override { return "a world array or step constant"; }

  /// Shared with every object the world made; it leads to the `World` that holds this state.
  std::shared_ptr<WorldLink> link;
  ti::Runtime runtime;
  KernelModule particle_module, solver_module, collider_module, trigger_module, constraint_module,
      outline_module;
  WorldKernels kernels;

  // Coarse grid G and fine grid F.
  ti::NdArray<float> grid_v, grid_m;
  /// The second grid of the fast substeps, which take turns between the two (see `grid_turns`).
  ti::NdArray<float> grid_v_next, grid_m_next;
  /// Order-free sums of the scatter (src/kernels/common/fixed_point.py): per node the momentum
  /// and static velocity limbs (12) and the mass and static weight limbs (6).
  ti::NdArray<int> grid_v_int, grid_m_int;
  /// 1 once a scatter share was clamped to the fixed-point range.
  ti::NdArray<int> fixed_point_overflow;
  /// One row: this frame's fixed-point units of the scatter (`calc_fixed_point_scales`).
  ti::NdArray<float> fixed_point_scales;
  ti::NdArray<int> grid_collider_num_fine;
  ti::NdArray<float> grid_collider_sdf_fine, grid_collider_sdf_grad_fine;
  /// The outward normal of the shape of the collider last added over a fine cell, from its own
  /// distance function; (0, 0) for image cells and cells whose collider was removed.
  ti::NdArray<float> grid_collider_normal_fine;
  ti::NdArray<int> grid_collider_num;
  ti::NdArray<float> grid_collider_sdf_grad, grid_collider_vel;
  ti::NdArray<int> grid_collider_mobility, grid_collider_bc;
  ti::NdArray<float> grid_collider_cps;
  ti::NdArray<int> grid_trigger, grid_trigger_state;
  ti::NdArray<float> grid_collider_sdf_grad_line_fine;
  // Triggers.
  ti::NdArray<int> trigger_list;
  // Bodies.
  ti::NdArray<int> body_id;
  ti::NdArray<float> body_p_mass, body_p_vol, body_rho, body_E, body_nu;
  ti::NdArray<int> body_material, body_mobility;
  ti::NdArray<float> body_low_corner, body_high_corner;
  /// One row: the box of every particle, read by the host after `calc_aabb`.
  ti::NdArray<float> particle_box;
  ti::NdArray<int> body_is_mesh, body_pcnt;
  /// The first surviving row of each body, for the stable compaction.
  ti::NdArray<int> body_first_row;
  /// Rigid bodies (src/kernels/common/rigid_motion.py): each body's rows (first, end, whether its
  /// rest shape is taken this substep), its motion (centre x, y, angle, linear velocity x, y,
  /// angular velocity, first row and count of its rest shape), and each particle's rest offset.
  ti::NdArray<int> body_rigid_rows;
  ti::NdArray<float> body_rigid_state, particle_rigid_rest;
  // Particles.
  ti::NdArray<int> particle_bid, particle_bid_host;
  ti::NdArray<float> particle_x, particle_x_host, particle_v, particle_v_host, particle_C,
      particle_F, particle_Jp, particle_x_grad, particle_force;
  ti::NdArray<int> particle_lifetime, particle_flags, particle_flags_host, particle_tag,
      particle_tag_host, particle_id, particle_id_host, particle_bid_aux;
  ti::NdArray<float> particle_x_aux, particle_v_aux, particle_F_aux, particle_Jp_aux,
      particle_x_grad_aux;
  ti::NdArray<int> particle_lifetime_aux, particle_flags_aux, particle_tag_aux, particle_id_aux,
      particle_index_dst, particle_count;
  ti::NdArray<int> new_particle_tag;
  /// Order-free per-particle force sums (mesh and constraint forces): four limbs and an exponent.
  ti::NdArray<int> particle_force_fixed, particle_force_exponent;
  // Elements (mesh triangles).
  ti::NdArray<int> element_indices, element_bid;
  ti::NdArray<float> element_restT;
  ti::NdArray<int> element_count;
  // Subsystems whose arrays are allocated only when their switch is on.
  Outlines outlines;
  Constraints constraints;

  WorldConfig config;

  int32_t trigger_count = 0;
  int32_t world_cur_n_bodies = 0;
  int32_t world_cur_n_particles = 0;
  int32_t world_cur_n_elements = 0;

  /// Bodies created but not yet sampled and uploaded, in creation order.
  std::vector<std::shared_ptr<Body>> pending_bodies;
  /// Bodies whose particles were added, by id.
  std::unordered_map<int32_t, std::shared_ptr<Body>> bodies;
  /// Emitters, in creation order (shared with their handles); the world drives them every step.
  std::vector<std::shared_ptr<BodyEmitter>> body_emitters;
  /// Colliders the world rasterises, moves and removes, by id (shared with their handles).
  std::unordered_map<int32_t, std::shared_ptr<Collider>> colliders;
  /// Colliders rasterised once at creation and never visited again, by id.
  std::unordered_map<int32_t, std::shared_ptr<Collider>> no_semantics_colliders;
  /// Triggers, by id (shared with their handles).
  std::unordered_map<int32_t, std::shared_ptr<Trigger>> triggers;

  std::vector<int32_t> bodies_to_remove, collider_ids_to_remove, trigger_ids_to_remove;

  /// Scans the per-body particle counts during compaction; made by the first initialisation.
  std::unique_ptr<ParallelPrefixSum> prefix_sum;

  int32_t frame = 0;
  /// Times the phases of every step (`WorldImpl::GetProfile`).
  StepProfiler profiler;
  bool initialized = false;
  bool offset_pending = false;
  glm::vec2 pending_offset{0.0f, 0.0f};

  /// A one-frame push over a disk of grid nodes, waiting for the next step.
  struct ForceField {
    bool pending = false;
    glm::vec2 force{0.0f, 0.0f};
    float duration = 0.0f;
    glm::vec2 center{0.0f, 0.0f};
    float radius = 0.0f;
  } force_field;

  /// Material-type changes of single bodies that keep their constants (water freezing into ice),
  /// by body id, applied by the next step; a later request for the same body replaces the first.
  std::map<int32_t, MaterialType> phase_changes;

  /// Set while some row of `particle_x_grad` may hold a mesh force: the mesh pass ran since the
  /// array was last cleared whole. With no triangle left, one clearing pass makes it false again.
  bool particle_x_grad_dirty = false;

  /// False from a grid allocation until a substep has cleared the integer grids: nothing else
  /// writes them, so once they hold zeros the substeps leave them out.
  bool integer_grids_cleared = false;

  /// Fast substeps without force field use two grids in turn: each one is one launch whose
  /// particle pass finishes the substep before (through the other grid) and scatters into its own
  /// grid, and whose grid pass clears the other grid for the next substep, so no substep needs a
  /// clearing launch. The last substep's particle pass is a launch of its own. With constraints
  /// a gather launch and the constraint passes run between two such launches. Turn 0 scatters into
  /// `grid_v`/`grid_m`, turn 1 into `grid_v_next`/`grid_m_next`; after a frame the grid of its last
  /// substep is `grid_v`/`grid_m` again (the two are swapped when needed), for whatever reads the
  /// grid between frames.
  struct GridTurns {
    Kernel substep[2];        ///< `substep_on_two_grids` or a variant, one list per turn
    Kernel particle_pass[2];  ///< `g2p_advection_collision` through each turn's grid
    Kernel gather[2];         ///< `g2p` through each turn's grid, for substeps with constraints
    int kernel_variant = -1;  ///< which one: a `MaterialType`, or -1 for the general kernel
    bool wide = false;        ///< the copy launched wider (see `wide_substep_particles`)
    bool deterministic = false;  ///< the copy that sums in fixed point
    bool next_clean = false;  ///< `grid_v_next` and `grid_m_next` hold zeros
    /// `grid_trigger_state` holds zeros: only substeps with triggers mark it.
    bool trigger_state_clean = false;
    /// The nodes outside which both grids hold zeros; nullopt when that is not known. The grid
    /// passes visit these and the nodes the frame's particles can reach, no others.
    std::optional<GridBox> written;
    /// The nodes this frame's particles can reach (see `ReachableNodes`); nullopt when unbounded.
    std::optional<GridBox> reach;
  } grid_turns;

  /// The box of every particle (low x, low y, high x, high y) as the last `calc_aabb` found it;
  /// not a number until the first frame has read it (the substeps then visit the whole grid).
  glm::vec4 particle_box_host{std::numeric_limits<float>::quiet_NaN()};

  /// How frames are divided into substeps (see `SubstepSettings`) and what the last one ran.
  struct Substeps {
    SubstepSettings settings;
    FrameSubsteps last_frame;
    /// The substep time the kernels filled during a step receive as `world_dt`; unset outside a
    /// step, where they receive `config.substep_dt`.
    std::optional<float> taken;
    /// The fastest particle of a moving body as the last `calc_aabb` found it; NaN until read.
    float fastest_particle_speed = std::numeric_limits<float>::quiet_NaN();
    /// The cause the last capped frame's warning named; empty once a frame is not capped.
    std::string capped_cause;
    /// Materials the stability warning has named, at the substep time `warned_substep_dt`.
    std::vector<BodyDeviceRow> warned_rows;
    float warned_substep_dt = 0.0f;
  } substeps;

  /// Materials and heights the too-soft warning has named: one warning for a stream of equal
  /// bodies.
  std::vector<std::pair<BodyDeviceRow, float>> soft_warned;

  std::vector<int32_t> trigger_flags_previous, trigger_flags_current;

  std::vector<float> particle_position_flat;
  std::vector<glm::vec2> particle_position_host;
  std::vector<float> particle_velocity_flat;
  std::vector<glm::vec2> particle_velocity_host;
  std::vector<int> particle_body_id_host, particle_tag_host_buffer, particle_id_host_buffer;

  /// Search tree over `particle_position_host`, for the steps with world query on; null until the
  /// first query after such a step. Built when a query needs it: a step only marks it stale, so
  /// frames that ask nothing of it (trigger flags alone, say) do not pay for it.
  std::unique_ptr<ParticleTree> particle_tree;
  bool particle_tree_stale = false;

  /// One entry per particle slot, 1 = remove at the next step; never shrinks.
  std::vector<int32_t> particle_remove_mask;
  std::vector<int32_t> particle_tag_buffer;

  /// Samples new bodies; made by the first initialisation and kept by later ones.
  std::unique_ptr<BodyBuilder> body_builder;

  int32_t particle_id_counter = 0;
  /// Body ids, which are also body rows: a removed body's row is reused once its particles are
  /// compacted away.
  IdPool body_ids;
  /// The added bodies' next device rows, counted wherever they change; made with the first.
  std::unique_ptr<BodyRowTally> body_rows;
  /// Rows of bodies removed in this step, given back to `body_ids` after its compaction.
  std::vector<int32_t> body_rows_to_free;
  int32_t next_collider_id = 0;
  /// Trigger ids from 1, which are also rows of `trigger_list`; a removed trigger's id is reused.
  IdPool trigger_ids{1};

  bool collider_grid_dirty = false;

  /// Ids of the wall colliders made by the last initialisation.
  std::vector<int32_t> wall_collider_ids;

  /// Set when `Initialize` could not create every resource; the world then does no device work.
  bool initialization_failed = false;

  /// Every sum a later step reads is order-free, so the same calls give the same bits.
  bool deterministic = false;
  bool fixed_point_overflow_reported = false;

  /// The objects the world has saved in snapshots or brought back by restores, by serial: a
  /// restore gives each saved object back to the handles that hold it (or to the C handles that
  /// name its serial) instead of a new object, or the object that took its id, taking its place.
  /// Expired entries are dropped at each save.
  struct SnapshotObjects {
    std::unordered_map<uint64_t, std::weak_ptr<Body>> bodies;
    std::unordered_map<uint64_t, std::weak_ptr<Collider>> colliders;
    std::unordered_map<uint64_t, std::weak_ptr<Trigger>> triggers;
    std::unordered_map<uint64_t, std::weak_ptr<BodyEmitter>> emitters;
  } snapshot_objects;
  /// Names this world in its snapshots: only a snapshot of this world names its objects by serial;
  /// one of another world is matched to the objects of this world by kind and id.
  uint64_t lineage = NewObjectSerial();

};

}  // namespace plumo
