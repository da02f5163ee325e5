// update_child: the launcher's start-up (boot, version check, patch update) in a process of its
// own, for the fault tests of the patch update. The test starts it over a package and a data
// folder, may have it kill itself with SIGKILL at a named point of the update, and starts it
// again over the same data folder to see what the next start makes of it.
//
//   update_child --package DIR --data DIR [--kill-at POINT] [--seconds S]
//                [--tmpfs-store BYTES [--fill BYTES]] [--download-timeout S]
//
// Kill points: record (the download record was written), download:N (the N-th download has
// bytes on disk), version-write (the new list is written to its temporary file, not yet
// renamed), after-version (the list was stored), check:N (the check reported entry N),
// deletion:N (the check is about to delete its N-th file), before-success (the check passed and
// the success step has begun).
// --tmpfs-store mounts a tmpfs of that size on the local bundle store in a mount namespace of
// the process's own; --fill writes a file of that many bytes into it first. Exit 77 when no
// tmpfs can be mounted here.
//
// Prints "OUTCOME success" (exit 0), "OUTCOME box <title>|<message>" (exit 3) or
// "OUTCOME none" (exit 4: neither within the time).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/AppEventMgr.h"
#include "core/AppMain.h"
#include "hotupdate/BundleUpdate.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/ui/TestDriver.h"
#include "ui/AppUIMgr.h"

namespace {

std::atomic<bool> gKillInVersionWrite{false};

[[noreturn]] void KillSelf(const std::string& why) {
  std::fprintf(stdout, "KILLED %s\n", why.c_str());
  std::fflush(stdout);
  ::kill(::getpid(), SIGKILL);
  std::abort();
}

// The kill point's name and count ("check:3": "check", 3).
struct KillPoint {
  std::string name;
  int count = 1;
};
KillPoint ParseKillPoint(const std::string& text) {
  KillPoint k;
  const size_t colon = text.find(':');
  k.name = text.substr(0, colon);
  if (colon != std::string::npos) k.count = std::atoi(text.c_str() + colon + 1);
  return k;
}

// A private mount namespace with a tmpfs on `folder` (filled with `fill` bytes). "" or the reason.
std::string MountTmpfs(const std::string& folder, const std::string& size, long long fill) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making / private: ") + std::strerror(errno);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string options = "size=" + size + ",mode=0755";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return std::string("mount tmpfs: ") + std::strerror(errno);
  if (fill > 0) {
    const int fd = ::open((folder + "/filler.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return std::string("filler: ") + std::strerror(errno);
    std::string block(65536, 'f');
    for (long long left = fill; left > 0;) {
      const ssize_t n = ::write(fd, block.data(), static_cast<size_t>(std::min<long long>(left, 65536)));
      if (n <= 0) {
        ::close(fd);
        return std::string("filler: ") + std::strerror(errno);
      }
      left -= n;
    }
    ::close(fd);
  }
  return "";
}

}  // namespace

// The update writes its version list through Files::WriteAtomic (temporary file, fsync, rename):
// this program's own fsync sees the temporary file and can end the process between the write and
// the rename, the way a crash would.
extern "C" int fsync(int fd) {
  if (gKillInVersionWrite.load()) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n > 0) {
      target[n] = '\0';
      if (std::strstr(target, "/Patches/version.tmp.")) KillSelf("version-write");
    }
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

int main(int argc, char** argv) {
  std::string package, data, killAt, tmpfsSize;
  long long fill = 0;
  double seconds = 30;
  int downloadTimeout = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--package")
      package = value;
    else if (key == "--data")
      data = value;
    else if (key == "--kill-at")
      killAt = value;
    else if (key == "--seconds")
      seconds = std::atof(value.c_str());
    else if (key == "--tmpfs-store")
      tmpfsSize = value;
    else if (key == "--fill")
      fill = std::atoll(value.c_str());
    else if (key == "--download-timeout")
      downloadTimeout = std::atoi(value.c_str());
  }
  if (package.empty() || data.empty()) {
    std::cerr << "usage: update_child --package DIR --data DIR [--kill-at POINT] ...\n";
    return 2;
  }
  if (!tmpfsSize.empty()) {
    if (std::string why = MountTmpfs(data + "/Patches", tmpfsSize, fill); !why.empty()) {
      std::cout << "SKIP no tmpfs: " << why << std::endl;
      return 77;
    }
  }

  const KillPoint kill = ParseKillPoint(killAt);
  gKillInVersionWrite = kill.name == "version-write";
  std::atomic<bool> succeeded{false};
  std::atomic<int> deletions{0};
  platform::Log::AddSink([&](platform::LogLevel, const std::string& line) {
    if (line.find("[Native]StartGameInit") != std::string::npos) succeeded = true;
    if (kill.name == "record" && line.find("to download files, patchesCount") != std::string::npos)
      KillSelf(killAt);
    if (kill.name == "after-version" && line.find("[Native]start check md5") != std::string::npos)
      KillSelf(killAt);
    if (kill.name == "deletion" && line.starts_with("delete ") &&
        line.find("(not a sound bundle") != std::string::npos && ++deletions == kill.count)
      KillSelf(killAt);
    if (kill.name == "before-success" &&
        line.find("delete CheckPatchMD5.txt (update done)") != std::string::npos)
      KillSelf(killAt);
  });

  platform::EngineConfig config;
  config.app.packagePath = package;
  config.app.dataPath = data;
  config.virtualClock = false;
  platform::Engine engine(config);
  if (downloadTimeout > 0) DezezOvuridIrived::BundleUpdate::DownloadTimeOut = downloadTimeout;
  if (kill.name == "check") {
    AppEntry::AppEventMgr::Instance().AddEvent(
        AppEntry::AppEventType::UpdateProgressTxt,
        AppEntry::EventListener<std::string>(&engine, 1, [&](const std::string& text) {
          if (text.find(":" + std::to_string(kill.count) + "/") != std::string::npos) KillSelf(killAt);
        }));
  }
  AppEntry::RegisterBootScene();
  engine.LoadScene(AppEntry::kBootSceneName);

  std::vector<std::string> downloads;  // the addresses of the downloads in the order they started
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end && !engine.app().quitRequested()) {
    engine.RunFrame(1.0 / 60);
    if (kill.name == "download") {
      for (const auto& request : DezezOvuridIrived::BundleUpdate::m_currentRequests) {
        if (std::find(downloads.begin(), downloads.end(), request->url()) == downloads.end())
          downloads.push_back(request->url());
        if (downloads.size() >= static_cast<size_t>(kill.count) &&
            request->url() == downloads[static_cast<size_t>(kill.count) - 1] &&
            request->downloadedBytes() > 0)
          KillSelf(killAt);
      }
    }
    if (succeeded) {
      std::cout << "OUTCOME success" << std::endl;
      return 0;
    }
    if (AppEntry::AppUIMgr::Instance().ExistUI(AppEntry::UIName::MessageBoxPanel)) {
      using platform::ui::TestDriver;
      std::cout << "OUTCOME box " << TestDriver::PlainText("InitLayerNormal/MessageBoxPanel/TxtTiltle") << "|"
                << TestDriver::PlainText("InitLayerNormal/MessageBoxPanel/TxtInfo") << std::endl;
      return 3;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::cout << "OUTCOME none" << std::endl;
  return 4;
}
