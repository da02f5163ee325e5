/*
 * Edits the text as 16-bit units, while the base class stores it as UTF-8. Each edit decodes the
 * text, changes the units, writes them back, places the caret and ends with the weighted cut.
 * Edits write through TextField::SetText, since this class's own SetText would send the caret to
 * the end.
 */
#include "platform/ui/TextInput.h"

#include "platform/Utf.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/Keyboard.h"
#include "platform/ui/TextUtil.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {

std::u16string TextInput::Units() const {
  return platform::Utf8ToUtf16(text());
}

void TextInput::SetText(std::string text) {
  TextField::SetText(std::move(text));
  caret_ = static_cast<int>(Units().size());
}

std::string TextInput::PromptPlainText() const {
  return Markup::Plain(promptText_, ignoreUBBTags());
}

void TextInput::SetCaretPosition(int position) {
  caret_ = std::clamp(position, 0, static_cast<int>(Units().size()));
}

void TextInput::InsertText(std::string_view utf8) {
  std::u16string units = Units();
  std::u16string add = platform::Utf8ToUtf16(utf8);
  size_t at = std::min(static_cast<size_t>(std::max(caret_, 0)), units.size());
  units.insert(at, add);
  TextField::SetText(platform::Utf16ToUtf8(units));
  caret_ = static_cast<int>(at + add.size());
  ApplyMaxLength();
}

void TextInput::DeleteBackward() {
  std::u16string units = Units();
  size_t at = std::min(static_cast<size_t>(std::max(caret_, 0)), units.size());
  if (at == 0) return;
  // A low surrogate after a high one is the second half of one character, so both units go;
  // erasing one would leave half a pair.
  size_t n = at >= 2 && units[at - 1] >= 0xDC00 && units[at - 1] <= 0xDFFF && units[at - 2] >= 0xD800 &&
                     units[at - 2] <= 0xDBFF
                 ? 2
                 : 1;
  units.erase(at - n, n);
  TextField::SetText(platform::Utf16ToUtf8(units));
  caret_ = static_cast<int>(at - n);
  ApplyMaxLength();
}

// A maximum below 1 means no limit. With a maximum of 5 and heavy units weighing 2, two heavy
// units and "ab" sum to 2, 4, 5, 6, so the cut falls before "b". Since the loop skips the second
// unit of a pair, the cut does not land inside one.
void TextInput::ApplyMaxLength() {
  if (maxLength_ < 1) return;
  std::u16string units = Units();
  const auto& heavy = Toolkit::Get().hooks().heavyUnit;
  int64_t sum = 0;
  size_t cut = units.size();
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    sum += heavy && heavy(u) ? cnOccupyCharNum : 1;
    if (sum > maxLength_) {
      cut = i;
      break;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) ++i;  // the pair's second unit weighs nothing
  }
  if (cut == units.size()) return;
  int removed = static_cast<int>(units.size() - cut);
  units.resize(cut);
  TextField::SetText(platform::Utf16ToUtf8(units));
  caret_ = std::max(0, caret_ - removed);
}

void TextInput::OpenKeyboard() {
  // A weak target: the keyboard must not keep a closed view's input alive.
  Toolkit::Get().keyboard().Open(std::static_pointer_cast<TextInput>(weak_from_this().lock()),
                                 characterLimit);
}

}  // namespace platform::ui
