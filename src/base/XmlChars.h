// The characters XML 1.0 does not allow anywhere in a document: the C0 controls
// other than tab, line feed and carriage return, and U+FFFE and U+FFFF. One of
// them in a row made every page fail to render, so text holding one is refused
// where it enters (console and web), and left out by the escapers that write
// rows stored before that into pages. Text is UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace oxmere::xmlchars {

// Bytes of the forbidden character that starts at `at` in `text`; 0 when none does.
size_t forbiddenAt(const std::string& text, size_t at);
// The first forbidden character of `text` as its code point; nullopt when none.
std::optional<char32_t> firstForbidden(const std::string& text);
// `text` with every forbidden character left out.
std::string withoutForbidden(const std::string& text);
// nullopt when `text` holds no forbidden character; otherwise the line that
// refuses it, naming `what` and the character: "<what> holds U+0007, a character
// the published pages cannot hold (of the control characters only tab, line feed
// and carriage return may be used)."
std::optional<std::string> refusal(const std::string& what, const std::string& text);

}  // namespace oxmere::xmlchars
