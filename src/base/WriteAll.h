// Writing a whole buffer to a file descriptor: write(2) may take only part of it,
// or be interrupted by a signal before taking any.
#pragma once

#include <string_view>

namespace oxmere {

// Writes every byte of `data` to `fd`, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed (some bytes may be written),
// which is then errno too.
int writeAll(int fd, std::string_view data);

}  // namespace oxmere
