// The widths of the game tables' text columns, and the check made where text
// enters (dialogues, plugin answers, configured plugin names) and again before a
// record is written, so that a text too long is refused with a line naming the
// limit instead of failing the commit, or being cut short by a lenient server.
// They match DatabaseBackend's create statements (a test compares them).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace oxmere::widths {

// In characters:
constexpr size_t kName = 50;        // _players.name
constexpr size_t kEmail = 50;       // _players.email
constexpr size_t kCollege = 25;     // _players.college
constexpr size_t kPassword = 50;    // _players.password
constexpr size_t kHeadline = 80;    // _events.headline
constexpr size_t kClass = 60;       // _statechanges.class
constexpr size_t kPluginName = 20;  // _statechanges.pluginName
constexpr size_t kField = 20;       // _statechanges.field
constexpr size_t kValue = 50;       // _statechanges.value
// _pseudonyms.pseudonym is TEXT, but every page that names an assassin lists all
// their pseudonyms: a name is kept to what a page can show.
constexpr size_t kPseudonym = 100;
// In bytes: the TEXT columns (_players.address, waterstatus, notes,
// _reports.text, _pseudonyms.pseudonym).
constexpr size_t kTextBytes = 65535;

// Characters as the server counts them in a utf8mb4 column (code points).
size_t characters(const std::string& utf8);

// nullopt when `text` fits `width` characters; otherwise the line that refuses it,
// naming `what`: "<what> is too long: <n> characters, at most <width>."
std::optional<std::string> refusal(const std::string& what, const std::string& text, size_t width);
// The same for a TEXT column: "<what> is too long: <n> bytes, at most 65535."
std::optional<std::string> textRefusal(const std::string& what, const std::string& text);

// What a form shows beside a field whose column is `width` characters wide:
// "At most <width> characters."
std::string limitNote(size_t width);

// TextLimitException with the refusal's line when the text does not fit.
void require(const std::string& what, const std::string& text, size_t width);
void requireText(const std::string& what, const std::string& text);

}  // namespace oxmere::widths
