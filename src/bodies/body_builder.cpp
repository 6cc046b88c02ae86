#include "bodies/body_builder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "bodies/sample_table.hpp"
#include "bodies/shape_arguments.hpp"
#include "bodies/shape_measures.hpp"
#include "device/module_images.hpp"
#include "device/device_array.hpp"
#include "kernels/argument_names.hpp"
#include "plumo/shapes.hpp"
#include "plumo/triangulation.hpp"
#include "device/kernel_call.hpp"
#include "device/warning.hpp"

namespace plumo {

static_assert(BodyBuilder::kMaxParticlesPerBody == kSampleTableSize,
              "the staging arrays hold exactly one row per table point");

namespace {

constexpr uint32_t kRows = static_cast<uint32_t>(kSampleTableSize);

// Copies of the table on each side of the centre one, along x and y, that hold the shape when the
// table spans `scale` world units: none while it reaches at most half the table's side. Empty when
// more than kMaxTableCopies would be needed (or the scale gives no finite count).
std::optional<glm::ivec2> TableCopies(const Shape& shape, float scale) {
  const glm::dvec2 reach = ShapeReach(shape) / static_cast<double>(scale);
  glm::ivec2 copies(0);
  for (int axis = 0; axis < 2; ++axis) {
    const double beyond = std::ceil(reach[axis] - 0.5);
    if (!(beyond < BodyBuilder::kMaxTableCopies)) return std::nullopt;  // also NaN
    copies[axis] = static_cast<int>(std::max(beyond, 0.0));
  }
  if (static_cast<int64_t>(2 * copies.x + 1) * (2 * copies.y + 1) > BodyBuilder::kMaxTableCopies)
    return std::nullopt;
  return copies;
}

int64_t CopyCount(glm::ivec2 copies) {
  return static_cast<int64_t>(2 * copies.x + 1) * (2 * copies.y + 1);
}

// A staging array the device could not provide would hand a kernel or a write no memory.
bool StagingReady(const Body& body) {
  return HoldsMemory(body.new_particle_local_x) && HoldsMemory(body.new_particle_count) &&
         HoldsMemory(body.new_particle_lifetime) && HoldsMemory(body.new_element_indices);
}

}  // namespace

BodyBuilder::PoissonDiskSampler::PoissonDiskSampler(const ti::Runtime& runtime) {
  samples.resize(kRows);
  for (uint32_t i = 0; i < kRows; ++i) samples[i] = {kSampleTable[2 * i], kSampleTable[2 * i + 1]};
  samples_ndarray = AllocateArray<float>(runtime, {kRows}, {2}, true);
  constexpr uint32_t kBlock = constants::kSampleBlock;  // the sampling kernels' block of points
  sample_scratch = AllocateArray<int>(runtime, {kRows + (kRows + kBlock - 1) / kBlock});
  if (!HoldsMemory(samples_ndarray)) return;
  WriteArray(std::vector<float>(kSampleTable, kSampleTable + 2 * kRows), samples_ndarray);
}

BodyBuilder::BodyBuilder(ti::Runtime& world_runtime) : runtime(world_runtime.borrow()) {
  sampler = std::make_unique<PoissonDiskSampler>(runtime);
  module = kernels::LoadEmbeddedModule(runtime, kernels::ModuleId::ShapeSampling);
  if (!module.IsLoaded()) return;
  generate_box = module.FindKernel("generate_box");
  generate_circle = module.FindKernel("generate_circle");
  generate_ellipse = module.FindKernel("generate_ellipse");
  generate_capsule = module.FindKernel("generate_capsule");
  generate_mesh = module.FindKernel("generate_mesh");
}

BodyBuilder::~BodyBuilder() = default;

bool BodyBuilder::IsUsable() const {
  return module.IsLoaded() && generate_box.IsValid() && generate_circle.IsValid() &&
         generate_ellipse.IsValid() && generate_capsule.IsValid() && generate_mesh.IsValid() &&
         sampler && HoldsMemory(sampler->samples_ndarray) && HoldsMemory(sampler->sample_scratch);
}

void BodyBuilder::AllocateBuffers(std::shared_ptr<Body> body) {
  if (body) AllocateBuffers(*body, kRows);
}

void BodyBuilder::AllocateBuffers(Body& body, uint32_t rows) {
  body.new_particle_local_x = AllocateArray<float>(runtime, {rows}, {2}, true);
  body.new_particle_count = AllocateArray<int>(runtime, {1}, {}, true);
  body.new_particle_lifetime = AllocateArray<int>(runtime, {rows}, {}, true);
  body.new_element_indices = AllocateArray<int>(runtime, {1}, {3}, true);
}

void BodyBuilder::InitializeBody(const std::shared_ptr<Body>& body, float world_scale,
                                 int max_particles) {
  if (!body) return;
  const Shape* shape = body->shape.get();
  const std::optional<glm::ivec2> copies =
      shape ? TableCopies(*shape, world_scale) : std::optional<glm::ivec2>(glm::ivec2(0));
  const int64_t n_copies = copies ? CopyCount(*copies) : 0;
  // One copy keeps today's staging; several hold whatever fits the world, plus one to tell.
  const uint32_t rows = n_copies <= 1
                            ? kRows
                            : static_cast<uint32_t>(std::min<int64_t>(
                                  n_copies * kRows, std::max<int64_t>(max_particles, 0) + 1));
  AllocateBuffers(*body, rows);
  if (!StagingReady(*body)) return;
  if (!copies) {
    PrintWarning("body " + std::to_string(body->id) + " is larger than " +
                 std::to_string(kMaxTableCopies) +
                 " copies of the sample table; it gets no particles.");
  }
  Kernel* kernel = shape && copies
                       ? KernelForShape({&generate_box, &generate_circle, &generate_ellipse,
                                         &generate_capsule, &generate_mesh},
                                        *shape)
                       : nullptr;
  if (kernel != nullptr) {
    // Polygon triangles stay in world units: the kernel scales their corners itself. The two
    // arrays may be released once the launch is queued; the runtime keeps what a queued launch
    // uses.
    ti::NdArray<float> vbo;
    ti::NdArray<int> ibo;
    const bool has_triangles =
        PrepareTriangles(*shape, vbo, ibo, runtime, n_copies * kRows, "body");
    if (shape->GetShapeType() == ShapeType::Polygon && !has_triangles && HoldsMemory(ibo)) {
      WriteArray(std::vector<int>{0}, body->new_particle_count);  // refused: no particles
      return;
    }
    KernelCall call(*kernel);
    SetShapeArguments(call, *shape, world_scale, vbo, ibo);
    call.Set(arg::samples, sampler->samples_ndarray)
        .Set(arg::samples_selected, body->new_particle_local_x)
        .Set(arg::sample_count, body->new_particle_count)
        .Set(arg::sample_scratch, sampler->sample_scratch)
        .Set(arg::world_scale, world_scale)
        .Set(arg::tiles_0, copies->x)
        .Set(arg::tiles_1, copies->y)
        .Set(arg::copy, 0)
        .Launch();
    // Each further copy appends its points after the ones before, in the same order every time.
    for (int64_t copy = 1; copy < n_copies; ++copy) {
      kernel->ReplaceI32(arg::copy, static_cast<int32_t>(copy));
      kernel->Launch();
    }
    return;
  }
  // Nothing to sample from: the count must still be defined for the add path.
  WriteArray(std::vector<int>{0}, body->new_particle_count);
}

void BodyBuilder::StagePositions(Body& body) {
  std::vector<float> flat;
  flat.reserve(2 * body.custom_positions.size());
  for (const glm::vec2& p : body.custom_positions) flat.insert(flat.end(), {p.x, p.y});
  if (!flat.empty()) WriteArray(flat, body.new_particle_local_x);
  WriteArray(std::vector<int>{static_cast<int>(body.custom_positions.size())},
             body.new_particle_count);
}

void BodyBuilder::InitializeCustomBody(const std::shared_ptr<Body>& body) {
  if (!body) return;
  AllocateBuffers(body);
  if (StagingReady(*body)) StagePositions(*body);
}

void BodyBuilder::InitializeMeshBody(const std::shared_ptr<Body>& body) {
  if (!body) return;
  AllocateBuffers(body);
  const uint32_t rows = static_cast<uint32_t>(body->mesh_indices.size());
  body->new_element_indices = AllocateArray<int>(runtime, {rows}, {3}, true);
  body->is_mesh = true;
  if (!StagingReady(*body)) return;
  if (rows > 0) WriteArray(body->mesh_indices, body->new_element_indices);
  StagePositions(*body);
}

}  // namespace plumo
