#include "world_picture.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

// The picture shows what only the world's members hold: each particle's body, the collider and
// trigger maps, the constraint counts.
#include "world/world_access.hpp"

namespace demo {

namespace {

constexpr Rgb kBackground{24, 28, 36};
constexpr Rgb kColliderCell{92, 98, 112};
constexpr Rgb kStaticOutline{190, 196, 210};
constexpr Rgb kMovingOutline{255, 160, 40};
constexpr Rgb kTriggerOutline{90, 230, 120};
constexpr Rgb kUnknownParticle{150, 150, 150};
constexpr Rgb kWireframe{255, 200, 210};
constexpr Rgb kConstraint{255, 225, 150};
constexpr float kPi = 3.14159265f;

void AddArc(std::vector<glm::vec2>& ring, glm::vec2 centre, float radius, float from, float to,
            int steps) {
  for (int k = 0; k <= steps; ++k) {
    const float a = from + (to - from) * k / steps;
    ring.push_back(centre + radius * glm::vec2(std::cos(a), std::sin(a)));
  }
}

std::vector<glm::vec2> LocalOutline(const plumo::Shape& shape) {
  std::vector<glm::vec2> ring;
  switch (shape.GetShapeType()) {
    case plumo::ShapeType::Box: {
      const glm::vec2 h = static_cast<const plumo::BoxShape&>(shape).half_extent;
      ring = {{-h.x, -h.y}, {h.x, -h.y}, {h.x, h.y}, {-h.x, h.y}};
      break;
    }
    case plumo::ShapeType::Circle:
      AddArc(ring, {0, 0}, static_cast<const plumo::CircleShape&>(shape).radius, 0, 2 * kPi, 47);
      ring.pop_back();
      break;
    case plumo::ShapeType::Ellipse: {
      const auto& e = static_cast<const plumo::EllipseShape&>(shape);
      for (int k = 0; k < 48; ++k) {
        const float a = 2 * kPi * k / 48;
        ring.push_back({e.radius_a * std::cos(a), e.radius_b * std::sin(a)});
      }
      break;
    }
    case plumo::ShapeType::Capsule: {
      const auto& c = static_cast<const plumo::CapsuleShape&>(shape);
      AddArc(ring, {c.rect_half_length, 0}, c.cap_radius, -0.5f * kPi, 0.5f * kPi, 16);
      AddArc(ring, {-c.rect_half_length, 0}, c.cap_radius, 0.5f * kPi, 1.5f * kPi, 16);
      break;
    }
    case plumo::ShapeType::Polygon:
      ring = static_cast<const plumo::PolygonShape&>(shape).vertices;
      break;
  }
  return ring;
}

}  // namespace

Rgb MaterialColor(plumo::MaterialType type) {
  switch (type) {
    case plumo::MaterialType::Fluid: return {60, 140, 255};
    case plumo::MaterialType::Elastic: return {235, 70, 90};
    case plumo::MaterialType::Snow: return {240, 245, 255};
    case plumo::MaterialType::Sand: return {225, 185, 110};
  }
  return kUnknownParticle;
}

std::vector<glm::vec2> ShapeOutline(const plumo::Shape& shape, const plumo::Kinematics& pose) {
  std::vector<glm::vec2> ring = LocalOutline(shape);
  const float c = std::cos(pose.rotation), s = std::sin(pose.rotation);
  for (glm::vec2& p : ring) p = pose.center + glm::vec2(c * p.x - s * p.y, s * p.x + c * p.y);
  return ring;
}

WorldPicture::WorldPicture(plumo::World& world,
                           std::unordered_map<int, plumo::MaterialType> body_materials)
    : world_(world), body_materials_(std::move(body_materials)) {}

void WorldPicture::Draw(Canvas& canvas) {
  canvas.Clear(kBackground);
  DrawColliderCells(canvas);
  DrawParticles(canvas, 2);
  DrawWireframes(canvas);
  DrawColliderOutlines(canvas);
  DrawTriggerOutlines(canvas);
  DrawConstraints(canvas);
}

void WorldPicture::DrawConstraints(Canvas& canvas) {
  const plumo::WorldConfig config = world_.GetWorldConfig();
  const int lines = plumo::WorldAccess::State(world_).world_cur_n_distance_constraints +
                    2 * plumo::WorldAccess::State(world_).world_cur_n_pulley_constraints;
  if (!config.enable_constraints || !config.enable_debug || lines == 0) return;
  if (constraint_lines_.ndarray().memory == TI_NULL_HANDLE) {
    constraint_lines_ = world_.Runtime().allocate_ndarray<float>(
        {static_cast<uint32_t>(config.max_n_constraints)}, {4}, true);
  }
  world_.ExportDistanceAndPulleyConstraint(constraint_lines_, false);
  world_.Runtime().wait();  // the copy is queued, not done
  constraint_host_.resize(4 * static_cast<size_t>(lines));
  constraint_lines_.read(constraint_host_);
  for (size_t k = 0; k + 3 < constraint_host_.size(); k += 4) {
    const glm::vec2 a(constraint_host_[k], constraint_host_[k + 1]);
    const glm::vec2 b(constraint_host_[k + 2], constraint_host_[k + 3]);
    if (a == b) continue;  // a constraint that stopped acting
    canvas.Line(a, b, 1.5f, kConstraint);
  }
}

void WorldPicture::DrawWireframes(Canvas& canvas) {
  const std::vector<glm::vec2> positions = world_.GetParticlePositionHostBuffer();
  const std::vector<int> ids = world_.GetParticleIdHostBuffer();
  const std::vector<int>& body_ids = plumo::WorldAccess::State(world_).particle_body_id_host;
  const size_t n = std::min({positions.size(), ids.size(), body_ids.size()});
  for (const Wireframe& mesh : wireframes_) {
    // Vertex v is the particle of the body whose id is the body's smallest plus v.
    std::unordered_map<int, glm::vec2> by_id;
    int first = INT_MAX;
    for (size_t i = 0; i < n; ++i) {
      if (body_ids[i] != mesh.body_id) continue;
      by_id[ids[i]] = positions[i];
      first = std::min(first, ids[i]);
    }
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
      for (int k = 0; k < 3; ++k) {
        const auto a = by_id.find(first + mesh.triangles[t + k]);
        const auto b = by_id.find(first + mesh.triangles[t + (k + 1) % 3]);
        if (a != by_id.end() && b != by_id.end())
          canvas.Line(a->second, b->second, 1.0f, kWireframe);
      }
    }
  }
}

void WorldPicture::DrawColliderCells(Canvas& canvas) {
  const plumo::WorldConfig config = world_.GetWorldConfig();
  const glm::ivec2 fine = world_.GetColliderFineGridResolution();
  collider_cells_.resize(static_cast<size_t>(fine.x) * fine.y);
  world_.GetGridColliderNumFineNdarray().read(collider_cells_);  // the step has waited already
  const float h = config.dx / static_cast<float>(config.super_sampling);
  const glm::vec2 low = config.offset, size = config.extent;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      // World position of the pixel centre, then the nearest fine collider cell.
      const glm::vec2 p =
          low + size * glm::vec2((x + 0.5f) / canvas.Width(), 1.0f - (y + 0.5f) / canvas.Height());
      const int i = static_cast<int>(std::lround((p.x - config.offset.x) / h));
      const int j = static_cast<int>(std::lround((p.y - config.offset.y) / h));
      if (i < 0 || j < 0 || i >= fine.x || j >= fine.y) continue;
      if (collider_cells_[static_cast<size_t>(i) * fine.y + j] > 0)
        canvas.SetPixel(x, y, kColliderCell);
    }
  }
}

void WorldPicture::DrawColliderOutlines(Canvas& canvas) {
  for (const auto& [id, collider] : plumo::WorldAccess::State(world_).colliders) {
    const bool moving = collider->kinematics.mobility != plumo::Mobility::Static;
    canvas.Ring(ShapeOutline(*collider->shape, collider->kinematics), moving ? 2.0f : 1.2f,
                moving ? kMovingOutline : kStaticOutline);
  }
}

void WorldPicture::DrawTriggerOutlines(Canvas& canvas) {
  for (const auto& [id, trigger] : plumo::WorldAccess::State(world_).triggers)
    canvas.Ring(ShapeOutline(*trigger->shape, trigger->kinematics), 1.0f, kTriggerOutline);
}

void WorldPicture::DrawParticles(Canvas& canvas, int dot_size) {
  const std::vector<glm::vec2> positions = world_.GetParticlePositionHostBuffer();
  const std::vector<int>& body_ids = plumo::WorldAccess::State(world_).particle_body_id_host;
  for (size_t i = 0; i < positions.size(); ++i) {
    const auto found =
        i < body_ids.size() ? body_materials_.find(body_ids[i]) : body_materials_.end();
    const Rgb color =
        found != body_materials_.end() ? MaterialColor(found->second) : kUnknownParticle;
    canvas.Dot(positions[i], dot_size, color);
  }
}

}  // namespace demo
