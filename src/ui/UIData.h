#pragma once
// The data a panel's show takes: a positional list of values of mixed types (texts, button
// actions, flags), and readers that take an item as the type a panel expects. A missing or
// null item reads as absent; an item of another type reads as absent with a logged error.
//
//   UIData data{title, msg, okText, cancelText, PopupAction(onOk), PopupAction(onCancel)};
//   std::optional<std::string> title = UIDataText(data, 0);
//
// Main thread only.
#include <any>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace AppEntry {

// A button action in a message box's item list.
using PopupAction = std::function<void()>;
// The positional data of AppUIMgr::ShowUI; empty for "no data".
using UIData = std::vector<std::any>;

// A text item: std::string, const char*, std::string_view; nullptr or an empty any is absent.
std::optional<std::string> UIDataText(const UIData& data, size_t index);
// An action item: PopupAction or a plain function pointer; nullptr or an empty any is none.
PopupAction UIDataAction(const UIData& data, size_t index);
std::optional<bool> UIDataBool(const UIData& data, size_t index);

}  // namespace AppEntry
