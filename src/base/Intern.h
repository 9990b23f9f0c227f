// Names shared by a great many records at once (plugin and field names: a handful
// of texts across hundreds of thousands of state changes and every assassin's
// state), kept as one copy each for the life of the process, so that a record
// holds a pointer rather than a string, and two names are alike when their
// pointers are.
#pragma once

#include <string>
#include <string_view>

namespace oxmere {

// The one copy of `name`, made on first use.
const std::string* intern(std::string_view name);

}  // namespace oxmere
