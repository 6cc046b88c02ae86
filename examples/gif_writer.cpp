/*
 * Streams an animation to disk piece by piece: the constructor writes the header, palette and loop
 * block, AddFrame appends one compressed picture, and Close adds the trailer. Colours are reduced
 * to a fixed grid of 252, so pixels become one-byte indices that GifLzw turns into codes of
 * growing width. The write helpers return nothing; a short write sets failed_, which stays set and
 * is what AddFrame and Close report.
 */
#include "gif_writer.hpp"

#include <cmath>
#include <unordered_map>

namespace demo {

namespace {

constexpr int kLevelsR = 6, kLevelsG = 7, kLevelsB = 6;
constexpr int kClearCode = 256, kEndCode = 257, kMaxCode = 4095;

int Level(uint8_t value, int levels) {
  // Rounds to the nearest level: 128 with 6 levels gives 128 * 5 / 255 = 2.51, so level 3, which
  // LevelValue turns back into 153.
  return static_cast<int>(std::lround(value * (levels - 1) / 255.0f));
}

uint8_t LevelValue(int level, int levels) {
  return static_cast<uint8_t>(std::lround(255.0f * level / (levels - 1)));
}

/// Codes packed least significant bit first, as the format reads them.
class BitPacker {
 public:
  void Put(int code, int width) {
    // At most 7 bits wait here between calls, so a 12-bit code makes 19 and fits the 32-bit
    // buffer.
    buffer_ |= static_cast<uint32_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      bytes.push_back(static_cast<uint8_t>(buffer_ & 0xff));
      buffer_ >>= 8;
      bits_ -= 8;
    }
  }
  void Flush() {
    if (bits_ > 0) bytes.push_back(static_cast<uint8_t>(buffer_ & 0xff));
    buffer_ = 0;
    bits_ = 0;
  }
  std::vector<uint8_t> bytes;

 private:
  uint32_t buffer_ = 0;
  int bits_ = 0;
};

}  // namespace

uint8_t GifPaletteIndex(Rgb c) {
  // A mixed-radix number with blue running fastest; the largest is (5 * 7 + 6) * 6 + 5 = 251.
  return static_cast<uint8_t>((Level(c.r, kLevelsR) * kLevelsG + Level(c.g, kLevelsG)) * kLevelsB +
                              Level(c.b, kLevelsB));
}

Rgb GifPaletteColor(uint8_t index) {
  // 252 to 255 lie outside the colour grid, but the file's table still needs 256 entries, so they
  // become black.
  if (index >= kLevelsR * kLevelsG * kLevelsB) return {};
  const int b = index % kLevelsB, g = (index / kLevelsB) % kLevelsG,
            r = index / (kLevelsB * kLevelsG);
  return {LevelValue(r, kLevelsR), LevelValue(g, kLevelsG), LevelValue(b, kLevelsB)};
}

std::vector<uint8_t> GifLzw(const std::vector<uint8_t>& indices) {
  BitPacker out;
  std::unordered_map<uint32_t, int> table;  // (prefix code << 8 | next index) -> code
  int width = 9, next = kEndCode + 1;
  out.Put(kClearCode, width);
  int prefix = -1;
  for (uint8_t index : indices) {
    if (prefix < 0) {
      prefix = index;
      continue;
    }
    const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | index;
    const auto found = table.find(key);
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    // The longest known run ends here: its code goes out, the run plus this index gets the next
    // free code, and the index alone starts the next run.
    out.Put(prefix, width);
    table.emplace(key, next);
    // The decoder widens its codes once the table reaches the next power of two.
    if (next == (1 << width) && width < 12) ++width;
    if (++next > kMaxCode) {  // a full table starts again
      // Sent at the old width, since the decoder returns to 9 bits only after reading it.
      out.Put(kClearCode, width);
      table.clear();
      width = 9;
      next = kEndCode + 1;
    }
    prefix = index;
  }
  if (prefix >= 0) out.Put(prefix, width);
  out.Put(kEndCode, width);
  out.Flush();
  return out.bytes;
}

GifWriter::GifWriter(const std::string& path, int width, int height, int delay_centiseconds)
    : file_(std::fopen(path.c_str(), "wb")),
      width_(width),
      height_(height),
      delay_(delay_centiseconds) {
  if (!file_) return;
  Write("GIF89a", 6);
  WriteShort(width_);
  WriteShort(height_);
  const uint8_t screen[3] = {0xf7, 0, 0};  // a global table of 256 colours
  Write(screen, 3);
  for (int i = 0; i < 256; ++i) {
    const Rgb c = GifPaletteColor(static_cast<uint8_t>(i));
    const uint8_t rgb[3] = {c.r, c.g, c.b};
    Write(rgb, 3);
  }
  // Loop for ever.
  const uint8_t loop[19] = {0x21, 0xff, 0x0b, 'N', 'E',  'T',  'S', 'C', 'A', 'P',
                            'E',  '2',  '.',  '0', 0x03, 0x01, 0,   0,   0};
  Write(loop, sizeof(loop));
}

GifWriter::~GifWriter() { Close(); }

void GifWriter::Write(const void* data, size_t size) {
  if (file_ && std::fwrite(data, 1, size, file_) != size) failed_ = true;
}

void GifWriter::WriteShort(int value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xff),
                            static_cast<uint8_t>((value >> 8) & 0xff)};
  Write(bytes, 2);
}

bool GifWriter::AddFrame(const Canvas& canvas) {
  // A size mismatch returns before anything is written, so the stream stays intact for the next
  // frame.
  if (!file_ || canvas.Width() != width_ || canvas.Height() != height_) return false;
  const uint8_t control[4] = {0x21, 0xf9, 0x04, 0x04};  // graphic control: keep the frame
  Write(control, 4);
  WriteShort(delay_);
  const uint8_t control_end[2] = {0, 0};
  Write(control_end, 2);
  const uint8_t descriptor = 0x2c;
  Write(&descriptor, 1);
  WriteShort(0);
  WriteShort(0);
  WriteShort(width_);
  WriteShort(height_);
  const uint8_t no_local_table = 0, code_size = 8;
  Write(&no_local_table, 1);
  Write(&code_size, 1);
  std::vector<uint8_t> indices(static_cast<size_t>(width_) * height_);
  const std::vector<uint8_t>& pixels = canvas.Pixels();
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = GifPaletteIndex({pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]});
  const std::vector<uint8_t> codes = GifLzw(indices);
  // Each block holds at most 255 bytes behind its length byte: 600 bytes of codes become blocks of
  // 255, 255 and 90.
  for (size_t at = 0; at < codes.size(); at += 255) {
    const uint8_t n = static_cast<uint8_t>(std::min<size_t>(255, codes.size() - at));
    Write(&n, 1);
    Write(codes.data() + at, n);
  }
  const uint8_t block_end = 0;
  Write(&block_end, 1);
  return !failed_;
}

bool GifWriter::Close() {
  if (!file_) return !failed_;
  const uint8_t trailer = 0x3b;
  Write(&trailer, 1);
  // Buffered bytes may reach the disk only now, so a failing fclose counts as a failed write.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace demo
