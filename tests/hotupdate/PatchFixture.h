#pragma once
// Helpers of the patch update's tests: bundle files as plain bytes (the update reads only their
// MD5s and sizes, so exact sizes and shared MD5s are easy), version lists written by hand, and an
// owner that records what the update reports.
//
//   auto a = testsupport::RawBundle::Make("ui/a", 1000);
//   testsupport::WritePatchFolder(folder, "1.0.0.2", {a});   // folder/Resources/<md5>, version_1.0.0.2
//   testsupport::RecordingOwner owner;  patch->Init(&owner);
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "hotupdate/UpdateCallBackInterface.h"
#include "platform/Engine.h"

namespace testsupport {

struct RawBundle {
  std::string name;
  std::string bytes;
  std::string md5;
  int32_t location = 0;     // 0 Normal, 1 Dynamic
  int32_t listedSize = -1;  // the size the list gives; -1: the real size

  // `size` bytes that differ for each name and seed.
  static RawBundle Make(const std::string& name, size_t size, int32_t location = 0, uint32_t seed = 0);
  int32_t Size() const { return listedSize >= 0 ? listedSize : static_cast<int32_t>(bytes.size()); }
};

// A real platform bundle "Android" with an empty manifest. A store that lists it is one the game
// init after a successful update can start on; without it the bundle manager asks the next start
// for a check of the store.
RawBundle PlatformBundle();

// The SDK events sent so far, as the event fan-out's stand-in received them, without the "new_" or
// "old_" of an event sent by player age.
std::vector<std::string> SentSdkEvents();

// "version\n" then "name TAB md5 TAB size TAB location TAB 0\n" per bundle.
std::string VersionListText(const std::string& version, const std::vector<RawBundle>& bundles);
// folder/Resources/<md5> for each bundle and folder/Resources/version_<resVersion>.
void WritePatchFolder(const std::string& folder, const std::string& resVersion,
                      const std::vector<RawBundle>& bundles);
// Bundle files and, unless `version` is empty, the list "version" in a store folder
// (the local store, or the package's assets/Patches).
void WriteStoreFolder(const std::string& folder, const std::string& version,
                      const std::vector<RawBundle>& bundles);

// Records every report of the update. Boxes keep their actions so that a test can answer them.
class RecordingOwner : public DezezOvuridIrived::UpdateCallBackInterface {
 public:
  struct Box {
    std::string title, msg, ok, cancel;
    DezezOvuridIrived::PopupDelegate okCallback, cancelCallback;
  };
  void OnUpdateFailed() override { ++failed; }
  void OnUpdateSuccess() override { ++succeeded; }
  void OnProgress(float progress) override {
    this->progress.push_back(progress);
    progressFrames.push_back(platform::Time().frameCount);
  }
  void OnMessage(const std::string& msg, bool log) override {
    (void)log;
    messages.push_back(msg);
  }
  void OnPopUpMessageBoxTwo(const std::string& title, const std::string& msg, const std::string& txtOk,
                            const std::string& txtCancle, DezezOvuridIrived::PopupDelegate okCallback,
                            DezezOvuridIrived::PopupDelegate cancleCallback) override {
    boxes.push_back({title, msg, txtOk, txtCancle, std::move(okCallback), std::move(cancleCallback)});
  }
  void OnPopUpMessageBox(const std::string& title, const std::string& msg, const std::string& txtOk,
                         DezezOvuridIrived::PopupDelegate okCallback) override {
    boxes.push_back({title, msg, txtOk, "", std::move(okCallback), nullptr});
  }

  int failed = 0;
  int succeeded = 0;
  std::vector<float> progress;
  std::vector<uint64_t> progressFrames;  // the frame of each progress report
  std::vector<std::string> messages;
  std::vector<Box> boxes;
};

}  // namespace testsupport
