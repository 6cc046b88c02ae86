/*
 * Paints the state of a plumo world onto a canvas from back to front, so that later passes cover
 * earlier ones. Draw reads the particles once into particles_, and the surface, mesh and dot
 * passes all work from that copy, so they have to come after the read. A particle gets its colour
 * through its body id, which the caller's map turns into a material. Collider and trigger outlines
 * are built in the shape's own frame and then placed by its pose. The splat surface and the
 * constraint buffers are kept from one picture to the next.
 */
#include "world_picture.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace demo {

namespace {

constexpr Rgb kBackground{24, 28, 36};
constexpr Rgb kColliderCell{92, 98, 112};
constexpr Rgb kStaticOutline{190, 196, 210};
constexpr Rgb kMovingOutline{255, 160, 40};
constexpr Rgb kTriggerOutline{90, 230, 120};
constexpr Rgb kUnknownParticle{150, 150, 150};
constexpr Rgb kConstraint{255, 225, 150};
constexpr float kPi = 3.14159265f;

/// Fill and rim of a material's surface: water gets a light surface line, solids a dark outline.
struct SurfaceColors {
  Rgb fill, rim;
};

SurfaceColors ColorsOf(plumo::MaterialType type) {
  switch (type) {
    case plumo::MaterialType::Fluid: return {{45, 115, 235}, {150, 205, 255}};
    case plumo::MaterialType::Elastic: return {{225, 60, 85}, {110, 20, 40}};
    case plumo::MaterialType::Snow: return {{238, 243, 252}, {150, 170, 205}};
    case plumo::MaterialType::Sand: return {{215, 175, 100}, {140, 100, 50}};
    case plumo::MaterialType::Rigid: return {{160, 105, 60}, {60, 35, 15}};
  }
  // Reached for a value outside the listed materials, which then shows as grey.
  return {kUnknownParticle, kUnknownParticle};
}

// Solid bodies of fewer particles are drawn as beads rather than a surface.
constexpr int kSurfaceParticles = 16;

// Halves the distance to white: a channel of 45 becomes (45 + 255) / 2 = 150. The sum is computed
// as int, so it does not wrap at 255.
Rgb Lighter(Rgb c) {
  return {static_cast<uint8_t>((c.r + 255) / 2), static_cast<uint8_t>((c.g + 255) / 2),
          static_cast<uint8_t>((c.b + 255) / 2)};
}

// Appends steps + 1 points, both end angles included. Angles are in radians, and steps must be
// positive because it divides.
void AddArc(std::vector<glm::vec2>& ring, glm::vec2 centre, float radius, float from, float to,
            int steps) {
  for (int k = 0; k <= steps; ++k) {
    const float a = from + (to - from) * k / steps;
    ring.push_back(centre + radius * glm::vec2(std::cos(a), std::sin(a)));
  }
}

// The shape's type tag picks the cast, so the tag has to match the real class. A type without a
// case gives an empty ring.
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
      // The arc ends at 2 pi, on top of its first point. Dropping that point leaves 47 distinct
      // corners, and the ring closes itself.
      ring.pop_back();
      break;
    case plumo::ShapeType::Ellipse: {
      const auto& e = static_cast<const plumo::EllipseShape&>(shape);
      for (int k = 0; k < 48; ++k) {
        // k stops at 47, short of the full turn, so no duplicate point arises here.
        const float a = 2 * kPi * k / 48;
        ring.push_back({e.radius_a * std::cos(a), e.radius_b * std::sin(a)});
      }
      break;
    }
    case plumo::ShapeType::Capsule: {
      const auto& c = static_cast<const plumo::CapsuleShape&>(shape);
      // Right cap from bottom to top, then left cap from top to bottom. The straight sides need no
      // points of their own: they are the ring's segments between the two caps.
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

Rgb MaterialColor(plumo::MaterialType type) { return ColorsOf(type).fill; }

std::vector<glm::vec2> ShapeOutline(const plumo::Shape& shape, const plumo::Kinematics& pose) {
  std::vector<glm::vec2> ring = LocalOutline(shape);
  // Rotates about the shape's local origin first and then shifts by the centre. With a rotation of
  // pi / 2, the local point (1, 0) lands at the centre plus (0, 1).
  const float c = std::cos(pose.rotation), s = std::sin(pose.rotation);
  for (glm::vec2& p : ring) p = pose.center + glm::vec2(c * p.x - s * p.y, s * p.x + c * p.y);
  return ring;
}

// Keeps a reference to the world, which must therefore outlive this object.
WorldPicture::WorldPicture(plumo::World& world,
                           std::unordered_map<int, plumo::MaterialType> body_materials)
    : world_(world), body_materials_(std::move(body_materials)) {}

void WorldPicture::Draw(Canvas& canvas) {
  canvas.Clear(kBackground);
  DrawColliderCells(canvas);
  particles_.Read(world_);
  DrawSurfaces(canvas);
  DrawMeshes(canvas);
  if (show_particles_) DrawParticles(canvas, 2);
  DrawColliderOutlines(canvas);
  DrawTriggerOutlines(canvas);
  DrawConstraints(canvas);
}

// Empty both for a slot past the end of this frame's particles and for a body missing from the
// map.
std::optional<plumo::MaterialType> WorldPicture::MaterialOfSlot(size_t slot) const {
  if (slot >= particles_.body_ids.size()) return std::nullopt;
  const auto found = body_materials_.find(particles_.body_ids[slot]);
  if (found == body_materials_.end()) return std::nullopt;
  return found->second;
}

void WorldPicture::DrawSurfaces(Canvas& canvas) {
  // A node per grid cell, which holds four particles at rest.
  const float spacing = world_.GetWorldConfig().dx;
  // The field covers the canvas's rectangle, which moves with a scrolling domain.
  if (!surface_ || surface_canvas_ != glm::ivec2(canvas.Width(), canvas.Height()) ||
      surface_spacing_ != spacing || surface_low_ != canvas.Low()) {
    // Built anew when the canvas size, its low corner or the spacing differs from the recorded
    // values, and otherwise reused. The three records below must be updated with it, or the next
    // picture would compare against stale ones.
    surface_.emplace(canvas, spacing, 4.0f);
    surface_canvas_ = {canvas.Width(), canvas.Height()};
    surface_spacing_ = spacing;
    surface_low_ = canvas.Low();
  }
  // Solid bodies of a few particles (a rope, a weight) have no surface to speak of: they are drawn
  // as beads, and mesh bodies as their triangles. Water is one surface however it was poured: a
  // drop of a few particles joins the surface of the water around it.
  const std::vector<glm::vec2>& positions = particles_.positions;
  const std::vector<int32_t>& body_ids = particles_.body_ids;
  std::unordered_map<int, int> particles_of;
  for (int32_t body : body_ids) ++particles_of[body];
  // Must follow the counting, which would otherwise raise the -1 mark back to a normal count.
  for (const Wireframe& mesh : wireframes_) particles_of[mesh.body_id] = -1;
  auto splatted = [&](size_t slot) {
    const int n = particles_of[body_ids[slot]];  // -1 for a mesh body
    // An elastic body of 5 particles fails both tests and becomes beads, while 5 particles of
    // fluid pass the second. The -1 of a mesh body fails both.
    return n >= kSurfaceParticles || (n > 0 && MaterialOfSlot(slot) == plumo::MaterialType::Fluid);
  };
  // Sand and soft solids first, so that water and snow lie over what they flow around; rigid
  // bodies last, whole, so that a floating crate shows its shape.
  for (plumo::MaterialType type :
       {plumo::MaterialType::Sand, plumo::MaterialType::Elastic, plumo::MaterialType::Snow,
        plumo::MaterialType::Fluid, plumo::MaterialType::Rigid}) {
    // One field serves all the materials in turn, so the previous one has to be wiped first.
    surface_->Clear();
    bool any = false;
    for (size_t i = 0; i < positions.size(); ++i) {
      // An unknown material compares unequal to every type, so such particles never enter a
      // surface.
      if (MaterialOfSlot(i) != type || !splatted(i)) continue;
      surface_->Add(positions[i]);
      any = true;
    }
    if (!any) continue;
    surface_->Smooth();
    surface_->Draw(canvas, ColorsOf(type).fill, ColorsOf(type).rim);
  }
  // Converts 0.8 of a grid cell to pixels, with a minimum of 3. For a spacing of 0.01 on a canvas
  // 1 unit wide and 800 pixels across this gives 6.4, which the cast below cuts to 6.
  const float bead =
      std::max(3.0f, 0.8f * spacing / (canvas.High().x - canvas.Low().x) * canvas.Width());
  for (size_t i = 0; i < positions.size(); ++i) {
    const std::optional<plumo::MaterialType> type = MaterialOfSlot(i);
    if (type && particles_of[body_ids[i]] >= 0 && !splatted(i))
      canvas.Dot(positions[i], static_cast<int>(bead), ColorsOf(*type).fill);
  }
}

void WorldPicture::DrawConstraints(Canvas& canvas) {
  const plumo::WorldConfig config = world_.GetWorldConfig();
  // A distance constraint exports one line and a pulley two: 3 distance constraints and 2 pulleys
  // make 7 lines, or 28 floats.
  const int lines = world_.GetDistanceConstraintCount() + 2 * world_.GetPulleyConstraintCount();
  if (!config.enable_constraints || !config.enable_debug || lines == 0) return;
  // Allocated on the first picture that has lines to draw, then reused. The early return above
  // keeps worlds without constraints from allocating it.
  if (constraint_lines_.ndarray().memory == TI_NULL_HANDLE) {
    constraint_lines_ = world_.Runtime().allocate_ndarray<float>(
        {static_cast<uint32_t>(config.max_n_constraints)}, {4}, true);
  }
  world_.ExportDistanceAndPulleyConstraint(constraint_lines_, false);
  world_.Runtime().wait();  // the copy is queued, not done
  // Sized to the lines in use rather than to the array's full capacity, so the read and the loop
  // stop at the last of them.
  constraint_host_.resize(4 * static_cast<size_t>(lines));
  constraint_lines_.read(constraint_host_);
  for (size_t k = 0; k + 3 < constraint_host_.size(); k += 4) {
    const glm::vec2 a(constraint_host_[k], constraint_host_[k + 1]);
    const glm::vec2 b(constraint_host_[k + 2], constraint_host_[k + 3]);
    if (a == b) continue;  // a constraint that stopped acting
    canvas.Line(a, b, 1.5f, kConstraint);
  }
}

void WorldPicture::DrawMeshes(Canvas& canvas) {
  const std::vector<int32_t>& ids = particles_.ids;
  for (const Wireframe& mesh : wireframes_) {
    // Vertex v is the particle of the body whose id is the body's smallest plus v.
    std::unordered_map<int, glm::vec2> by_id;
    int first = INT_MAX;
    // Stays empty when the body has no particles this frame or no known material. The mesh is then
    // skipped.
    std::optional<plumo::MaterialType> type;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (particles_.body_ids[i] != mesh.body_id) continue;
      by_id[ids[i]] = particles_.positions[i];
      first = std::min(first, ids[i]);
      type = MaterialOfSlot(i);
    }
    if (!type) continue;  // removed, or not added yet
    const SurfaceColors colors = ColorsOf(*type);
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
      const glm::vec2* corner[3] = {};
      for (int k = 0; k < 3; ++k) {
        // With a smallest id of 120, vertex index 3 looks up particle 123. The pointers stay valid
        // because by_id no longer changes in this loop.
        const auto found = by_id.find(first + mesh.triangles[t + k]);
        if (found != by_id.end()) corner[k] = &found->second;
      }
      // A triangle that has lost a corner particle is left out, while the rest of the mesh is
      // still drawn.
      if (!corner[0] || !corner[1] || !corner[2]) continue;
      canvas.Triangle(*corner[0], *corner[1], *corner[2], colors.fill);
      for (int k = 0; k < 3; ++k)
        canvas.Line(*corner[k], *corner[(k + 1) % 3], 1.0f, Lighter(colors.fill));
    }
  }
}

void WorldPicture::DrawColliderCells(Canvas& canvas) {
  const plumo::WorldConfig config = world_.GetWorldConfig();
  const glm::ivec2 fine = world_.GetColliderFineGridResolution();
  collider_cells_.resize(static_cast<size_t>(fine.x) * fine.y);
  world_.GetGridColliderNumFineNdarray().read(collider_cells_);  // the step has waited already
  // Size of a fine cell: a dx of 0.01 with a super-sampling of 2 gives 0.005.
  const float h = config.dx / static_cast<float>(config.super_sampling);
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      // The fine collider cell nearest to the pixel's centre.
      const glm::vec2 p = canvas.ToWorld(x, y);
      // Fine cell i is centred at offset + i * h. With no offset and h = 0.005, x = 0.013 gives
      // 2.6 and rounds to cell 3.
      const int i = static_cast<int>(std::lround((p.x - config.offset.x) / h));
      const int j = static_cast<int>(std::lround((p.y - config.offset.y) / h));
      if (i < 0 || j < 0 || i >= fine.x || j >= fine.y) continue;
      // The grid is stored with y running fastest: for fine.y = 256, cell (2, 5) is entry 2 * 256
      // + 5 = 517. The cast makes the product a size_t, so it cannot overflow int.
      if (collider_cells_[static_cast<size_t>(i) * fine.y + j] > 0)
        canvas.SetPixel(x, y, kColliderCell);
    }
  }
}

void WorldPicture::DrawColliderOutlines(Canvas& canvas) {
  for (const plumo::ColliderHandle& collider : world_.GetColliders()) {
    // Any mobility other than Static counts as moving. The outline uses the host's pose, which
    // reaches the grid at the next frame, so it can run ahead of the painted cells.
    const bool moving = collider->kinematics.mobility != plumo::Mobility::Static;
    canvas.Ring(ShapeOutline(*collider->shape, collider->kinematics), moving ? 2.0f : 1.2f,
                moving ? kMovingOutline : kStaticOutline);
  }
}

void WorldPicture::DrawTriggerOutlines(Canvas& canvas) {
  for (const plumo::TriggerHandle& trigger : world_.GetTriggers())
    canvas.Ring(ShapeOutline(*trigger->shape, trigger->kinematics), 1.0f, kTriggerOutline);
}

void WorldPicture::DrawParticles(Canvas& canvas, int dot_size) {
  for (size_t i = 0; i < particles_.positions.size(); ++i) {
    // Dots are lighter than the material's fill, so they stand out on their own surface. Particles
    // of unknown material appear in this pass alone, in grey.
    const std::optional<plumo::MaterialType> type = MaterialOfSlot(i);
    canvas.Dot(particles_.positions[i], dot_size,
               type ? Lighter(MaterialColor(*type)) : kUnknownParticle);
  }
}

}  // namespace demo
