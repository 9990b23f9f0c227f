// Counting and cutting UTF-8 text by characters, as the database counts a
// column's width: a byte that continues a character (10xxxxxx) is not counted.
#pragma once

#include <cstddef>
#include <string>

namespace oxmere {

// Characters in `text`.
size_t utf8Length(const std::string& text);
// Bytes taken by the first `count` characters of `text` (all of it when shorter):
// a cut there never splits a character.
size_t utf8PrefixBytes(const std::string& text, size_t count);

}  // namespace oxmere
