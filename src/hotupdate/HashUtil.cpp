/*
 * Feeds bytes to SHA-1, from a stream in 64 KiB blocks or from memory at once, and turns the
 * digest into hex text.
 */
#include "hotupdate/HashUtil.h"

#include <fstream>
#include <memory>
#include <stdexcept>

namespace DezezOvuridIrived {

std::string HashUtil::Get(std::istream& stream) {
  constexpr size_t kBlock = 64 * 1024;
  auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
  platform::Sha1 sha1;
  while (stream) {
    stream.read(buffer.get(), kBlock);
    // The last, short read puts the stream in a failed state yet still delivers bytes, so the
    // count decides, not the state.
    if (stream.gcount() > 0) sha1.Update(buffer.get(), static_cast<size_t>(stream.gcount()));
  }
  // Reaching the end also sets failbit, so only badbit means a read error.
  bool failed = stream.bad();
  if (auto* file = dynamic_cast<std::filebuf*>(stream.rdbuf())) file->close();
  if (failed) throw std::runtime_error("HashUtil: the stream could not be read");
  auto digest = sha1.Final();
  return ToHexString(digest);
}

std::string HashUtil::Get(std::string_view text) {
  return Get(platform::AsBytes(text));
}

std::string HashUtil::Get(platform::ByteSpan bytes) {
  platform::Sha1 sha1;
  sha1.Update(bytes);
  auto digest = sha1.Final();
  return ToHexString(digest);
}

std::string HashUtil::ToHexString(platform::ByteSpan bytes) {
  if (bytes.empty()) return {};
  return platform::ToHexLower(bytes);
}

}  // namespace DezezOvuridIrived
