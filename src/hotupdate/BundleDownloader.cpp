#include "hotupdate/BundleDownloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "hotupdate/BundleUtility.h"
#include "platform/Log.h"

namespace DezezOvuridIrived {

BundleDownloader::BundleDownloader(std::string bundleName, const std::string& filePath,
                                   platform::FileMode fileMode)
    : m_path(filePath), m_bundleName(std::move(bundleName)) {
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (fileMode == platform::FileMode::Append ? O_APPEND : O_TRUNC);
  m_fd = ::open(filePath.c_str(), flags, 0666);
  if (m_fd < 0) {
    m_error = detail::FileErrnoText("Could not open file", filePath);
    return;
  }
  if (fileMode == platform::FileMode::Append) {
    struct stat st;
    if (::fstat(m_fd, &st) == 0) m_localFileSize = st.st_size;
  }
}

BundleDownloader::~BundleDownloader() {
  Release();
}

void BundleDownloader::Release() {
  if (m_fd >= 0) {
    ::close(m_fd);
    // The reset makes a second Release, such as the destructor's, harmless, and makes ReceiveData
    // refuse later chunks.
    m_fd = -1;
  }
}

void BundleDownloader::LimitFileSize(int64_t listedSize) {
  m_maxFileSize = listedSize > 0 ? listedSize : std::numeric_limits<int32_t>::max();
}

bool BundleDownloader::Fits(uint64_t more) {
  const uint64_t room =
      static_cast<uint64_t>(std::max<int64_t>(0, m_maxFileSize - m_localFileSize - m_currentSize));
  if (more <= room) return true;
  m_error = "the bundle is larger than its listed size of " + std::to_string(m_maxFileSize) + " bytes";
  return false;
}

void BundleDownloader::ReceiveContentLength(uint64_t contentLength) {
  m_totalFileSize = static_cast<int64_t>(contentLength);
  m_lengthKnown = true;
}

bool BundleDownloader::ReceiveData(const uint8_t* data, size_t dataLength) {
  if (!data || dataLength == 0) {
    platform::Log::Info("BundleDownloader :: ReceiveData - received a null/empty buffer");
    return false;
  }
  if (m_fd < 0) return false;
  if (!m_checkedStatus) {
    m_checkedStatus = true;
    // A server that ignores the Range answers 200 with the whole file: appending it to the
    // partial file would make a file that can never match its MD5, so start over.
    if (m_localFileSize > 0 && m_request && m_request->responseCode() == 200) {
      if (::ftruncate(m_fd, 0) != 0) {
        m_error = detail::FileErrnoText("Could not truncate file", m_path);
        return false;
      }
      m_localFileSize = 0;
    }
    // A declared length past the bound fails before anything is written.
    if (m_lengthKnown && !Fits(static_cast<uint64_t>(m_totalFileSize))) return false;
  }
  // A body that keeps coming: the chunk that would pass the bound is not written, and what this
  // response wrote goes too, so that the next attempt cannot take a file cut at the bound for a
  // complete one.
  if (!Fits(dataLength)) {
    if (m_currentSize > 0 && ::ftruncate(m_fd, m_localFileSize) == 0) m_currentSize = 0;
    return false;
  }
  for (size_t done = 0; done < dataLength;) {
    ssize_t n = ::write(m_fd, data + done, dataLength - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_error = detail::FileErrnoText("Could not write file", m_path);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  m_currentSize += static_cast<int64_t>(dataLength);
  return true;
}

void BundleDownloader::CompleteContent() {
  Release();
}

float BundleDownloader::GetProgress() const {
  if (!m_lengthKnown) return 0.0f;
  // A ranged response declares only the remainder: with 400 bytes on disk, 600 declared and 300
  // received, progress is 700/1000 = 0.7.
  const int64_t whole = m_localFileSize + m_totalFileSize;
  if (whole <= 0) return 0.0f;
  return static_cast<float>(static_cast<double>(m_localFileSize + m_currentSize) /
                            static_cast<double>(whole));
}

}  // namespace DezezOvuridIrived
