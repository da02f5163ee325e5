#pragma once
// The start-up texts: before the game's own language system exists, the launcher shows its
// texts from a small table in the player's language. Init picks the language once during the
// boot (the stored choice "gameLanguage", else the system language, else English) and loads the
// package resource "InitLang/InitLang_" + suffix; Lang answers by key.
//
//   InitLang::Instance().Init();
//   std::string retry = InitLang::Instance().Lang(LangStr::Retry);  // the key when missing
//   std::string ok = Lang(LangStr::Ok);                              // the same, for short
//
// Main thread only.
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Singleton.h"
#include "platform/Application.h"

namespace AppEntry {

class InitLang : public Singleton<InitLang> {
 public:
  struct LangInfo {
    std::string FileExt;                          // suffix of the resource name
    std::vector<platform::SystemLanguage> Langs;  // system languages that choose this entry
  };

  static constexpr int ChineseLanId = 1;
  static constexpr int EnglishLanId = 3;

  InitLang();

  void Init();
  // The text under the key, or the key itself when there is none.
  std::string Lang(const std::string& langStr) const;
  std::string GetCurLangExt() const;
  bool IsTheLanguage(int index) const;
  bool IsSupportLanguage(int langIndex) const;

  int CurLanIndex = 0;

 private:
  int _defaultLang = 3;
  std::map<int, LangInfo> _dicLangFile;  // by index, which is also the table's order
  std::unordered_map<std::string, std::string> _dicInitLang;
};

// InitLang::Instance().Lang(key): the start-up text in the player's language, or the key.
std::string Lang(const std::string& key);

}  // namespace AppEntry
