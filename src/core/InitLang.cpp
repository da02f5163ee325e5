#include "core/InitLang.h"

#include <algorithm>
#include <charconv>

#include "core/AppLogMgr.h"
#include "core/AppUtil.h"
#include "platform/Engine.h"
#include "platform/Json.h"
#include "platform/Resources.h"

namespace AppEntry {
namespace {
using platform::SystemLanguage;

// A stored index that is no decimal integer reads as no choice.
int ParseIndex(const std::string& text) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars takes a minus sign but no plus, so one plus is skipped here: "+3" gives 3. "3x", a
  // lone "+" and an overflowing number all give 0.
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || begin == end) return 0;
  return value;
}
}  // namespace

InitLang::InitLang() {
  _dicLangFile.emplace(1, LangInfo{"zh-CN", {SystemLanguage::Chinese, SystemLanguage::ChineseSimplified}});
  _dicLangFile.emplace(3, LangInfo{"en", {SystemLanguage::English}});
  _dicLangFile.emplace(7, LangInfo{"RU", {SystemLanguage::Russian}});
  _dicLangFile.emplace(8, LangInfo{"DE", {SystemLanguage::German}});
  _dicLangFile.emplace(10, LangInfo{"FR", {SystemLanguage::French}});
  _dicLangFile.emplace(12, LangInfo{"ESL", {SystemLanguage::Spanish}});
}

void InitLang::Init() {
  AppLogMgr::LogNative("InitStartLang.");

  std::string stored = platform::Prefs().GetString("gameLanguage", "");
  if (!stored.empty()) {
    int index = ParseIndex(stored);
    // The game may know more languages than the launcher; an index outside the table is no choice.
    if (index != 0 && !IsSupportLanguage(index)) {
      AppLogMgr::LogWarning("InitLang: stored gameLanguage \"" + stored + "\" names no start-up language");
      index = 0;
    }
    CurLanIndex = index;
  }

  // This platform check comes last and overrides even a valid stored choice. A stored "0" counts
  // as no choice and falls through to the system language.
  if (AppUtil::IsChinaPlatform()) {
    CurLanIndex = ChineseLanId;
  } else if (CurLanIndex == 0) {
    // The default goes in first, so it stands when no entry lists the system language.
    CurLanIndex = _defaultLang;
    SystemLanguage system = platform::App().systemLanguage();
    for (auto& [index, info] : _dicLangFile) {
      if (std::find(info.Langs.begin(), info.Langs.end(), system) != info.Langs.end()) {
        CurLanIndex = index;
        break;
      }
    }
  }

  // Cleared before loading, so a failed load leaves no texts of an earlier language behind. Both
  // error paths return with the table empty.
  _dicInitLang.clear();
  std::string name = "InitLang/InitLang_" + GetCurLangExt();
  auto text = platform::Resources::LoadText(name);
  if (!text) {
    AppLogMgr::LogError("InitLang: missing text resource " + name);
    return;
  }
  auto json = platform::ParseJson(*text);
  if (!json || !json->is_object()) {
    AppLogMgr::LogError("InitLang: text resource " + name + " holds no JSON object");
    return;
  }
  for (auto& [key, value] : json->items())
    _dicInitLang[key] = platform::JsonText(value);
}

std::string InitLang::Lang(const std::string& langStr) const {
  auto it = _dicInitLang.find(langStr);
  return it == _dicInitLang.end() ? langStr : it->second;
}

std::string InitLang::GetCurLangExt() const {
  auto it = _dicLangFile.find(CurLanIndex);
  return it == _dicLangFile.end() ? std::string() : it->second.FileExt;
}

// Compares suffixes, not indexes; an index outside the table is never the current language.
bool InitLang::IsTheLanguage(int index) const {
  auto it = _dicLangFile.find(index);
  return it != _dicLangFile.end() && it->second.FileExt == GetCurLangExt();
}

bool InitLang::IsSupportLanguage(int langIndex) const {
  return _dicLangFile.count(langIndex) != 0;
}

std::string Lang(const std::string& key) {
  return InitLang::Instance().Lang(key);
}

}  // namespace AppEntry
