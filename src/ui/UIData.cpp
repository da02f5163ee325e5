/*
 * Turns the loosely typed items of a show's data into the text, action or flag a panel asks for.
 * Each reader first rules out absent items in silence, then tries the exact types it takes, and
 * logs whatever is left as a wrong type.
 */
#include "ui/UIData.h"

#include <cstddef>
#include <string_view>

#include "core/AppLogMgr.h"

namespace AppEntry {
namespace {

// An any built from nullptr does hold a value, so its type is checked too.
bool Absent(const UIData& data, size_t index) {
  return index >= data.size() || !data[index].has_value() || data[index].type() == typeid(std::nullptr_t);
}

void LogWrongType(size_t index, const char* wanted, const std::any& item) {
  AppLogMgr::LogErrorFormat("UI data item {0} is not {1} (it holds {2})", index, wanted, item.type().name());
}

}  // namespace

std::optional<std::string> UIDataText(const UIData& data, size_t index) {
  if (Absent(data, index)) return std::nullopt;
  const std::any& a = data[index];
  // any_cast matches the exact type without converting, so each form of text needs its own try.
  if (auto* s = std::any_cast<std::string>(&a)) return *s;
  if (auto* p = std::any_cast<const char*>(&a)) return *p ? std::optional<std::string>(*p) : std::nullopt;
  if (auto* p = std::any_cast<char*>(&a)) return *p ? std::optional<std::string>(*p) : std::nullopt;
  if (auto* v = std::any_cast<std::string_view>(&a)) return std::string(*v);
  LogWrongType(index, "a text", a);
  return std::nullopt;
}

PopupAction UIDataAction(const UIData& data, size_t index) {
  if (Absent(data, index)) return {};
  const std::any& a = data[index];
  if (auto* f = std::any_cast<PopupAction>(&a)) return *f;
  // A lambda stored without PopupAction around it has its own type and matches neither cast.
  if (auto* f = std::any_cast<void (*)()>(&a)) return *f ? PopupAction(*f) : PopupAction();
  LogWrongType(index, "an action", a);
  return {};
}

std::optional<bool> UIDataBool(const UIData& data, size_t index) {
  if (Absent(data, index)) return std::nullopt;
  if (auto* b = std::any_cast<bool>(&data[index])) return *b;
  LogWrongType(index, "a flag", data[index]);
  return std::nullopt;
}

}  // namespace AppEntry
