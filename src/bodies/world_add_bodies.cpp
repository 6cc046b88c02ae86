// The road from a creation call to live particles: creation records a body, the next
// initialisation samples it and appends its particles, body row and triangles to the world.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bodies/body_kernel_values.hpp"
#include "bodies/body_row_tally.hpp"
#include "bodies/mesh_triangles.hpp"
#include "bodies/shape_measures.hpp"
#include "bodies/body_builder.hpp"
#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "world/world_impl.hpp"
#include "device/input_checks.hpp"
#include "world/object_detach.hpp"
#include "device/warning.hpp"

namespace plumo {

namespace {

constexpr int kUnlimitedLifetime = 10000000;

uint32_t Rows(const TiNdArray& array) {
  return array.shape.dim_count > 0 ? array.shape.dims[0] : 0u;
}

void PrintTooManyParticles() { PrintPlainWarning("Too many particles!"); }

// Row B - 1 belongs to the compaction's removed particles, so the ids a world hands out are 0 to
// B - 2. Computed in 64 bits: a capacity of INT32_MIN must not wrap.
int64_t LastBodyRow(const WorldState& world) {
  return std::min<int64_t>(world.config.max_n_bodies, Rows(world.body_id.ndarray())) - 2;
}

// The end of the ids a new body may take: before the arrays exist, the rows they will have.
int32_t BodyIdEnd(const WorldState& world) {
  const int64_t rows =
      HoldsMemory(world.body_id) ? LastBodyRow(world) + 2 : world.config.max_n_bodies;
  return static_cast<int32_t>(std::clamp<int64_t>(rows - 1, 0, INT32_MAX));
}

// Triangles a mesh body stages: one per whole triple of its staged index rows.
int StagedTriangles(const Body& body) {
  return body.is_mesh ? static_cast<int>(Rows(body.new_element_indices.ndarray()) / 3) : 0;
}

// A new body joins the pending list with the next id, unless its kinematics, material or points
// could not reach the device; then it is refused with a warning and returned detached (id -1, no world),
// so that nothing done through it reaches any body of the world.
std::shared_ptr<Body> Admit(WorldState& world, std::shared_ptr<Body> body) {
  std::string problem = KinematicsProblem(body->kinematics);
  if (problem.empty()) problem = MaterialProblem(body->material, world.config);
  if (problem.empty()) problem = PointsProblem(body->custom_positions);
  if (!problem.empty()) {
    PrintWarning("the new body is refused: " + problem + ".");
    body->id = -1;
    return body;
  }
  body->id = world.body_ids.Take(BodyIdEnd(world));
  if (body->id < 0) {
    PrintWarning("the new body is refused: all " + std::to_string(BodyIdEnd(world)) +
                 " body rows are in use (max_n_bodies is " +
                 std::to_string(world.config.max_n_bodies) +
                 ", and the last row is reserved); a removed body's row is free again after the "
                 "step that removes it.");
    return body;
  }
  body->world_link = world.link;
  world.pending_bodies.push_back(body);
  return body;
}

// A mesh body keeps its vertices but loses the triangles that have no rest shape; one without any
// triangle left is added as a custom body.
void LeaveOutTrianglesWithoutArea(Body& body) {
  const int dropped = KeepTrianglesWithArea(body.mesh_indices, body.custom_positions);
  if (dropped == 0) return;
  PrintWarning(
      "mesh body " + std::to_string(body.id) + " has " + std::to_string(dropped) +
      (dropped == 1 ? " triangle without area; it is" : " triangles without area; they are") +
      " left out.");
}

// The area each of the body's n particles stands for. A shape body's and a mesh body's particles
// share the area of the shape or of the triangles, so that together they weigh density x area
// whatever the grid; a custom body's particles each take the world's particle area.
float ParticleArea(const Body& body, int n, const WorldConfig& config) {
  double area = 0.0;
  if (body.is_mesh) {
    area = MeshArea(body.custom_positions, body.mesh_indices);
  } else if (!body.is_custom && body.shape) {
    area = ShapeArea(*body.shape);
  }
  const double share = n > 0 ? area / n : 0.0;
  const float p_vol = static_cast<float>(share);
  return p_vol > 0.0f && std::isfinite(p_vol) ? p_vol : config.p_vol;
}

}  // namespace

std::shared_ptr<Body> WorldImpl::CreateBody(const Material& material, const Kinematics& kinematics,
                                            const Shape& shape, int tag, float creation_scale) {
  std::shared_ptr<Body> body = Body::create_shared();
  body->tag = tag;
  body->material = material;
  body->kinematics = kinematics;
  body->shape = shape.clone();
  body->creation_scale = creation_scale;
  return Admit(*this, std::move(body));
}

std::shared_ptr<Body> WorldImpl::CreateCustomBody(const Material& material,
                                                  const Kinematics& kinematics,
                                                  const std::vector<glm::vec2>& local_positions,
                                                  int tag) {
  return CreateMeshBody(material, kinematics, local_positions, {}, tag);
}

std::shared_ptr<Body> WorldImpl::CreateMeshBody(const Material& material,
                                                const Kinematics& kinematics,
                                                const std::vector<glm::vec2>& vertices,
                                                const std::vector<int>& indices, int tag) {
  std::shared_ptr<Body> body = Body::create_shared();
  body->tag = tag;
  body->material = material;
  body->kinematics = kinematics;
  body->is_custom = true;
  body->custom_positions = vertices;
  body->mesh_indices = indices;
  return Admit(*this, std::move(body));
}

bool WorldImpl::CheckBeforeAdd(int n) {
  if (world_cur_n_bodies >= config.max_n_bodies ||
      static_cast<int64_t>(world_cur_n_particles) + n > config.max_n_particles) {
    PrintTooManyParticles();
    return false;
  }
  return true;
}

int WorldImpl::GetSampleCount(std::shared_ptr<Body> body) {
  if (!body || !HoldsMemory(body->new_particle_count)) return 0;
  return ReadCount(runtime, body->new_particle_count);
}

bool WorldImpl::AcceptsBeforeSampling(const Body& body) {
  if (body.id < 0 || body.id > LastBodyRow(*this)) {
    PrintWarning("body id " + std::to_string(body.id) +
                 " has no row in the body arrays (max_n_bodies is " +
                 std::to_string(config.max_n_bodies) + " and row " +
                 std::to_string(static_cast<int64_t>(config.max_n_bodies) - 1) +
                 " is reserved); the body is not added.");
    return false;
  }
  if (!body.is_custom) return true;
  if (body.custom_positions.size() > static_cast<size_t>(BodyBuilder::kMaxParticlesPerBody)) {
    PrintWarning("body " + std::to_string(body.id) + " has " +
                 std::to_string(body.custom_positions.size()) + " points, more than the " +
                 std::to_string(BodyBuilder::kMaxParticlesPerBody) +
                 " a body can have; the body is not added.");
    return false;
  }
  const int n_vertices = static_cast<int>(body.custom_positions.size());
  for (int index : body.mesh_indices) {
    if (index < 0 || index >= n_vertices) {
      PrintWarning("mesh body " + std::to_string(body.id) + " has the triangle index " +
                   std::to_string(index) + " outside its " + std::to_string(n_vertices) +
                   " vertices; the body is not added.");
      return false;
    }
  }
  return true;
}

void WorldImpl::ReleaseRefusedBody(Body& body) {
  if (body.id >= 0) body_ids.Give(body.id);
  Detach(body);
}

void WorldImpl::InitializeBodies() {
  MessageHold hold;  // a hook sees no body half added
  if (pending_bodies.empty() || runtime.runtime() == TI_NULL_HANDLE) return;
  if (!initialized) Initialize();
  if (!CanDoDeviceWork() || !body_builder) return;  // they wait for a usable world
  const float table_scale = BodyBuilder::TableScale(config);
  std::vector<std::shared_ptr<Body>> waiting;
  waiting.swap(pending_bodies);
  for (const std::shared_ptr<Body>& body : waiting) {
    if (!body || body->is_initialized) continue;
    bool added = false;
    if (AcceptsBeforeSampling(*body)) {
      if (!body->mesh_indices.empty()) LeaveOutTrianglesWithoutArea(*body);
      if (!body->is_custom) {
        body_builder->InitializeBody(body, table_scale, config.max_n_particles);
      } else if (!body->mesh_indices.empty()) {
        body_builder->InitializeMeshBody(body);
      } else {
        body_builder->InitializeCustomBody(body);
      }
      added = AddParticlesFromBody(body, false);
    }
    body->is_initialized = true;
    // A refused body is not the world's: it keeps no device memory, and its id, which nothing on
    // the device names, is free for the next body at once.
    if (!added) ReleaseRefusedBody(*body);
  }
}

bool WorldImpl::AddParticlesFromBody(std::shared_ptr<Body> body, bool keep_lifetimes) {
  if (!body || !kernels.add_particles.IsValid() || !kernels.add_elements.IsValid()) return false;
  const int n = GetSampleCount(body);
  body->particle_count = n;
  if (n == 0) {
    PrintWarning("body " + std::to_string(body->id) +
                 " has no particle: its shape is empty, not finite, or smaller than the particle "
                 "spacing; it is added without particles.");
  }
  if (body->id < 0 || body->id > LastBodyRow(*this)) {
    AcceptsBeforeSampling(*body);  // prints why
    return false;
  }
  // The whole body fits or nothing of it is added: its particles, its body row and its triangles.
  const int triangles = StagedTriangles(*body);
  const bool staged = HoldsMemory(body->new_particle_local_x) &&
                      HoldsMemory(body->new_particle_lifetime) &&
                      n <= static_cast<int>(Rows(body->new_particle_local_x.ndarray())) &&
                      n <= static_cast<int>(Rows(body->new_particle_lifetime.ndarray()));
  if (n < 0 || !staged ||
      static_cast<int64_t>(world_cur_n_elements) + triangles > config.max_n_elements) {
    PrintTooManyParticles();
    return false;
  }
  if (!CheckBeforeAdd(n)) return false;
  if (!keep_lifetimes) {
    WriteArray(std::vector<int>(body->new_particle_lifetime.scalar_count(), kUnlimitedLifetime),
               body->new_particle_lifetime);
  }
  body->device_row = DeviceRow(body->material, body->kinematics.mobility,
                               ParticleArea(*body, n, config), body->is_mesh, config);
  KernelCall add(kernels.add_particles, *this);
  SetBodyValues(add, *body, config)
      .Set(arg::new_body_is_mesh, body->is_mesh ? 1 : 0)
      .Set(arg::new_tag, body->tag)
      .Set(arg::new_particle_local_x, body->new_particle_local_x)
      .Set(arg::new_particle_lifetime, body->new_particle_lifetime)
      .Set(arg::new_particle_count, body->new_particle_count)
      .Launch();
  UploadDeviceRow(kernels.write_body_row, *this, body->id, body->device_row);
  if (body->material.type == MaterialType::Rigid) StartRigidState(*body, body->kinematics.rotation);
  if (body->is_mesh) {
    KernelCall(kernels.add_elements, *this)
        .Set(arg::new_body_id, body->id)
        .Set(arg::new_element_num, triangles)
        .Set(arg::new_element_indices, body->new_element_indices)
        .Launch();
    world_cur_n_elements += triangles;
  }
  world_cur_n_bodies += 1;
  world_cur_n_particles += n;
  // Particle ids wrap around after 2^32 particles instead of overflowing.
  particle_id_counter =
      static_cast<int32_t>(static_cast<uint32_t>(particle_id_counter) + static_cast<uint32_t>(n));
  bodies[body->id] = body;
  BodyRows(*this).Count(*body, config);
  WarnIfUnstable(*body);
  WarnIfTooSoft(*body);
  return true;
}

}  // namespace plumo
