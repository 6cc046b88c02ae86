/*
 * Turns scattered particle positions into a filled, soft-edged shape by way of a density grid. Add
 * deposits into density_, Smooth blurs it in place, and Draw samples it through DensityAt at the
 * pixels' world positions. The field persists between calls, so a new picture needs Clear, then
 * the Adds, one Smooth and Draw. The origin low_ is copied at construction, so a canvas whose
 * rectangle moves needs a new object.
 */
#include "splat_surface.hpp"

#include <algorithm>
#include <cmath>

namespace demo {

namespace {

// Density of the surface's edge, in particles per node: a lone particle still shows as a drop.
constexpr float kThreshold = 0.25f;
// Half the width of the soft edge, and how far inside the rim reaches, in the same unit.
constexpr float kEdge = 0.06f;
constexpr float kRimDepth = 0.2f;

float Smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// With t from 0 (a) to 1 (b) a channel stays within 0 to 255; 150 and 45 at t = 0.5 give 97.5,
// rounded to 98.
Rgb Mix(Rgb a, Rgb b, float t) {
  auto channel = [t](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(std::lround(x + t * (static_cast<float>(y) - x)));
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

}  // namespace

SplatSurface::SplatSurface(const Canvas& canvas, float spacing, float particles_per_node)
    : low_(canvas.Low()), inv_spacing_(1.0f / spacing), weight_(1.0f / particles_per_node) {
  const glm::vec2 size = canvas.High() - canvas.Low();
  // The two extra nodes keep the far edge inside a full cell: size 1 at spacing 0.25 gives 6
  // nodes, and the edge at g = 4 still has node 5 above it.
  nx_ = std::max(2, static_cast<int>(std::ceil(size.x * inv_spacing_)) + 2);
  ny_ = std::max(2, static_cast<int>(std::ceil(size.y * inv_spacing_)) + 2);
  density_.assign(static_cast<size_t>(nx_) * ny_, 0.0f);
}

void SplatSurface::Clear() { std::fill(density_.begin(), density_.end(), 0.0f); }

void SplatSurface::Add(glm::vec2 position) {
  const glm::vec2 g = (position - low_) * inv_spacing_;
  // Converting NaN or infinity to int is undefined, so such a position is dropped before the
  // casts.
  if (!std::isfinite(g.x) || !std::isfinite(g.y)) return;
  const glm::ivec2 base(static_cast<int>(std::floor(g.x - 0.5f)),
                        static_cast<int>(std::floor(g.y - 0.5f)));
  // f lies in [0.5, 1.5): g = 3.2 gives base 2 and f = 1.2, with weights 0.045, 0.71 and 0.245.
  // They sum to 1, so a particle away from the border adds weight_ in total.
  const glm::vec2 f = g - glm::vec2(base);
  // Quadratic B-spline weights of the three nodes along each axis.
  const glm::vec2 w[3] = {0.5f * (1.5f - f) * (1.5f - f), 0.75f - (f - 1.0f) * (f - 1.0f),
                          0.5f * (f - 0.5f) * (f - 0.5f)};
  for (int a = 0; a < 3; ++a) {
    const int i = base.x + a;
    if (i < 0 || i >= nx_) continue;
    for (int b = 0; b < 3; ++b) {
      const int j = base.y + b;
      if (j >= 0 && j < ny_)
        density_[static_cast<size_t>(i) * ny_ + j] += weight_ * w[a].x * w[b].y;
    }
  }
}

float SplatSurface::DensityAt(glm::vec2 position) const {
  const glm::vec2 g = (position - low_) * inv_spacing_;
  // Floor sends -0.5 to -1, which the test below rejects; a bare cast would give 0 and read the
  // border cell.
  const int i = static_cast<int>(std::floor(g.x)), j = static_cast<int>(std::floor(g.y));
  if (i < 0 || j < 0 || i + 1 >= nx_ || j + 1 >= ny_) return 0.0f;
  const float fx = g.x - i, fy = g.y - j;
  auto at = [this](int x, int y) { return density_[static_cast<size_t>(x) * ny_ + y]; };
  return (1 - fx) * ((1 - fy) * at(i, j) + fy * at(i, j + 1)) +
         fx * ((1 - fy) * at(i + 1, j) + fy * at(i + 1, j + 1));
}

void SplatSurface::Smooth() {
  // A [1 2 1] / 4 filter along each axis: holes of a node or two in spread-out water close.
  std::vector<float> pass(density_.size());
  // Clamping repeats the border node, so a uniform field stays uniform up to its edge.
  auto at = [this](const std::vector<float>& f, int i, int j) {
    i = std::clamp(i, 0, nx_ - 1);
    j = std::clamp(j, 0, ny_ - 1);
    return f[static_cast<size_t>(i) * ny_ + j];
  };
  // The first pass writes to a separate buffer because later nodes still need their neighbours'
  // unfiltered values.
  for (int i = 0; i < nx_; ++i)
    for (int j = 0; j < ny_; ++j)
      pass[static_cast<size_t>(i) * ny_ + j] = 0.25f * at(density_, i - 1, j) +
                                               0.5f * at(density_, i, j) +
                                               0.25f * at(density_, i + 1, j);
  for (int i = 0; i < nx_; ++i)
    for (int j = 0; j < ny_; ++j)
      density_[static_cast<size_t>(i) * ny_ + j] =
          0.25f * at(pass, i, j - 1) + 0.5f * at(pass, i, j) + 0.25f * at(pass, i, j + 1);
}

void SplatSurface::Draw(Canvas& canvas, Rgb fill, Rgb rim) const {
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const float d = DensityAt(canvas.ToWorld(x, y));
      if (d <= kThreshold - kEdge) continue;
      // Cover rises from 0 at density 0.19 to 1 at 0.31, while the colour goes from rim at 0.25 to
      // fill at 0.45.
      const float cover = Smoothstep(kThreshold - kEdge, kThreshold + kEdge, d);
      const float inside = Smoothstep(kThreshold, kThreshold + kRimDepth, d);
      canvas.BlendPixel(x, y, Mix(rim, fill, inside), cover);
    }
  }
}

}  // namespace demo
