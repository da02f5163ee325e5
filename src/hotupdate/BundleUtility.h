#pragma once
// The bundle namespace's shared utilities: the constants of the two bundle stores, the
// version-list readers (with the optional DES layer), MD5 of files, streams and buffers, the
// platform folder name and a few writable-path helpers. The bundle manager and every step of
// the hot update use them.
//
//   std::shared_ptr<AssetInfoMap> infos;  std::string versionID;  std::optional<std::string> error;
//   if (!BundleUtility::ResolveDecryptedVersionData(bytes, infos, versionID, error)) log(*error);
//   std::string md5 = BundleUtility::GetMD5HashFromFile(path);   // "" on failure, never throws
//
// Absent values are std::nullopt (or a null map). The readers never throw; the stream and
// buffer digests throw std::runtime_error; the DES layer throws platform::CryptoError.
// Threads: the MD5 functions and the readers are safe from any thread; the computed constants
// are made once under a lock (they read the engine and the build settings, so the first use
// belongs on the main thread); the path helpers are for the main thread.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hotupdate/AssetInfoMap.h"
#include "platform/Crypto.h"

namespace DezezOvuridIrived {

class BundleUtility {
 public:
  // --- constants ---
  // Computed on first use from the engine's data folder (see persistentDataPath).
  static const std::string& LocalAssetBundlePath();  // data folder + "/Patches"
  static constexpr const char* AssetsRoot = "Assets/ResourcesAssets";
  static constexpr const char* ResourcesFolderName = "Resources";
  static constexpr const char* DynamicFolderName = "DynamicFiles";
  static constexpr const char* VersionFileName = "version";
  static constexpr const char* versions = "versions.txt";
  static constexpr const char* ZipFileName = "Resources.zip";
  static constexpr const char* PatchListFileName = "PatchesList.txt";
  static constexpr const char* CheckPatchMD5FileName = "CheckPatchMD5.txt";
  // The DES key of version lists: the build setting "SecretKey", nullopt when the settings
  // lack it. A secret: never log it.
  static const std::optional<std::string>& SecretKey();
  static constexpr const char* abExtension = ".ab";
  static constexpr const char* InitResVersion = "init_res_version.dat";
  static constexpr const char* TestMarkFile = "test_mark.dat";
  static constexpr const char* ResVersionFileName = "resVersion";
  // The test-information address: the build setting "TestFileUrl", empty when unset.
  static const std::string& TestFileUrl();
  static constexpr bool EnableAssetBundleEncrypt = false;
  // The build setting "AssetBundleSecret", nullopt when unset. A secret: never log it.
  static const std::optional<std::string>& AssetBundleSecret();
  // The fixed prefix the bundle build writes in front of every bundle; never read or checked.
  static constexpr std::string_view AssetBundleOffsetSign{"DZOI-BUNDLE-PFX-01", 18};
  static constexpr int32_t AssetBundleOffset = static_cast<int32_t>(AssetBundleOffsetSign.size());
  static constexpr bool EnableAssetBundleOffset = AssetBundleOffset != 0;
  static const std::string& ExtensionPatchPath();  // data folder + "/ExtPatches"
  static constexpr const char* ExtensionFolder = "DownLoadRes";
  static constexpr const char* ExtensionResourcesFolder = "ExtensionResources";
  static constexpr const char* ExtensionResManifest = "resManifest";
  static constexpr const char* ExtensionZipFile = "ExtensionPatch.zip";
  static constexpr const char* DataTableUpdateInGameFile = "lua/datatable_uig";
  static constexpr bool EnableDynamicRes = true;
  static constexpr const char* WebGLResUrl = "";

  // --- version-list readers ---
  // Outputs: `assetBundleInfos` is cleared (created when null) and filled; `versionID` is line 1
  // ("0.0.0.0" on failure); `error` is nullopt on success. Missing bytes are std::nullopt.
  // They never throw; a bad list answers false with "Failed resolving version data: ...".
  static bool ResolveVersionData(bool isEncrypt, std::optional<std::string_view> bytes,
                                 std::shared_ptr<AssetInfoMap>& assetBundleInfos, std::string& versionID,
                                 std::optional<std::string>& error);
  static bool ResolveDecryptedVersionData(std::optional<std::string_view> bytes,
                                          std::shared_ptr<AssetInfoMap>& assetBundleInfos,
                                          std::string& versionID, std::optional<std::string>& error);
  static bool ResolveEncryptedVersionData(std::optional<std::string_view> bytes,
                                          std::shared_ptr<AssetInfoMap>& assetBundleInfos,
                                          std::string& versionID, std::optional<std::string>& error);
  // First-line readers: only the version id (the empty text for empty input).
  static bool ResolveDecryptedVersionData(std::optional<std::string_view> bytes, std::string& versionID,
                                          std::optional<std::string>& error);
  static bool ResolveEncryptedVersionData(std::optional<std::string_view> bytes, std::string& versionID,
                                          std::optional<std::string>& error);

  // --- DES layer (CBC, PKCS#7, key = IV = the key's 8 ASCII bytes) ---
  // Throw platform::CryptoError: KeySizeError for a key that is not 8 bytes, PaddingError for
  // a wrong key or damaged (or empty) ciphertext.
  static std::string Decrypt(std::string_view bytes, std::string_view key);
  static std::string Encrypt(std::string_view bytes, std::string_view key);

  // --- MD5, 32 lower-case hex digits ---
  // Streamed in blocks. Never throws: on failure logs "GetMD5HashFromFile() fail,error:" and the
  // cause to the engine log and answers "".
  static std::string GetMD5HashFromFile(const std::string& filePath);
  // From the stream's position to its end; the stream stays open. Throws std::runtime_error
  // "GetMD5HashFromFile() fail,error:" + cause.
  static std::string GetMD5HashFromFileStream(std::istream& stream);
  // Throws std::runtime_error "GetMD5HashFromBytes() fail,error:" + cause.
  static std::string GetMD5HashFromBuffer(platform::ByteSpan bytes);
  static std::string GetMD5HashFromBuffer(std::string_view bytes);
  // Exactly 32 lower-case hex digits: the only MD5 text that may become a file name or part of
  // an address.
  static bool IsValidMD5(std::string_view text);

  // The platform folder of download addresses and the manifest bundle's name: "Android", "iOS",
  // "OSX", "Windows" or "WebGL"; nullopt for any other platform.
  static std::optional<std::string> GetPlatformName();

  // --- writable paths ---
  // The writable roots, built on first use: the engine's data folder (when it has one).
  static const std::vector<std::string>& persistentDataPaths();
  static std::optional<std::string> persistentDataPath();
  // The first root that holds the relative file, as a combined path.
  static std::optional<std::string> GetPersistentFile(const std::string& relativePath);
  static bool FileExists(const std::string& path, const std::string& relativePath);
  static bool SaveData(const std::string& relativePath, std::string_view data);
  static bool SaveData(const std::string& relativePath, std::string_view data, size_t pathIndex);
  // "/" + the components joined by "/", created when its parent exists; nullopt otherwise or
  // when it is not writable.
  static std::optional<std::string> GetPersistentDataPath(const std::vector<std::string>& components);
  static bool IsDirectoryWritable(const std::string& path);
  // This desktop platform never runs inside a player: the engine's data folder, and none.
  static std::optional<std::string> persistentDataPathInternal();
  static std::optional<std::string> persistentDataPathExternal();

  // --- other ---
  // The distinct trimmed non-empty lines of `text`; false with `error` set for missing text.
  static bool ResolveVersionInfos(std::optional<std::string_view> text,
                                  std::vector<std::string>& versionInfos, std::optional<std::string>& error);
  // Fills `zipAssetInfos` with the ".zip" entries of the local version list whose bundle file
  // is present; true exactly when there are none. False when the list is missing or unreadable.
  static bool CheckZipFile(std::shared_ptr<AssetInfoMap>& zipAssetInfos);
  // One gated info line listing the entries; nothing for null.
  static void PrintAssetBundleInfos(const AssetInfoMap* entries);

  // The hot update's acceptance of a version list it read: at least one entry, and line 1 a
  // version text (see VersionUtils). The readers themselves do not apply it.
  static bool IsAcceptableVersionList(const std::shared_ptr<AssetInfoMap>& assetBundleInfos,
                                      std::string_view versionID);
};

namespace detail {
// "<what> '<path>': " and the system's text for errno: how the bundle utilities and the bundle
// transport word a failed file operation.
std::string FileErrnoText(const char* what, const std::string& path);
}  // namespace detail

}  // namespace DezezOvuridIrived
