#pragma once
// The bundle container, the project's own format: reader and writer as a library. AssetBundle
// opens files with the reader; bundletool and the test fixtures write them with the writer.
//
//   std::string file = bundle::WriteBundle(content, BundleUtility::AssetBundleOffsetSign);
//   std::string error;
//   auto toc = bundle::ReadToc(path, 18, 0, error);       // null with `error` set
//
// Layout (little-endian): `offset` bytes the loader skips (the stores' 18-byte prefix), a
// 24-byte header {magic "DZBN", u16 format version, u16 flags 0, u32 table size, u32 CRC-32 of
// the table, u64 data size}, the table of contents, then the data region. The table: the bundle
// name; the entries {path, u8 type, name, u64 offset into the data region, u64 size, u32 CRC-32
// of the bytes}; the dependencies (bundle names); the references to other bundles' assets
// {bundle, asset}; the scenes {name, objects {name, i32 parent, components, u8 survive, u8
// active}}; a u8 flag and, when 1, the manifest {bundle, direct dependencies}. Texts and lists
// are a u32 count followed by their bytes or items. A table holds at most kMaxTableSize bytes and
// an entry at most kMaxEntrySize: the reader refuses larger declarations before it allocates.
// Nothing here logs; failures come back as text, except that running out of memory throws
// std::bad_alloc. Safe from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Scene.h"
#include "platform/bundle/AssetType.h"

namespace platform::bundle {

constexpr std::string_view kMagic{"DZBN", 4};
constexpr uint16_t kFormatVersion = 1;
constexpr uint64_t kHeaderSize = 24;
// What the format allows. A table holds names: a store's manifest of 20k bundles is about a
// megabyte. The largest assets are textures and game-logic modules of tens of megabytes.
constexpr uint64_t kMaxTableSize = 64ull << 20;
constexpr uint64_t kMaxEntrySize = 256ull << 20;

struct TocEntry {
  std::string path;  // lower case
  AssetType type = AssetType::Text;
  std::string name;
  uint64_t offset = 0;  // into the data region
  uint64_t size = 0;
  uint32_t crc = 0;
};

struct AssetReference {
  std::string bundle;
  std::string asset;
  bool operator==(const AssetReference&) const = default;
};

struct ManifestEntry {
  std::string bundle;
  std::vector<std::string> dependencies;  // direct
  bool operator==(const ManifestEntry&) const = default;
};

struct Toc {
  uint16_t formatVersion = kFormatVersion;
  uint32_t crc = 0;  // of the table's bytes
  uint64_t tableSize = 0;
  uint64_t dataSize = 0;
  std::string bundleName;
  std::vector<TocEntry> entries;
  std::vector<std::string> dependencies;
  std::vector<AssetReference> references;
  std::vector<SceneDesc> scenes;
  std::optional<std::vector<ManifestEntry>> manifest;

  // Absolute file offset of the data region, given where the header starts.
  uint64_t DataStart(uint64_t containerStart) const { return containerStart + kHeaderSize + tableSize; }
};

// --- writing ---
struct AssetData {
  std::string path;  // stored in lower case; empty: "assets/" + lower-case name
  AssetType type = AssetType::Text;
  std::string name;
  std::string bytes;  // the payload (see Payloads.h for the typed ones)
};

struct BundleContent {
  std::string name;
  std::vector<AssetData> assets;  // file order
  std::vector<std::string> dependencies;
  std::vector<AssetReference> references;
  std::vector<SceneDesc> scenes;
  std::optional<std::vector<ManifestEntry>> manifest;  // the platform bundle's dependency data
};

// Refuses content that a load could not read back as written: two assets at one stored path
// (compared in lower case) of the same base type, where a load by path would only ever find the
// first (a sprite may share its texture's path: a sub-asset, told apart by the load's type); an
// asset or a table larger than the format allows.
// The error text naming both assets; empty when the content can be written.
std::string CheckContent(const BundleContent& content);
// The whole file: `prefix` (the stores' AssetBundleOffsetSign), then the container. Writes what
// it is given, unchecked (tests build odd files with it); the file writers below check first.
std::string WriteBundle(const BundleContent& content, std::string_view prefix);
// Checks the content (CheckContent), then writes the file atomically; the error text, empty on
// success.
std::string WriteBundleFile(const std::string& path, const BundleContent& content, std::string_view prefix);

// --- reading ---
// Reads and checks the header and the table of the container starting `offset` bytes into the
// file: magic, version, sizes against the format's bounds and the file's size, the table's CRC
// (and `expectedCrc` unless 0), every count, length and offset (in 64 bits), entries inside the
// data region and within the entry bound, parents that precede their objects, no bytes left
// over. Null with `error` set on any failure.
std::unique_ptr<Toc> ReadToc(const std::string& path, uint64_t offset, uint32_t expectedCrc,
                             std::string& error);
// The same over bytes in memory (the container starts at `bytes[offset]`).
std::unique_ptr<Toc> ParseToc(std::string_view bytes, uint64_t offset, uint32_t expectedCrc,
                              std::string& error);
// One entry's bytes, read from the file and checked against the entry's size and CRC.
std::optional<std::string> ReadEntryBytes(const std::string& path, const Toc& toc, uint64_t containerStart,
                                          const TocEntry& entry, std::string& error);

// Checks what ReadToc leaves unread: every entry's bytes against its CRC, and that the file ends
// where the data region ends (bytes appended after it are damage too). One text per fault,
// naming the entry; empty when the payload is whole. Reads in pieces, so memory stays small.
std::vector<std::string> VerifyPayload(const std::string& path, const Toc& toc, uint64_t containerStart);

// CRC-32 (IEEE 802.3, reflected, as zip uses it), chainable from a previous value.
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

}  // namespace platform::bundle
