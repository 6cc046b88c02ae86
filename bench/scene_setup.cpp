// Builds the benchmark scenes through the body interface, as an application would.
#include "scene_setup.hpp"

#include <algorithm>
#include <cmath>

#include "plumo/kinematics.hpp"

namespace plumo::bench {

namespace {
constexpr size_t kMaxBodyParticles = 50000;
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
  const float dx = world.GetWorldConfig().dx;
  // The world multiplies Young's modulus by 1e6 on its way to the device (the default scaling).
  const float youngs_modulus = world.GetWorldConfig().scale_E_by_1e6 != 0
                                   ? kDeviceYoungsModulus * 1e-6f
                                   : kDeviceYoungsModulus;
  const Material material(scene.material, kDensity, youngs_modulus, kPoissonRatio);
  Kinematics kinematics;  // local positions are world positions
  kinematics.mobility = Mobility::Dynamic;
  // A body holds at most the sampler's table size (53770 particles): bigger blocks are cut into
  // equal bands of rows, one body each.
  const std::vector<glm::vec2> positions = BlockPositions(scene.particle_count, dx);
  const size_t bodies = (positions.size() + kMaxBodyParticles - 1) / kMaxBodyParticles;
  const size_t per_body = bodies == 0 ? 0 : (positions.size() + bodies - 1) / bodies;
  for (size_t start = 0; start < positions.size(); start += per_body) {
    const size_t end = std::min(start + per_body, positions.size());
    world.CreateCustomBody(material, kinematics,
                           std::vector<glm::vec2>(positions.begin() + start, positions.begin() + end), 0);
  }
  world.GetCurrentParticleCount();  // samples and uploads the body now, outside the timed frames
  world.Runtime().wait();
}

}  // namespace plumo::bench
