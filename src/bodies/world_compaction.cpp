// Compaction: after particles died, the survivors are sorted by body id into a prefix of the
// particle arrays and the triangles that lost a corner are dropped.
#include <algorithm>
#include <cstdint>

#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "world/world_impl.hpp"
#include "kernels/parallel_prefix_sum.hpp"
#include "device/kernel_call.hpp"
#include "device/loop_limit.hpp"

namespace plumo {

namespace {

// The element pass keeps the survivors in order on one thread; it walks this many elements per
// launch, so that the thread's loop stays below the software device's limit.
constexpr int64_t kElementsPerLaunch = 32768;
static_assert(kElementsPerLaunch < kMaxLoopIterationsPerInvocation);

}  // namespace

void WorldImpl::CompactParticles() {
  // The sort scratch of the body ids holds the removed rows' running count until it is reused.
  KernelCall(kernels.calc_body_pcnt, *this).Set(arg::particle_removed_scan, particle_bid_aux).Launch();
  prefix_sum->Run(body_pcnt);  // a usable world always has one
  KernelCall(kernels.calc_prefix_sum_inplace_inclusive, *this)
      .Set(arg::arr, FirstRows(particle_bid_aux.ndarray(), world_cur_n_particles))
      .Launch();
  KernelCall(kernels.reorder_particles, *this)
      .Set(arg::body_pcnt_sum, body_pcnt)
      .Set(arg::particle_removed_scan, particle_bid_aux)
      .Launch();
  // Before the compaction's end: the live count still counts the rows it sorted.
  constraints.RemapParticles(Context());
  // The scratch copies of F and x are free again and have the shapes of C and the force.
  KernelCall(kernels.move_particle_affine_and_force, *this)
      .Set(arg::particle_C_scratch, particle_F_aux)
      .Set(arg::particle_force_scratch, particle_x_aux)
      .Launch();
  if (world_cur_n_elements > 0) {
    // In 64 bits: a count near the i32 limit must not wrap.
    for (int64_t first = 0; first < world_cur_n_elements; first += kElementsPerLaunch) {
      const int64_t end = std::min<int64_t>(first + kElementsPerLaunch, world_cur_n_elements);
      KernelCall(kernels.adjust_elements_after_removing_particles, *this)
          .Set(arg::first_element, static_cast<int32_t>(first))
          .Set(arg::end_element, static_cast<int32_t>(end))
          .Launch();
    }
    world_cur_n_elements = ReadCount(runtime, element_count);
  }
  // world_cur_n_bodies counts bodies, not rows, and is not touched here.
  world_cur_n_particles = ReadCount(runtime, particle_count);
}

}  // namespace plumo
