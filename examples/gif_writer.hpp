#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "canvas.hpp"

namespace demo {

/// Writes canvases as the frames of a looping animated GIF: one fixed palette of 6 x 7 x 6
/// colour levels for every frame (no dithering, which keeps flat areas flat and the file small),
/// LZW-compressed as the format requires.
class GifWriter {
 public:
  /// Opens `path`; `Ok()` tells whether it could be. Every frame must be `width` x `height`.
  GifWriter(const std::string& path, int width, int height, int delay_centiseconds);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  bool Ok() const { return file_ != nullptr; }
  /// Appends a frame; false when the canvas has another size or the file could not be written.
  bool AddFrame(const Canvas& canvas);
  /// Ends the file; false when any write failed. The destructor closes it as well.
  bool Close();

 private:
  void Write(const void* data, size_t size);
  void WriteShort(int value);

  std::FILE* file_ = nullptr;
  int width_, height_, delay_;
  bool failed_ = false;
};

/// The palette index of a colour (the nearest of the fixed levels per channel).
uint8_t GifPaletteIndex(Rgb color);
/// The colour of a palette index.
Rgb GifPaletteColor(uint8_t index);
/// Compresses palette indices with the format's LZW variant at 8 bits per index: the code stream,
/// not yet cut into blocks.
std::vector<uint8_t> GifLzw(const std::vector<uint8_t>& indices);

}  // namespace demo
