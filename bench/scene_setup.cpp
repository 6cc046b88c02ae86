// Writes a scene straight into the world's device arrays, as the body upload would leave them.
#include "scene_setup.hpp"

#include <algorithm>
#include <cmath>

#include "plumo/device_array.hpp"

namespace plumo::bench {

namespace {

constexpr int32_t kLifetime = 10000000;  // the lifetime every added particle starts with

template <typename T>
void Upload(World& world, const ti::NdArray<T>& target, const std::vector<T>& values) {
  const TiNdArray& d = target.ndarray();
  std::vector<uint32_t> shape(d.shape.dims, d.shape.dims + d.shape.dim_count);
  std::vector<uint32_t> elem(d.elem_shape.dims, d.elem_shape.dims + d.elem_shape.dim_count);
  ti::NdArray<T> staging = AllocateArray<T>(world.Runtime(), shape, elem, true);
  std::vector<T> full(target.scalar_count(), T{});
  std::copy(values.begin(), values.begin() + std::min(values.size(), full.size()), full.begin());
  WriteArray(full, staging);
  CopyArray(staging, target);
  world.Runtime().wait();
}

}  // namespace

std::vector<Scene> StandardScenes() {
  std::vector<Scene> scenes;
  for (int32_t count : {8000, 32000, 90000}) {
    const std::string size = std::to_string(count / 1000) + "k";
    scenes.push_back({"fluid-" + size, MaterialType::Fluid, count});
    scenes.push_back({"elastic-" + size, MaterialType::Elastic, count});
    scenes.push_back({"sand-" + size, MaterialType::Sand, count});
  }
  return scenes;
}

std::vector<glm::vec2> BlockPositions(int32_t count, float dx) {
  const double area = count * (0.5 * dx) * (0.5 * dx);
  double w = std::sqrt(area), h = w;
  if (w > 0.8) {  // too big for the domain at natural spacing: a wide block, packed denser
    w = 0.9;
    h = std::min(area / w, 0.75);
  }
  const int nx = std::max(1, static_cast<int>(std::ceil(std::sqrt(count * w / h))));
  const int ny = (count + nx - 1) / nx;
  const double x0 = 0.5 - 0.5 * w, y0 = 0.05;
  std::vector<glm::vec2> positions;
  positions.reserve(count);
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx && static_cast<int32_t>(positions.size()) < count; ++i) {
      positions.emplace_back(static_cast<float>(x0 + (i + 0.5) * w / nx),
                             static_cast<float>(y0 + (j + 0.5) * h / ny));
    }
  }
  return positions;
}

void PlaceScene(World& world, const Scene& scene) {
  if (!world.IsInitialized()) world.Initialize();
  const float dx = world.GetWorldConfig().dx;
  const std::vector<glm::vec2> positions = BlockPositions(scene.particle_count, dx);
  const size_t n = positions.size();
  std::vector<float> x, F;
  std::vector<int> ids(n);
  for (size_t i = 0; i < n; ++i) {
    x.insert(x.end(), {positions[i].x, positions[i].y});
    F.insert(F.end(), {1.0f, 0.0f, 0.0f, 1.0f});
    ids[i] = static_cast<int>(i);
  }
  const float p_vol = 0.25f * dx * dx;
  Upload(world, world.particle_x, x);
  Upload(world, world.particle_v, std::vector<float>(2 * n, 0.0f));
  Upload(world, world.particle_C, std::vector<float>(4 * n, 0.0f));
  Upload(world, world.particle_F, F);
  Upload(world, world.particle_Jp, std::vector<float>(n, 1.0f));
  Upload(world, world.particle_bid, std::vector<int>(n, 0));
  Upload(world, world.particle_force, std::vector<float>(2 * n, 0.0f));
  Upload(world, world.particle_x_grad, std::vector<float>(2 * n, 0.0f));
  Upload(world, world.particle_lifetime, std::vector<int>(n, kLifetime));
  Upload(world, world.particle_flags, std::vector<int>(n, 0));
  Upload(world, world.particle_tag, std::vector<int>(n, 0));
  Upload(world, world.particle_id, ids);
  Upload(world, world.body_id, std::vector<int>{0});
  Upload(world, world.body_material, std::vector<int>{static_cast<int>(scene.material)});
  Upload(world, world.body_mobility, std::vector<int>{1});  // Dynamic
  Upload(world, world.body_p_mass, std::vector<float>{p_vol * kDensity});
  Upload(world, world.body_p_vol, std::vector<float>{p_vol});
  Upload(world, world.body_rho, std::vector<float>{1.0f});
  Upload(world, world.body_E, std::vector<float>{kDeviceYoungsModulus});
  Upload(world, world.body_nu, std::vector<float>{kPoissonRatio});
  Upload(world, world.body_is_mesh, std::vector<int>{0});
  world.world_cur_n_particles = static_cast<int32_t>(n);
  world.world_cur_n_bodies = 1;
  world.particle_id_counter = static_cast<int32_t>(n);
  world.body_id_counter = 1;
}

}  // namespace plumo::bench
