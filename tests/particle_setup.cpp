/*
 * Puts particles straight into a world's device arrays, without creating bodies, so that a test
 * chooses their exact state. PlaceParticles lists the values of each array on the host and hands
 * them to Upload, which passes them through a staging array to the device. The particle count is
 * set last, once the arrays are filled.
 */
#include "particle_setup.hpp"

#include "plumo/device_array.hpp"

namespace plumo::testing {

namespace {

template <typename T>
void Upload(World& world, const ti::NdArray<T>& target, const std::vector<T>& values) {
  const TiNdArray& d = target.ndarray();
  std::vector<uint32_t> shape(d.shape.dims, d.shape.dims + d.shape.dim_count);
  std::vector<uint32_t> elem(d.elem_shape.dims, d.elem_shape.dims + d.elem_shape.dim_count);
  ti::NdArray<T> staging = AllocateArray<T>(world.Runtime(), shape, elem, true);
  // The copy covers the whole target, so slots past the given values become zero. The values must
  // not outnumber the target's scalars, because std::copy does not check.
  std::vector<T> full(target.scalar_count(), T{});
  std::copy(values.begin(), values.end(), full.begin());
  WriteArray(full, staging);
  CopyArray(staging, target);
  // The staging array is released on return, so the copy has to be finished by then.
  world.Runtime().wait();
}

}  // namespace

void PlaceParticles(World& world, const std::vector<glm::vec2>& positions, const RawBody& body) {
  if (!world.IsInitialized()) world.Initialize();
  const size_t n = positions.size();
  std::vector<float> x, F, Jp(n, 1.0f);
  for (const glm::vec2& p : positions) {
    x.push_back(p.x);
    x.push_back(p.y);
    F.insert(F.end(), {1.0f, 0.0f, 0.0f, 1.0f});
  }
  Upload(world, world.particle_x, x);
  Upload(world, world.particle_v, std::vector<float>(2 * n, 0.0f));
  Upload(world, world.particle_C, std::vector<float>(4 * n, 0.0f));
  Upload(world, world.particle_F, F);
  Upload(world, world.particle_Jp, Jp);
  // Every particle belongs to body 0, the one body whose row is filled below.
  Upload(world, world.particle_bid, std::vector<int>(n, 0));
  Upload(world, world.particle_force, std::vector<float>(2 * n, 0.0f));
  Upload(world, world.particle_x_grad, std::vector<float>(2 * n, 0.0f));
  Upload(world, world.body_material, std::vector<int>{body.material});
  Upload(world, world.body_mobility, std::vector<int>{body.mobility});
  Upload(world, world.body_p_mass, std::vector<float>{body.p_mass});
  Upload(world, world.body_p_vol, std::vector<float>{body.p_vol});
  Upload(world, world.body_E, std::vector<float>{body.E});
  Upload(world, world.body_nu, std::vector<float>{body.nu});
  Upload(world, world.body_is_mesh, std::vector<int>{0});
  world.world_cur_n_particles = static_cast<int32_t>(n);
}

}  // namespace plumo::testing
