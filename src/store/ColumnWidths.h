// The widths of the game tables' text columns, in characters, and the check made
// where text enters (dialogues, plugin answers, configured plugin names), so that
// a text too long is refused before anything is attached instead of failing the
// commit. They match DatabaseBackend's create statements (a test compares them).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace oxmere::widths {

constexpr size_t kName = 50;        // _players.name
constexpr size_t kEmail = 50;       // _players.email
constexpr size_t kCollege = 25;     // _players.college
constexpr size_t kPassword = 50;    // _players.password
constexpr size_t kHeadline = 80;    // _events.headline
constexpr size_t kClass = 60;       // _statechanges.class
constexpr size_t kPluginName = 20;  // _statechanges.pluginName
constexpr size_t kField = 20;       // _statechanges.field
constexpr size_t kValue = 50;       // _statechanges.value

// Characters as the server counts them in a utf8mb4 column (code points).
size_t characters(const std::string& utf8);

// nullopt when `text` fits `width`; otherwise the line that refuses it, naming
// `what`: "<what> is too long: <n> characters, at most <width>."
std::optional<std::string> refusal(const std::string& what, const std::string& text, size_t width);

}  // namespace oxmere::widths
