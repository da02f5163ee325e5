#pragma once
// The bundle manager: owns the runtime bundle table, one bundle item per bundle name and the
// resident set. The boot creates it on the top-level object "ResMgr", the only manager object
// that survives scene loads; its component runs the frame-stepped loads and reads of the items
// and load queues. Here: the table, the resident set and the table access; the reads, the
// unload pass and the scenes come with the rest of the manager.
//
//   auto* mgr = ResMgr::CreateInstance(true, nullptr, "ResMgr");
//   mgr->AddResidentResSingle("start");
//   int64_t bytes = mgr->GetResGroupSize64(2);
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "bundles/ResVersionBase.h"
#include "core/ComponentSingleton.h"

namespace DezezOvuridIrived {

class ResMgr : public AppEntry::ComponentSingleton<ResMgr> {
  ENGINE_COMPONENT("DezezOvuridIrived.ResMgr")
 public:
  // Bundle mode: assets come from bundles (on in this build).
  static inline bool IS_AB_MODE = true;
  // Version-list entries of location type Dynamic are local bundles fetched on first load.
  static inline bool IsUseDynamicRes = true;
  // The version lists are stored through the DES layer; nothing sets it, so they travel as text.
  static inline bool Encrypt = false;

  ResMgr();

  // Residency is fixed when an item is made: adding a name later leaves existing items as
  // they are.
  bool IsResidentRes(const std::string& name) const;
  void AddResidentResSingle(const std::string& name);

  // --- table access (offered to the game code) ---
  // The table's map itself, not a copy.
  std::unordered_map<std::string, std::shared_ptr<ResItem::ResItemData>>& GetLocalVersionInfo();
  bool IsExistBundle(const std::string& bundleName) const;
  int64_t GetResGroupSize64(int32_t group) const;
  // Clamped to the 32-bit range.
  int32_t GetResGroupSize(int32_t group) const;
  void UpdateResItem(const std::string& resName, int32_t size, const std::string& md5);

  // The runtime bundle table (owned; lives as long as the manager).
  ResVersionBase& ResVersion() { return *_resVersion; }

 private:
  std::unique_ptr<ResVersionBase> _resVersion;
  // The resident set: names whose items are never released by the keep test.
  std::unordered_map<std::string, int32_t> _dicResidentAssertBundle;
};

}  // namespace DezezOvuridIrived
