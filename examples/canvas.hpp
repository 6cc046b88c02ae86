#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace demo {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

/// An RGB picture of a rectangle of the world, y up: world `low` is the bottom-left pixel corner.
class Canvas {
 public:
  Canvas(int width, int height, glm::vec2 low, glm::vec2 high);

  int Width() const { return width_; }
  int Height() const { return height_; }
  glm::vec2 Low() const { return low_; }
  glm::vec2 High() const { return high_; }
  /// The world position of a pixel's centre.
  glm::vec2 ToWorld(int x, int y) const;
  /// The pixels, rows top to bottom, 3 bytes per pixel.
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

  void Clear(Rgb color);
  /// Sets one pixel; pixels outside the picture are ignored.
  void SetPixel(int x, int y, Rgb color);
  /// Mixes `color` into one pixel with weight `alpha` in [0, 1].
  void BlendPixel(int x, int y, Rgb color, float alpha);
  /// Pixel column and row (row 0 at the top) of a world position.
  glm::vec2 ToPixel(glm::vec2 world) const;

  /// A square dot of `size` pixels centred on a world position.
  void Dot(glm::vec2 world, int size, Rgb color);
  /// A line between two world positions, about `thickness` pixels wide.
  void Line(glm::vec2 a, glm::vec2 b, float thickness, Rgb color);
  /// A filled triangle of world positions.
  void Triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Rgb color);
  /// A closed ring of world positions.
  void Ring(const std::vector<glm::vec2>& points, float thickness, Rgb color);

  /// Copies `source`, shrunk or grown to w x h by nearest-pixel sampling, with its top-left corner
  /// at pixel (x, y).
  void Paste(const Canvas& source, int x, int y, int w, int h);

  /// Writes the picture as a PNG file; false when the file could not be written.
  bool SavePng(const std::string& path) const;

 private:
  int width_, height_;
  glm::vec2 low_, high_;
  std::vector<uint8_t> pixels_;  // rows top to bottom, 3 bytes per pixel
};

}  // namespace demo
