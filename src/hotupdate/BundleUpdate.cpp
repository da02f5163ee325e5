#include "hotupdate/BundleUpdate.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <stdexcept>

#include "analytics/CrashSightMgr.h"
#include "core/AppDefine.h"
#include "core/AppLogMgr.h"
#include "hotupdate/BundleDownloader.h"
#include "hotupdate/BundleUtility.h"
#include "hotupdate/DownloadCertificateHandler.h"
#include "hotupdate/DownloadHandlerFile.h"
#include "hotupdate/VersionListLines.h"
#include "platform/Ascii.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace DezezOvuridIrived {
namespace {

using AppEntry::AppLogMgr;
using Clock = std::chrono::system_clock;

[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  BundleUpdate::Clear();
  BundleUpdate::DownloadTimeOut = 60;
  BundleUpdate::DownloadLowSpeedTime = AppEntry::AppDefine::BundleLowSpeedTime;
  BundleUpdate::BaseDownloadingURL.clear();
  BundleUpdate::localAppVer(std::nullopt);
  BundleUpdate::localVerCode(std::nullopt);
  BundleUpdate::localResVer(std::nullopt);
  BundleUpdate::serverResVer.reset();
  BundleUpdate::ExistStreamingVersion = false;
  BundleUpdate::StreamingVersionID.clear();
  BundleUpdate::StreamingAssetInfos.clear();
  BundleUpdate::StreamingAssetMD5Infos.clear();
  BundleUpdate::LocalExtensionVer = "0.0";
  BundleUpdate::ExtensionAssetInfos.clear();
});

// Callbacks come from app code: one that throws must not take the task down with it.
template <class F, class... Args>
void Notify(const F& callback, const char* what, Args&&... args) {
  if (!callback) return;
  try {
    callback(std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    platform::Log::Error(std::string(what) + ": the callback failed: " + e.what());
  } catch (...) {
    platform::Log::Error(std::string(what) + ": the callback failed");
  }
}

struct LocalFile {
  bool exists = false;
  int64_t length = 0;
  Clock::time_point lastWrite;
};

// A directory, another non-regular file or a failed stat all read as absent, with length 0. The
// write time keeps its fraction of a second as far as the clock can hold it.
LocalFile Inspect(const std::string& path) {
  LocalFile f;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return f;
  f.exists = true;
  f.length = st.st_size;
  f.lastWrite = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return f;
}

void RemoveRequest(const std::shared_ptr<platform::WebRequest>& request) {
  auto& list = BundleUpdate::m_currentRequests;
  list.erase(std::remove(list.begin(), list.end(), request), list.end());
}

}  // namespace

// --- addresses and versions ---

void BundleUpdate::Init(const std::string& URL) {
  // Throws when the app version has fewer than three parts, and the store folder is then not
  // created. A folder that cannot be created is only logged; downloads report it later, when their
  // file does not open.
  SetSourceAssetBundleURL(URL);
  const std::string& store = BundleUtility::LocalAssetBundlePath();
  if (!platform::Files::IsDirectory(store)) {
    if (std::string err = platform::Files::CreateDirectories(store); !err.empty())
      platform::Log::Error("BundleUpdate.Init: cannot create " + store + ": " + err);
  }
}

void BundleUpdate::SetSourceAssetBundleURL(const std::string& absolutePath) {
  std::string base = BuildAssetBundleReqUrl(absolutePath, GetAppCompatibleVersion());
  // The base comes from a server's answer: only an http or https address may become one. With
  // none set, every address built from it is refused (DownloadFile, the version list).
  if (std::string why; !platform::IsAbsoluteHttpUrl(base, &why)) {
    BaseDownloadingURL.clear();
    platform::Log::Error("the bundle base " + why + "; no bundle base is set");
    return;
  }
  BaseDownloadingURL = std::move(base);
  AppLogMgr::LogNative("SourceAssetBundleURL:" + BaseDownloadingURL);
}

std::string BundleUpdate::GetAppCompatibleVersion() {
  const std::string version = _localAppVer.value_or("");
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t dot = version.find('.', start);
    parts.push_back(std::string_view(version).substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 3)
    throw std::invalid_argument("the app version \"" + version + "\" has fewer than three parts");
  return std::string(parts[0]) + "." + std::string(parts[1]) + "." + std::string(parts[2]);
}

std::string BundleUpdate::BuildAssetBundleReqUrl(const std::string& absolutePath,
                                                 const std::string& resVersion) {
  // No separator goes between the first two parts, so absolutePath has to end in "/" itself:
  // "base/" and "1.2.3" give "base/1.2.3/", followed by the platform name.
  return absolutePath + resVersion + "/" + BundleUtility::GetPlatformName().value_or("") + "/";
}

// --- downloads ---

platform::Task BundleUpdate::DownloadFile(std::string bundleName, std::string fileName,
                                          OnDownloadFileFinished onDownloadFileFinished, std::string dir,
                                          platform::FileMode fileMode, int64_t remoteFileSize,
                                          Clock::time_point remoteLastModified, int retryTimes) {
  // The name becomes a path in the store and part of the address: only an MD5 may.
  if (!BundleUtility::IsValidMD5(fileName)) {
    const std::string error = "DownloadFile: \"" + fileName + "\" is not an MD5 of 32 lower-case hex digits";
    platform::Log::Error(error);
    Notify(onDownloadFileFinished, "DownloadFile", fileName, remoteFileSize,
           std::optional<std::string>(error));
    co_return;
  }
  // 1. Address and target.
  const std::string url = platform::Format("{0}{1}{2}?t={3}", BaseDownloadingURL, dir, fileName,
                                           platform::DateTime::LocalNowTicks());
  const std::string target = platform::Files::Combine(BundleUtility::LocalAssetBundlePath(), fileName);
  if (std::string why; !platform::IsAbsoluteHttpUrl(url, &why)) {
    // No attempt can do better: fail at once, with nothing asked or written.
    const std::string error = "DownloadFile: the address " + why;
    AppLogMgr::LogNative("DownloadFile error:" + error);
    Notify(onDownloadFileFinished, "DownloadFile", fileName, remoteFileSize,
           std::optional<std::string>(error));
    co_return;
  }

  // 2. The request.
  auto request = std::make_shared<platform::WebRequest>(url, platform::WebRequest::Method::Get);
  request->timeout = DownloadTimeOut;
  request->lowSpeedLimit = AppEntry::AppDefine::BundleLowSpeedLimit;
  request->lowSpeedTime = DownloadLowSpeedTime;
  request->SetCertificateHandler(std::make_shared<DownloadCertificateHandler>());

  // 3. The handler: resume, reuse or start over.
  platform::FileMode handlerMode = platform::FileMode::Create;
  const LocalFile local = Inspect(target);
  if (local.exists && fileMode == platform::FileMode::Append && remoteLastModified <= local.lastWrite) {
    if (local.length == remoteFileSize) {
      Notify(onDownloadFileFinished, "DownloadFile", fileName, local.length, std::optional<std::string>());
      co_return;
    }
    if (local.length < remoteFileSize) {
      handlerMode = platform::FileMode::Append;
      request->SetRequestHeader("Range", platform::Format("bytes={0}-", local.length));
    }
  }
  auto handler = std::make_shared<BundleDownloader>(bundleName, target, handlerMode);
  handler->LimitFileSize(remoteFileSize);
  if (!handler->IsOpen()) {
    // Nothing to retry: the store cannot take the file.
    AppLogMgr::LogNative("DownloadFile error:" + handler->LastError() + " url:" + url);
    Notify(onDownloadFileFinished, "DownloadFile", fileName, remoteFileSize,
           std::optional<std::string>(handler->LastError()));
    co_return;
  }
  handler->WatchStatusOf(request.get());
  request->SetDownloadHandler(handler);

  // 4. Send and wait.
  m_currentRequests.push_back(request);
  platform::AsyncOperationPtr sent = request->SendWebRequest();
  co_await platform::WaitFor(sent);

  // 5. The outcome; the file is closed and the request goes.
  std::optional<std::string> error;
  if (request->result() != platform::WebRequest::Result::Success)
    error = handler->LastError().empty() ? request->error() : handler->LastError();
  handler->Release();
  RemoveRequest(request);
  request.reset();

  // 6. Done.
  if (!error) {
    Notify(onDownloadFileFinished, "DownloadFile", fileName, remoteFileSize, error);
    co_return;
  }
  // 7. Out of attempts.
  if (retryTimes > 2) {
    Notify(onDownloadFileFinished, "DownloadFile", fileName, remoteFileSize, error);
    AppLogMgr::LogNative("DownloadFile error:" + *error + " url:" + url);
    AppEntry::CrashSightMgr::Instance().ReportNetworkException("热更资源出现失败", *error, "");
    co_return;
  }
  // 8. Again at once, resuming from what is on disk.
  ++retryTimes;
  AppLogMgr::LogNative(platform::Format("{0} start {1} times retry download...", fileName, retryTimes));
  // A named task, not a temporary inside the co_await (GCC 12 destroys such temporaries twice).
  platform::Task retry = DownloadFile(
      std::move(bundleName), std::move(fileName), std::move(onDownloadFileFinished), std::move(dir),
      platform::FileMode::Append, remoteFileSize, remoteLastModified, retryTimes);
  co_await retry;
}

platform::Task BundleUpdate::GetRemoteFileInfo(std::string fileName,
                                               OnGetRemoteFileInfo onGetRemoteFileInfo) {
  const std::string url =
      platform::Format("{0}{1}?t={2}", BaseDownloadingURL, fileName, platform::DateTime::LocalNowTicks());
  if (std::string why; !platform::IsAbsoluteHttpUrl(url, &why)) {
    Notify(onGetRemoteFileInfo, "GetRemoteFileInfo", fileName,
           std::optional<std::string>("GetRemoteFileInfo - url: " + why), int64_t{0}, Clock::now());
    co_return;
  }
  auto request = std::make_shared<platform::WebRequest>(url, platform::WebRequest::Method::Head);
  // The servers' other requests have a time-out; this one must not wait for ever either.
  request->timeout = AppEntry::AppDefine::RequestServerConfigTimeOut;
  platform::AsyncOperationPtr sent = request->SendWebRequest();
  co_await platform::WaitFor(sent);

  const auto now = Clock::now();
  if (request->result() != platform::WebRequest::Result::Success) {
    const std::string error = platform::Format("GetRemoteFileInfo - url: {0}, responseCode: {1}, error: {2}",
                                               url, request->responseCode(), request->error());
    request.reset();
    Notify(onGetRemoteFileInfo, "GetRemoteFileInfo", fileName, std::optional<std::string>(error), int64_t{0},
           now);
    co_return;
  }
  const std::optional<std::string> length = request->GetResponseHeader("Content-Length");
  const std::optional<std::string> modified = request->GetResponseHeader("Last-Modified");
  request.reset();
  int64_t size = 0;
  bool sizeOk = false;
  if (length) {
    const std::string_view text = platform::TrimAscii(*length);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    sizeOk = ec == std::errc() && end == text.data() + text.size() && !text.empty();
  }
  // An unreadable length counts as none: no error may escape the task.
  if (!sizeOk) {
    Notify(onGetRemoteFileInfo, "GetRemoteFileInfo", fileName,
           std::optional<std::string>(
               platform::Format("GetRemoteFileInfo - url: {0} error :can not get Content-Length", url)),
           int64_t{0}, now);
    co_return;
  }
  std::optional<Clock::time_point> when;
  if (modified) when = platform::DateTime::ParseHttpDate(*modified);
  if (!when) {
    Notify(onGetRemoteFileInfo, "GetRemoteFileInfo", fileName,
           std::optional<std::string>("GetRemoteFileInfo - can not get Last-Modified"), int64_t{0}, now);
    co_return;
  }
  Notify(onGetRemoteFileInfo, "GetRemoteFileInfo", fileName, std::optional<std::string>(), size, *when);
}

// --- progress and texts ---

int64_t BundleUpdate::GetDownloadFileSize() {
  int64_t sum = 0;
  // Each request is capped at an eighth of the range, so up to eight capped values add up without
  // overflow. Finished downloads have left the list and no longer count.
  for (const auto& request : m_currentRequests)
    if (request) sum += static_cast<int64_t>(std::min<uint64_t>(request->downloadedBytes(), INT64_MAX / 8));
  return std::max<int64_t>(sum, 0);
}

float BundleUpdate::GetDownloadPorgress() {
  if (m_currentRequests.empty()) return 0.0f;
  double sum = 0;
  for (const auto& request : m_currentRequests)
    if (request) sum += request->downloadProgress();
  // A plain mean, not weighted by size: requests at 0.5 and 1.0 give 0.75 even if one is far
  // larger. A null entry counts as 0.
  const float mean = static_cast<float>(sum / static_cast<double>(m_currentRequests.size()));
  return mean > 0.0f ? mean : 0.0f;  // NaN reads as 0 too
}

int64_t BundleUpdate::GetDownloadSpeed() {
  if (!CurrentRequest) return 0;
  // Only a DownloadHandlerFile measures speed. DownloadFile uses a BundleDownloader and does not
  // set CurrentRequest, so its transfers do not show here.
  const auto* handler = dynamic_cast<const DownloadHandlerFile*>(CurrentRequest->downloadHandler());
  if (!handler) return 0;
  return std::max<int64_t>(handler->speed(), 0);
}

std::string BundleUpdate::GetSizeString(int64_t byteLength) {
  float value = static_cast<float>(byteLength);
  const char* unit = "B";
  // The larger unit is tested first, since such a value would pass the KB test too. A length of
  // exactly MB gives "1.00MB" and 0 gives "0.00B"; negative lengths fail both tests and stay in
  // bytes.
  if (value >= static_cast<float>(MB)) {
    value /= static_cast<float>(MB);
    unit = "MB";
  } else if (value >= static_cast<float>(KB)) {
    value /= static_cast<float>(KB);
    unit = "KB";
  }
  // Two decimals with "." whatever the process's locale.
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return std::string("0.00") + unit;
  return std::string(text, end) + unit;
}

// --- housekeeping ---

void BundleUpdate::Clear() {
  // The tasks own their requests; an aborted one completes and its task goes on from there.
  for (const auto& request : m_currentRequests)
    if (request) request->Abort();
  m_currentRequests.clear();
  // Clearing before the reset empties the list for other holders of the shared pointer too; the
  // reset alone would only drop this reference.
  if (LocalAssetInfos) LocalAssetInfos->clear();
  if (ServerAssetInfos) ServerAssetInfos->clear();
  if (DowloadAssetInfos) DowloadAssetInfos->clear();
  LocalAssetInfos.reset();
  ServerAssetInfos.reset();
  DowloadAssetInfos.reset();
  CurrentRequest.reset();
}

// --- operations no launcher path calls ---

void BundleUpdate::GetDowloadInfo(const AssetInfoMap* assetBundleInfos, int& count, float& size) {
  count = 0;
  size = 0;
  if (!assetBundleInfos) return;
  count = static_cast<int>(assetBundleInfos->size());
  for (const AssetInfo& info : *assetBundleInfos)
    size += static_cast<float>(info.Size);
}

// Collects what the server list has and the local list lacks or holds with another MD5, in server
// order. Local a:1, b:2 against server a:1, b:3, c:4 leaves b and c; the filter then drops those
// already in the store. Without a local list the whole server list is taken, unfiltered.
void BundleUpdate::SetDownloadAssetBundleInfos() {
  DowloadAssetInfos = std::make_shared<AssetInfoMap>();
  if (!ServerAssetInfos) return;
  if (!LocalAssetInfos) {
    *DowloadAssetInfos = *ServerAssetInfos;
    return;
  }
  for (const AssetInfo& server : *ServerAssetInfos) {
    const AssetInfo* local = LocalAssetInfos->find(server.AssetBundleName);
    if (!local || local->MD5 != server.MD5) DowloadAssetInfos->Add(server);
  }
  FilterDownloadAssetBundleInfos();
}

void BundleUpdate::FilterDownloadAssetBundleInfos() {
  if (!DowloadAssetInfos) return;
  AssetInfoMap kept;
  for (const AssetInfo& info : *DowloadAssetInfos) {
    // Only an MD5 names a file of the store.
    const bool present =
        BundleUtility::IsValidMD5(info.MD5) &&
        platform::Files::Exists(platform::Files::Combine(BundleUtility::LocalAssetBundlePath(), info.MD5)) &&
        BundleUtility::GetMD5HashFromFile(
            platform::Files::Combine(BundleUtility::LocalAssetBundlePath(), info.MD5)) == info.MD5;
    if (!present) kept.Add(info);
  }
  *DowloadAssetInfos = std::move(kept);
}

// Reads one entry per line of four tab-separated fields, the last being the size; a line with
// another field count is skipped. A bad size ends the parse with its line number, counted from 1,
// and the entries read before it stay in patchesInfos.
bool BundleUpdate::ResolvePatchesList(std::optional<std::string_view> bytes,
                                      std::vector<PatchesInfo>& patchesInfos,
                                      std::optional<std::string>& error) {
  patchesInfos.clear();
  if (!bytes) {
    error = "Failed resolving patchesList: bytes is null";
    return false;
  }
  std::string storage;
  // The view may point into storage, so storage has to outlive text and the fields cut from it.
  const std::string_view text = VersionListLines::DecodeUtf8(*bytes, storage);
  for (size_t pos = 0, lineNo = 1;; ++lineNo) {
    const size_t end = text.find('\n', pos);
    const std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    std::vector<std::string_view> fields;
    for (size_t p = 0;;) {
      const size_t tab = line.find('\t', p);
      fields.push_back(line.substr(p, tab == std::string_view::npos ? tab : tab - p));
      if (tab == std::string_view::npos) break;
      p = tab + 1;
    }
    if (fields.size() == 4) {
      PatchesInfo info{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), 0};
      if (std::string bad = VersionListLines::ParseInt32(fields[3], info.Size); !bad.empty()) {
        error = platform::Format("Failed resolving patchesList: line {0}: the size{1}", lineNo, bad);
        return false;
      }
      patchesInfos.push_back(std::move(info));
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  error = std::nullopt;
  return true;
}

bool BundleUpdate::ResolveVersionList(std::optional<std::string_view> bytes,
                                      std::vector<std::string>& versionInfos,
                                      std::optional<std::string>& error) {
  versionInfos.clear();
  if (!bytes) {
    error = "Failed resolving patchesList: bytes is null";
    return false;
  }
  std::string storage;
  const std::string_view text = VersionListLines::DecodeUtf8(*bytes, storage);
  for (size_t pos = 0;;) {
    const size_t end = text.find('\n', pos);
    std::string line(platform::TrimAscii(text.substr(pos, end == std::string_view::npos ? end : end - pos)));
    if (!line.empty()) versionInfos.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  error = std::nullopt;
  return true;
}

}  // namespace DezezOvuridIrived
