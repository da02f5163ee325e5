#pragma once
// Little-endian primitives of the bundle container and its payloads: an appending writer and a
// bounded reader that refuses to read past its end. Used only by Container.cpp and Payloads.cpp.
//
//   detail::Reader r(bytes);  std::string s;  if (!r.Str(s)) return Fail(r.error());
//
// Safe from any thread (no shared state).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Scene.h"

namespace platform::bundle::detail {

class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Le(v, 2); }
  void U32(uint32_t v) { Le(v, 4); }
  void U64(uint64_t v) { Le(v, 8); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Str(std::string_view s) {
    U32(static_cast<uint32_t>(s.size()));
    out_.append(s);
  }
  void Strs(const std::vector<std::string>& v) {
    U32(static_cast<uint32_t>(v.size()));
    for (auto& s : v)
      Str(s);
  }
  void Raw(std::string_view s) { out_.append(s); }
  std::string& bytes() { return out_; }

 private:
  void Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
      out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool U8(uint8_t& v) { return Le(v, 1); }
  bool U16(uint16_t& v) { return Le(v, 2); }
  bool U32(uint32_t& v) { return Le(v, 4); }
  bool U64(uint64_t& v) { return Le(v, 8); }
  bool I32(int32_t& v) {
    uint32_t u = 0;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool Str(std::string& s) {
    uint32_t n = 0;
    if (!U32(n)) return false;
    if (n > remaining()) return Fail("a text runs past the end");
    s.assign(in_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  // A count of items that take at least `minItemSize` bytes each, so a damaged count cannot
  // make the caller reserve or loop beyond what the bytes can hold.
  bool Count(uint32_t& n, uint64_t minItemSize) {
    if (!U32(n)) return false;
    if (static_cast<uint64_t>(n) * minItemSize > remaining())
      return Fail("a count exceeds the remaining bytes");
    return true;
  }
  bool Strs(std::vector<std::string>& v) {
    uint32_t n = 0;
    if (!Count(n, 4)) return false;
    v.resize(n);
    for (auto& s : v)
      if (!Str(s)) return false;
    return true;
  }
  uint64_t remaining() const { return in_.size() - pos_; }
  bool atEnd() const { return pos_ == in_.size(); }
  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why) + " (at byte " + std::to_string(pos_) + ")";
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  template <typename T>
  bool Le(T& v, size_t n) {
    if (remaining() < n) return Fail("the data ends early");
    uint64_t x = 0;
    for (size_t i = 0; i < n; ++i)
      x |= static_cast<uint64_t>(static_cast<uint8_t>(in_[pos_ + i])) << (8 * i);
    pos_ += n;
    v = static_cast<T>(x);
    return true;
  }
  std::string_view in_;
  size_t pos_ = 0;
  std::string error_;
};

// The object list of scenes and prefabs: {name, i32 parent, components, u8 survive, u8 active}.
// Reading checks that every parent is -1 or precedes its object.
void WriteObjects(Writer& w, const std::vector<SceneObjectDesc>& objects);
bool ReadObjects(Reader& r, std::vector<SceneObjectDesc>& objects);

}  // namespace platform::bundle::detail
