// Small file-system steps that the writers of pages, mail batches, marks and form
// marks all take: reading a descriptor to its end, asking whether a name is taken,
// a path's folder, and a temporary file beside a final path.
#pragma once

#include <cstddef>
#include <string>

namespace oxmere {

// Appends what `fd` holds from where it stands to its end to `into`, retrying
// interrupted reads, and stops once `into` holds more than `limit` bytes. Returns
// 0, or the errno of the read that failed (which is then errno too).
int readAll(int fd, std::string& into, size_t limit = std::string::npos);

// Whether anything (a file, a folder, a link, even a dangling one) has this name.
bool pathExists(const std::string& path);

// The folder a path lies in: "." for a bare name, "/" for a name at the root.
std::string folderOf(const std::string& path);

// Creates "<path>.tmp.XXXXXX" (mode 0600, closed on exec) beside `path`, so that it
// can be renamed or linked into place within one file system. Returns the
// descriptor and sets `made` to its name, or -1 with errno set.
int temporaryBeside(const std::string& path, std::string& made);

}  // namespace oxmere
