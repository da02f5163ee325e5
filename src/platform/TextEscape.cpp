#include "platform/TextEscape.h"

#include "platform/Ascii.h"
#include "platform/Utf.h"

namespace platform {
namespace {

void AppendByteEscape(std::string& out, unsigned char c) {
  out += "\\x";
  AppendUpperHex(out, c);
}

}  // namespace

std::string EscapeControls(std::string_view text, LineBreaks lineBreaks) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {  // C0 and DEL
      ++i;
      if (c == '\n' && lineBreaks == LineBreaks::Keep)
        out += '\n';
      else if (c == '\n')
        out += "\\n";
      else if (c == '\r')
        out += "\\r";
      else if (c == '\t')
        out += "\\t";
      else
        AppendByteEscape(out, c);
      continue;
    }
    const size_t start = i;
    const char32_t cp = NextCodePoint(text, i);
    if (cp == 0xFFFD && i - start == 1) {  // not UTF-8: one byte consumed
      AppendByteEscape(out, c);
    } else if (cp <= 0x9F) {  // C1
      out += "\\u00";
      AppendUpperHex(out, static_cast<unsigned char>(cp));
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace platform
