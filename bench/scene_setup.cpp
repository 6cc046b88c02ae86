// Builds the benchmark scenes through the body interface, as an application would: each block is
// one or more box bodies sampled from the library's Poisson-disk table.
#include "scene_setup.hpp"

#include <algorithm>
#include <cmath>

#include "bodies/body_builder.hpp"
#include "plumo/kinematics.hpp"
#include "plumo/shapes.hpp"
#include "device/device_array.hpp"
#include "world/kernel_table.hpp"
#include "world/world_access.hpp"

namespace plumo::bench {

namespace {

constexpr float kFloorGap = 0.05f;             // bottom of every block, just above the floor wall
constexpr float kMaxBlockSide = 0.8f;          // largest box, in units of the world's larger side
constexpr float kTableMinSpacing = 0.003534f;  // closest two table points, same units
constexpr double kPi = 3.14159265358979323846;

/// Sorted Chebyshev distances max(|x|, |y|) of the table points from the table centre, computed
/// as the sampling kernel does (f32): a square box of half side h selects exactly the points
/// whose distance is below h.
std::vector<float> SortedSquareDistances(World& world) {
  const BodyBuilder::PoissonDiskSampler sampler(world.Runtime());
  std::vector<float> d;
  d.reserve(sampler.samples.size());
  for (const glm::vec2& s : sampler.samples) {
    d.push_back(std::max(std::fabs(s.x - 0.5f), std::fabs(s.y - 0.5f)));
  }
  std::sort(d.begin(), d.end());
  return d;
}

/// Half side, in table units, of the square box that selects exactly `count` table points
/// (count < table size): halfway between the count-th and the next distance.
float HalfSideFor(const std::vector<float>& distances, int32_t count) {
  if (count <= 0) return 0.0f;
  return 0.5f * (distances[count - 1] + distances[count]);
}

}  // namespace

WorldConfig SceneConfig(float substep_dt, bool world_query, int32_t grid) {
  WorldConfig config;
  config.n_grid = {grid, grid};
  config.substep_dt = substep_dt;
  config.has_initial_wall_boundary = true;
  config.enable_world_query = world_query;
  config.UpdateDerivedFields();
  return config;
}

std::vector<Scene> StandardScenes() {
  std::vector<Scene> scenes;
  for (int32_t count : {8000, 32000, 90000}) {
    const std::string size = std::to_string(count / 1000) + "k";
    scenes.push_back({"fluid-" + size, MaterialType::Fluid, count});
    scenes.push_back({"elastic-" + size, MaterialType::Elastic, count});
    scenes.push_back({"sand-" + size, MaterialType::Sand, count});
  }
  for (int32_t count : {8000, 32000}) {
    scenes.push_back(
        {"water-" + std::to_string(count / 1000) + "k", MaterialType::Fluid, count, 1.0f, 400.0f});
  }
  return scenes;
}

void PlaceScene(World& world, const Scene& scene) {
  if (scene.particle_count <= 0) return;
  const WorldConfig& config = world.GetWorldConfig();
  const float world_scale = BodyBuilder::TableScale(config);  // what the sampler uses
  // The world multiplies Young's modulus by 1e6 on its way to the device (the default scaling).
  const float E = scene.device_youngs_modulus;
  const float youngs_modulus = config.scale_E_by_1e6 != 0 ? E * 1e-6f : E;
  const Material material(scene.material, scene.density, youngs_modulus, kPoissonRatio);

  // One box holds at most the table points of a kMaxBlockSide square (about 34k at the table's
  // natural density of 53770 per unit area). A bigger block, such as 90k in the unit domain (more
  // than the whole table), is built as `layers` equal boxes over the same square: the same point
  // pattern several times, each copy shifted by half the table's minimum spacing in a different
  // direction so that no two particles coincide and each table point becomes a small cluster.
  // The block is then `layers` times denser (90k: 3 x 30000, about 10 particles per cell) and
  // still rests on the floor with room above it.
  const std::vector<float> distances = SortedSquareDistances(world);
  const auto largest = static_cast<int32_t>(
      std::lower_bound(distances.begin(), distances.end(), 0.5f * kMaxBlockSide) -
      distances.begin());
  const int32_t layers = (scene.particle_count + largest - 1) / largest;
  const int32_t per_layer = scene.particle_count / layers;
  const int32_t remainder = scene.particle_count - per_layer * layers;

  for (int32_t k = 0; k < layers; ++k) {
    // The first boxes take one extra particle each when the count does not divide evenly.
    const float half_side =
        HalfSideFor(distances, per_layer + (k < remainder ? 1 : 0)) * world_scale;
    const double angle = 2.0 * kPi * k / layers;
    const float shift = layers > 1 ? 0.5f * kTableMinSpacing * world_scale : 0.0f;
    Kinematics kinematics;
    kinematics.center = config.offset + glm::vec2(0.5f * config.extent.x +
                                                      shift * static_cast<float>(std::cos(angle)),
                                                  kFloorGap * world_scale + half_side +
                                                      shift * static_cast<float>(std::sin(angle)));
    kinematics.mobility = Mobility::Dynamic;
    world.CreateBody(material, kinematics, BoxShape(glm::vec2(half_side)), 0);
  }
  world.GetCurrentParticleCount();  // samples and uploads the bodies now, outside the timed frames
  world.Runtime().wait();
}

std::vector<float> LivePositions(World& world) {
  const WorldState& state = WorldAccess::State(world);
  const int n = state.world_cur_n_particles;
  if (n <= 0) return {};
  CopyArray(state.particle_x, state.particle_x_host);
  world.Runtime().wait();
  std::vector<float> x(2 * static_cast<size_t>(n));
  ReadArray(state.particle_x_host, x);
  return x;
}

uint64_t DispatchesSoFar(const World& world) {
  const WorldState& state = WorldAccess::State(world);
  uint64_t total = 0;
  for (const KernelEntry& entry : WorldKernelTable()) {
    total += (state.kernels.*entry.member).Launches() * entry.signature->dispatches;
  }
  // The two-grid substeps launch one copy of their kernel and of the particle pass per grid.
  for (const auto* lists : {&state.grid_turns.substep, &state.grid_turns.particle_pass}) {
    for (const Kernel& turn : *lists) total += turn.Launches() * turn.Signature()->dispatches;
  }
  return total;
}

}  // namespace plumo::bench
