// The mesh-body elastic pass of each substep: the energy gradient of every triangle element,
// accumulated per particle for p2g to subtract from the particle force.
#include "device/kernel_call.hpp"
#include "kernels/argument_names.hpp"
#include "world/deterministic_step.hpp"
#include "world/world_impl.hpp"

namespace plumo {

bool WorldImpl::FillLagrangianForceArguments() {
  const bool has_elements = world_cur_n_elements > 0;
  if (!has_elements && !particle_x_grad_dirty) return false;  // nothing to add, nothing to clear
  // Without triangles one launch over every row clears what the last mesh pass left, including
  // rows that compaction moved past the live particles and that new bodies will take.
  const int32_t elements = has_elements ? world_cur_n_elements : 0;
  const int32_t rows = has_elements ? world_cur_n_particles : config.max_n_particles;
  Kernel& pass = MeshForceKernel(*this);
  KernelCall(pass, *this)
      .Set(arg::world_cur_n_elements, elements)
      .ElementRows(elements)
      .Set(arg::world_cur_n_particles, rows)
      .ParticleRows(rows)
      .Set(arg::scale_factor, config.lagrangian_force_scale)
      .Fill();
  if (!has_elements) {
    pass.Launch();
    particle_x_grad_dirty = false;
    return false;
  }
  particle_x_grad_dirty = true;
  return true;
}

}  // namespace plumo
