#pragma once

// The byte level of world snapshots (format in include/plumo/world_snapshot.hpp): an archive that
// writes, and one that reads with every length checked, visited by the same code so that what is
// written is what is read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace plumo::snapshot {

inline constexpr char kMagic[8] = {'P', 'L', 'U', 'M', 'O', 'S', 'N', 'P'};
inline constexpr size_t kHeaderSize = 32;

constexpr uint32_t Tag(const char (&name)[5]) {
  return static_cast<uint32_t>(name[0]) | static_cast<uint32_t>(name[1]) << 8 |
         static_cast<uint32_t>(name[2]) << 16 | static_cast<uint32_t>(name[3]) << 24;
}

/// The device arrays a snapshot leaves out: nothing a later step reads is in them.
const std::vector<std::string_view>& ArraysLeftOutOfSnapshots();
bool LeftOutOfSnapshots(std::string_view array_name);

/// A 64-bit hash of the payload, eight bytes at a time: any flipped, lost or moved byte changes it
/// (it guards against damage, not against forgery).
inline uint64_t Checksum(const uint8_t* data, size_t size) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  return h ^ (h >> 29);
}

/// Run-length coding of 32-bit words, for the grids, which hold long runs of one value: a count
/// word, then for a count with the top bit set one word repeated (count & 0x7FFFFFFF) times,
/// otherwise that many words as they are.
inline constexpr uint32_t kRunBit = 0x80000000u;

inline std::vector<uint32_t> PackWords(const uint32_t* words, size_t count) {
  constexpr size_t kShortestRun = 3;  // shorter repeats stay in the literal stretch
  std::vector<uint32_t> packed;
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && words[i + run] == words[i] && run < ~kRunBit) ++run;
    if (run >= kShortestRun) {
      packed.push_back(kRunBit | static_cast<uint32_t>(run));
      packed.push_back(words[i]);
      i += run;
      continue;
    }
    size_t end = i + run;  // a literal stretch up to the next long run
    while (end < count && end - i < ~kRunBit) {
      size_t next = 1;
      while (end + next < count && words[end + next] == words[end] && next < kShortestRun) ++next;
      if (next >= kShortestRun) break;
      end += next;
    }
    packed.push_back(static_cast<uint32_t>(end - i));
    packed.insert(packed.end(), words + i, words + end);
    i = end;
  }
  return packed;
}

/// Unpacks exactly `count` words; false for a packing that does not give exactly that many.
inline bool UnpackWords(const std::vector<uint32_t>& packed, size_t count,
                        std::vector<uint32_t>& words) {
  words.clear();
  words.reserve(count);
  size_t i = 0;
  while (i < packed.size()) {
    const uint32_t head = packed[i++];
    const size_t n = head & ~kRunBit;
    if (n == 0 || n > count - words.size()) return false;
    if (head & kRunBit) {
      if (i >= packed.size()) return false;
      words.insert(words.end(), n, packed[i++]);
    } else {
      if (n > packed.size() - i) return false;
      words.insert(words.end(), packed.begin() + i, packed.begin() + i + n);
      i += n;
    }
  }
  return words.size() == count;
}

/// Appends to a byte vector.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  static constexpr bool kReading = false;
  bool Ok() const { return true; }
  void Fail() {}

  void Bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
  }
  template <typename T>
  void Field(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Bytes(&value, sizeof(T));
  }
  void Bool(const bool& value) { Field(static_cast<uint8_t>(value)); }
  template <typename T>
  void Vector(const std::vector<T>& values) {
    Field(static_cast<uint64_t>(values.size()));
    if (!values.empty()) Bytes(values.data(), values.size() * sizeof(T));
  }
  void String(const std::string& text) {
    Field(static_cast<uint32_t>(text.size()));
    Bytes(text.data(), text.size());
  }
  template <typename T>
  void Optional(const std::optional<T>& value) {
    Field(static_cast<uint8_t>(value.has_value()));
    if (value) Field(*value);
  }

  /// Starts a section; `End` fills in its size.
  size_t Begin(uint32_t tag) {
    Field(tag);
    Field(uint64_t{0});
    return out_.size();
  }
  void End(size_t start) {
    const uint64_t size = out_.size() - start;
    std::memcpy(out_.data() + start - sizeof(uint64_t), &size, sizeof(size));
  }

 private:
  std::vector<uint8_t>& out_;
};

/// Reads what a `Writer` wrote. A read past the end, or a length that cannot fit, fails the reader
/// for good; later reads then leave their targets alone.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), left_(size) {}

  static constexpr bool kReading = true;
  bool Ok() const { return ok_; }
  bool AtEnd() const { return left_ == 0; }
  void Fail() { ok_ = false; }

  const uint8_t* Take(size_t size) {
    if (!ok_ || size > left_) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* at = data_;
    data_ += size;
    left_ -= size;
    return at;
  }
  void Bytes(void* data, size_t size) {
    if (const uint8_t* at = Take(size)) std::memcpy(data, at, size);
  }
  template <typename T>
  void Field(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (const uint8_t* at = Take(sizeof(T))) std::memcpy(&value, at, sizeof(T));
  }
  /// A bool is one byte of 0 or 1; any other byte fails the reader.
  void Bool(bool& value) {
    uint8_t byte = 0;
    Field(byte);
    if (byte > 1) ok_ = false;
    if (ok_) value = byte != 0;
  }
  template <typename T>
  void Vector(std::vector<T>& values) {
    uint64_t count = 0;
    Field(count);
    if (!ok_ || count > left_ / sizeof(T)) {
      ok_ = false;
      return;
    }
    values.resize(static_cast<size_t>(count));
    if (count > 0) Bytes(values.data(), values.size() * sizeof(T));
  }
  void String(std::string& text) {
    uint32_t size = 0;
    Field(size);
    if (const uint8_t* at = Take(size)) text.assign(reinterpret_cast<const char*>(at), size);
  }
  template <typename T>
  void Optional(std::optional<T>& value) {
    uint8_t present = 0;
    Field(present);
    if (present > 1) ok_ = false;
    if (!ok_) return;
    if (present == 0) {
      value.reset();
      return;
    }
    T read{};
    Field(read);
    value = read;
  }

  /// The next section, which must carry `tag`, as a reader of its own.
  Reader Section(uint32_t tag) {
    uint32_t found = 0;
    uint64_t size = 0;
    Field(found);
    Field(size);
    if (found != tag) ok_ = false;
    const uint8_t* at = ok_ && size <= left_ ? Take(static_cast<size_t>(size)) : nullptr;
    if (at == nullptr) {
      ok_ = false;
      Reader failed(nullptr, 0);
      failed.Fail();
      return failed;
    }
    return Reader(at, static_cast<size_t>(size));
  }

 private:
  const uint8_t* data_;
  size_t left_;
  bool ok_ = true;
};

}  // namespace plumo::snapshot
