/*
 * Turns the world's debug exports into a picture: the world traces a grid into line segments, the
 * segments are copied into a host vector, and each one becomes a canvas line. An outline export
 * delivers what was traced last, so in Draw each marching-squares call has to stand directly
 * before its DrawOutline. Both helpers reuse host_, whose contents last only until the next read,
 * and later layers paint over earlier ones.
 */
#include "debug_panel.hpp"

#include <cmath>

namespace demo {

namespace {

constexpr Rgb kBackground{14, 16, 22};
constexpr Rgb kMassOutline{90, 170, 255};
constexpr Rgb kColliderOutline{210, 214, 224};
constexpr Rgb kTriggerOutline{90, 230, 120};
constexpr Rgb kNormal{255, 150, 50};
constexpr float kNormalLength = 0.018f;
// Every fourth fine cell along each axis: about one normal per coarse cell.
constexpr int kNormalStride = 4;

}  // namespace

DebugPanel::DebugPanel(plumo::World& world, ti::Runtime& runtime)
    : world_(world), runtime_(runtime) {
  const plumo::WorldConfig config = world.GetWorldConfig();
  const glm::ivec2 fine = world.GetColliderFineGridResolution();
  lines_ = runtime.allocate_ndarray<float>({static_cast<uint32_t>(config.max_n_outline_lines)}, {4},
                                           true);
  normals_ = runtime.allocate_ndarray<float>({static_cast<uint32_t>(fine.x * fine.y)}, {4}, true);
}

void DebugPanel::Draw(Canvas& canvas) {
  canvas.Clear(kBackground);
  // Half a particle's mass (density 1) marks a node that material reaches.
  world_.MarchingSquares(0.5f * world_.GetWorldConfig().p_vol);
  DrawOutline(canvas, 1.5f, kMassOutline);
  DrawNormals(canvas);
  world_.MarchingSquaresInt(0, 0.5f);  // collider counts: 0 outside
  DrawOutline(canvas, 1.2f, kColliderOutline);
  world_.MarchingSquaresInt(1, -0.5f);  // trigger ids: -1 outside
  DrawOutline(canvas, 1.5f, kTriggerOutline);
}

void DebugPanel::DrawOutline(Canvas& canvas, float thickness, Rgb color) {
  world_.ExportOutlineLinesD2D(lines_);
  host_.resize(lines_.scalar_count());
  lines_.read(host_);
  const glm::vec2 offset = world_.GetWorldOffset();
  for (size_t k = 0; k + 3 < host_.size(); k += 4) {
    const glm::vec2 a(host_[k], host_[k + 1]), b(host_[k + 2], host_[k + 3]);
    // The whole buffer is read rather than a count of used rows, so all-zero rows are dropped
    // here, before a non-zero offset would hide them.
    if (a == glm::vec2(0.0f) && b == glm::vec2(0.0f)) continue;  // an empty row
    canvas.Line(offset + a, offset + b, thickness, color);
  }
}

void DebugPanel::DrawNormals(Canvas& canvas) {
  world_.ExportGridColliderSdfGradFineD2D(normals_, kNormalLength);
  host_.resize(normals_.scalar_count());
  normals_.read(host_);
  const int fine_y = world_.GetColliderFineGridResolution().y;
  for (size_t cell = 0; 4 * cell + 3 < host_.size(); ++cell) {
    // Cells run along y first: with fine_y = 256, cell 1028 is i = 4, j = 4 and is kept, while
    // cell 1029 has j = 5 and is skipped.
    const int i = static_cast<int>(cell) / fine_y, j = static_cast<int>(cell) % fine_y;
    if (i % kNormalStride != 0 || j % kNormalStride != 0) continue;
    const float* r = &host_[4 * cell];
    if (r[0] == r[2] && r[1] == r[3]) continue;  // no direction: away from any collider boundary
    canvas.Line({r[0], r[1]}, {r[2], r[3]}, 1.0f, kNormal);
    canvas.Dot({r[0], r[1]}, 2, kNormal);
  }
}

}  // namespace demo
