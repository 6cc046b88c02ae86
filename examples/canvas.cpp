/*
 * Draws into an RGB image held in memory: shapes given in world coordinates are mapped to pixel
 * space, cut to the image, and written through one bounds-checked blend. Pixels take three bytes
 * each, row by row from the top, and later calls paint over earlier ones, so call order decides
 * what shows. Dot sizes and line thicknesses are in pixels and don't scale with the world window.
 * The result can be resampled into another canvas or written out as a PNG.
 */
#include "canvas.hpp"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace demo {

Canvas::Canvas(int width, int height, glm::vec2 low, glm::vec2 high)
    : width_(width),
      height_(height),
      low_(low),
      high_(high),
      pixels_(static_cast<size_t>(width) * height * 3, 0) {}

void Canvas::Clear(Rgb color) {
  for (size_t i = 0; i < pixels_.size(); i += 3) {
    pixels_[i] = color.r;
    pixels_[i + 1] = color.g;
    pixels_[i + 2] = color.b;
  }
}

void Canvas::SetPixel(int x, int y, Rgb color) { BlendPixel(x, y, color, 1.0f); }

// Off-image coordinates are dropped here, so callers needn't clip. Channels move towards the
// colour by alpha and truncate: 100 towards 200 at 0.25 gives 125.
void Canvas::BlendPixel(int x, int y, Rgb color, float alpha) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
  const float a = std::clamp(alpha, 0.0f, 1.0f);
  p[0] = static_cast<uint8_t>(p[0] + a * (color.r - p[0]));
  p[1] = static_cast<uint8_t>(p[1] + a * (color.g - p[1]));
  p[2] = static_cast<uint8_t>(p[2] + a * (color.b - p[2]));
}

// The result is fractional and unclamped. On a 200x100 canvas over (0,0) to (2,1), world (0.5,
// 0.25) lands at (50, 75).
glm::vec2 Canvas::ToPixel(glm::vec2 world) const {
  const glm::vec2 t = (world - low_) / (high_ - low_);
  // Image rows run downwards while world y runs upwards.
  return {t.x * width_, (1.0f - t.y) * height_};
}

// Inverse of ToPixel, taken at the pixel's centre, hence the added halves.
glm::vec2 Canvas::ToWorld(int x, int y) const {
  const glm::vec2 t((x + 0.5f) / width_, 1.0f - (y + 0.5f) / height_);
  return low_ + t * (high_ - low_);
}

void Canvas::Triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Rgb color) {
  const glm::vec2 pa = ToPixel(a), pb = ToPixel(b), pc = ToPixel(c);
  auto edge = [](glm::vec2 p, glm::vec2 q, glm::vec2 r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  // Twice the signed area; dividing by it below makes inside weights positive for either winding,
  // and a degenerate triangle must leave first.
  const float area = edge(pa, pb, pc);
  if (area == 0.0f) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({pa.x, pb.x, pc.x}))));
  const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(std::max({pa.x, pb.x, pc.x}))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({pa.y, pb.y, pc.y}))));
  const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(std::max({pa.y, pb.y, pc.y}))));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const glm::vec2 p(x + 0.5f, y + 0.5f);
      // Inside when the three edge functions share the triangle's winding.
      const float w0 = edge(pb, pc, p) / area, w1 = edge(pc, pa, p) / area,
                  w2 = edge(pa, pb, p) / area;
      if (w0 >= 0.0f && w1 >= 0.0f && w2 >= 0.0f) SetPixel(x, y, color);
    }
  }
}

void Canvas::Dot(glm::vec2 world, int size, Rgb color) {
  const glm::vec2 p = ToPixel(world);
  // Centres the square on the point: size 3 at x = 10.2 starts at 9 and covers 9 to 11.
  const int x0 = static_cast<int>(std::floor(p.x - 0.5f * size + 0.5f));
  const int y0 = static_cast<int>(std::floor(p.y - 0.5f * size + 0.5f));
  for (int dy = 0; dy < size; ++dy)
    for (int dx = 0; dx < size; ++dx) SetPixel(x0 + dx, y0 + dy, color);
}

void Canvas::Line(glm::vec2 a, glm::vec2 b, float thickness, Rgb color) {
  const glm::vec2 pa = ToPixel(a), pb = ToPixel(b);
  const float r = 0.5f * thickness;
  const int x0 = static_cast<int>(std::floor(std::min(pa.x, pb.x) - r - 1));
  const int x1 = static_cast<int>(std::ceil(std::max(pa.x, pb.x) + r + 1));
  const int y0 = static_cast<int>(std::floor(std::min(pa.y, pb.y) - r - 1));
  const int y1 = static_cast<int>(std::ceil(std::max(pa.y, pb.y) + r + 1));
  const glm::vec2 d = pb - pa;
  // The lower bound avoids 0/0 when both ends coincide; the line then becomes a round dot.
  const float len2 = std::max(glm::dot(d, d), 1e-12f);
  // Distance of each pixel centre to the segment, with one pixel of soft edge.
  for (int y = std::max(y0, 0); y <= std::min(y1, height_ - 1); ++y) {
    for (int x = std::max(x0, 0); x <= std::min(x1, width_ - 1); ++x) {
      const glm::vec2 c(x + 0.5f, y + 0.5f);
      const float t = std::clamp(glm::dot(c - pa, d) / len2, 0.0f, 1.0f);
      const float dist = glm::length(c - (pa + t * d));
      // Coverage fades across the rim: with thickness 2 it is full up to distance 0.5, half at 1
      // and gone at 1.5. BlendPixel clamps values above 1.
      if (dist < r + 0.5f) BlendPixel(x, y, color, r + 0.5f - dist);
    }
  }
}

// The modulo joins the last point to the first; an empty list draws nothing.
void Canvas::Ring(const std::vector<glm::vec2>& points, float thickness, Rgb color) {
  for (size_t i = 0; i < points.size(); ++i)
    Line(points[i], points[(i + 1) % points.size()], thickness, color);
}

void Canvas::Paste(const Canvas& source, int x, int y, int w, int h) {
  for (int py = 0; py < h; ++py) {
    // Nearest-sample scaling: 100 source rows into h = 50 map target row 10 to source row 20.
    const int sy = std::min(source.height_ - 1, py * source.height_ / h);
    for (int px = 0; px < w; ++px) {
      const int sx = std::min(source.width_ - 1, px * source.width_ / w);
      const uint8_t* s = &source.pixels_[(static_cast<size_t>(sy) * source.width_ + sx) * 3];
      SetPixel(x + px, y + py, Rgb{s[0], s[1], s[2]});
    }
  }
}

bool Canvas::SavePng(const std::string& path) const {
  return stbi_write_png(path.c_str(), width_, height_, 3, pixels_.data(), width_ * 3) != 0;
}

}  // namespace demo
