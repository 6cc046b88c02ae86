/*
 * Sets up a known particle state by overwriting the world's arrays directly, for tests that need
 * exact positions and body parameters. Positions are flattened into scalars on the host and
 * written along with rest values for the other particle arrays; one body's parameters go to row 0,
 * and the live count is set at the end.
 */
#include "particle_setup.hpp"

#include "read_back.hpp"
#include "world/world_access.hpp"

namespace plumo::testing {

// Replaces particles instead of appending: a second call writes from the first row again and
// resets the count. The positions must fit the world's particle capacity.
void PlaceParticles(World& world, const std::vector<glm::vec2>& positions, const RawBody& body) {
  // The writes below need the world's arrays to exist already.
  if (!world.IsInitialized()) world.Initialize();
  const size_t n = positions.size();
  std::vector<float> x, F, Jp(n, 1.0f);
  // Two scalars per position and four per F: positions (1, 2) and (3, 4) give x = 1, 2, 3, 4 and
  // two identity matrices in a row.
  for (const glm::vec2& p : positions) {
    x.push_back(p.x);
    x.push_back(p.y);
    F.insert(F.end(), {1.0f, 0.0f, 0.0f, 1.0f});
  }
  Write(world.Runtime(), WorldAccess::State(world).particle_x, x);
  Write(world.Runtime(), WorldAccess::State(world).particle_v, std::vector<float>(2 * n, 0.0f));
  Write(world.Runtime(), WorldAccess::State(world).particle_C, std::vector<float>(4 * n, 0.0f));
  Write(world.Runtime(), WorldAccess::State(world).particle_F, F);
  Write(world.Runtime(), WorldAccess::State(world).particle_Jp, Jp);
  // Every particle points to body row 0, the row that the body parameters below fill.
  Write(world.Runtime(), WorldAccess::State(world).particle_bid, std::vector<int>(n, 0));
  // Alive and unflagged, as added particles start, so that the step's lifetime pass keeps them.
  Write(world.Runtime(), WorldAccess::State(world).particle_lifetime,
        std::vector<int>(n, 10000000));
  Write(world.Runtime(), WorldAccess::State(world).particle_flags, std::vector<int>(n, 0));
  Write(world.Runtime(), WorldAccess::State(world).body_id, std::vector<int>{0});
  Write(world.Runtime(), WorldAccess::State(world).particle_force, std::vector<float>(2 * n, 0.0f));
  Write(world.Runtime(), WorldAccess::State(world).particle_x_grad,
        std::vector<float>(2 * n, 0.0f));
  Write(world.Runtime(), WorldAccess::State(world).body_material, std::vector<int>{body.material});
  Write(world.Runtime(), WorldAccess::State(world).body_mobility, std::vector<int>{body.mobility});
  Write(world.Runtime(), WorldAccess::State(world).body_p_mass, std::vector<float>{body.p_mass});
  Write(world.Runtime(), WorldAccess::State(world).body_p_vol, std::vector<float>{body.p_vol});
  Write(world.Runtime(), WorldAccess::State(world).body_E, std::vector<float>{body.E});
  Write(world.Runtime(), WorldAccess::State(world).body_nu, std::vector<float>{body.nu});
  Write(world.Runtime(), WorldAccess::State(world).body_is_mesh, std::vector<int>{0});
  // Makes the n rows count as live; `HashWorld`, for one, reads only as many particle rows as this
  // says.
  WorldAccess::State(world).world_cur_n_particles = static_cast<int32_t>(n);
}

}  // namespace plumo::testing
