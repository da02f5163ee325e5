#pragma once
// One file that the game code fetches through the downloader: where it comes from, where it goes,
// its expected length and MD5. One object per URL, kept in a process-wide registry and shared by
// every request and batch that names that URL.
//
//   auto content = REVudid::DownloadContent::Get(url, savePath, md5, size);
//   auto request = downloader->DownloadAsync(content);
//
// Main thread only. Transfers on worker threads never touch a content: they work on copies and
// the main thread writes what they found (Downloader.h).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace REVudid {

class DownloadContent {
 public:
  enum class Status : int32_t { Default = 0, Downloaded = 1, Downloading = 2 };

  // Expected MD5 as 32 lower-case hex digits; empty: no digest check.
  std::string hash;
  std::string savePath;
  // Written while the file arrives; savePath when the creator gave none.
  std::string tmpPath;
  // Expected length; 0: unknown. A transfer replaces it with the length the server announces.
  uint64_t size = 0;
  std::string url;
  // The last measured length of the save or temporary file; at completion the request's count.
  uint64_t downloadedBytes = 0;
  int32_t group = 0;  // the creator's; stored only
  Status status = Status::Default;

  uint64_t downloadSize() const { return size - downloadedBytes; }

  // The registered content of `url`, unchanged (the other arguments are then ignored), or a new
  // one made of them and registered. Contents are never removed from the registry.
  static std::shared_ptr<DownloadContent> Get(const std::string& url, const std::string& savePath,
                                              const std::string& hash = "", uint64_t size = 0,
                                              const std::string& tmpPath = "", int32_t group = 0);
  // URL to content, process-wide.
  static const std::unordered_map<std::string, std::shared_ptr<DownloadContent>>& Contents();

  // Length of the file at savePath (tmpPath), 0 when there is none; also kept in downloadedBytes.
  uint64_t GetSaveBytes();
  uint64_t GetDownloadedBytes();
  void Clear();
};

using DownloadContentPtr = std::shared_ptr<DownloadContent>;

}  // namespace REVudid
