#pragma once
// Text from outside (a server's reason phrase, names and MD5s of a version list, any answer) made
// safe to show on a terminal and to write as a log line: control characters are written as
// visible escapes, so that none can move the cursor, retitle the window or restyle what follows.
// C0 controls and DEL become "\n", "\r", "\t" or "\xNN", the C1 controls of UTF-8 (U+0080 to
// U+009F) "\u00NN", and a byte that is not part of valid UTF-8 "\xNN"; all other text stays as it
// is, so a text without controls comes back unchanged and escaping twice changes nothing more.
//
//   platform::EscapeControls("HTTP/1.1 500 \x1b[5mBlink");   // "HTTP/1.1 500 \\x1B[5mBlink"
//   platform::EscapeControls("a\nb", platform::LineBreaks::Keep);   // "a\nb": the line breaks of a layout
//
// No state; safe from any thread.
#include <string>
#include <string_view>

namespace platform {

enum class LineBreaks { Escape, Keep };

std::string EscapeControls(std::string_view text, LineBreaks lineBreaks = LineBreaks::Escape);

}  // namespace platform
