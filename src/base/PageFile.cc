/*
 * Writes a generated file into a buffered temporary file beside its final path, then either
 * renames it over that path or deletes it. The constructor removes leftover temporaries and
 * creates the new one. raw() and the escaping writers add to a buffer that flush() writes out once
 * it reaches kBlock bytes. finish() syncs and closes the file, commit() renames it, and abandon()
 * (also run by the destructor) closes and unlinks whatever is left. Errors throw IOException with
 * the path and errno's text.
 */
#include "base/PageFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/Files.h"
#include "base/Tools.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"

namespace oxmere {

namespace {
// 64 KiB: raw() writes to the file only when the buffer reaches this size, so most calls just
// append.
constexpr size_t kBlock = 1 << 16;

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw IOException(what + " " + path + ": " + std::strerror(errno));
}
// A run killed while writing leaves "<name>.tmp.XXXXXX" beside the page; nothing
// else ever renames or reads it, so the next run for that page removes it.
void removeLeftovers(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
  DIR* folder = ::opendir(dir.c_str());
  if (!folder) return;  // the temporary file's creation reports the folder's fault
  std::vector<std::string> stale;
  for (dirent* entry; (entry = ::readdir(folder));) {
    std::string name = entry->d_name;
    // The temporary suffix is six characters, so a match is exactly the prefix plus six more, e.g.
    // "index.html.tmp." followed by six.
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
      stale.push_back(name);
  }
  ::closedir(folder);
  // Names are gathered first and unlinked only after closedir, so the folder is not changed while
  // it is being listed.
  for (const std::string& name : stale)
    ::unlink((slash == std::string::npos ? name : dir + name).c_str());
}

}  // namespace

bool PageFile::isTemporaryName(const std::string& name) {
  const size_t at = name.rfind(".tmp.");
  // Five is ".tmp." and six the suffix; at > 0 rejects a name with no page name before ".tmp.".
  return at != std::string::npos && at > 0 && name.size() == at + 5 + 6;
}

PageFile::PageFile(const std::string& path, mode_t mode) : finalPath(path) {
  removeLeftovers(path);
  // Beside the final file, so the rename stays within one file system.
  fd = temporaryBeside(path, tempPath);
  if (fd < 0) fail("cannot create", path);
  // mkostemp makes 0600; pages must be readable by the web server.
  if (::fchmod(fd, mode) != 0) {
    // abandon() calls close and unlink, which may overwrite errno, so fchmod's error is kept for
    // the message.
    int saved = errno;
    abandon();
    errno = saved;
    fail("cannot set the mode of", path);
  }
}

PageFile::~PageFile() { abandon(); }

void PageFile::raw(const std::string& markup) {
  if (fd < 0) throw IOException("write to " + finalPath + " after it was closed");
  buffer += markup;
  if (buffer.size() >= kBlock) flush();
}

void PageFile::line(const std::string& markup) {
  raw(markup);
  raw("\n");
}

void PageFile::text(const std::string& text) { raw(Tools::escapeXML(text)); }

void PageFile::element(const std::string& indent, const std::string& name,
                       const std::string& content) {
  raw(indent + "<" + name + ">");
  text(content);
  line("</" + name + ">");
}

void PageFile::attr(const std::string& value) {
  std::string escaped;
  for (char c : Tools::escapeXML(value)) {
    if (c == '\'') {
      escaped += "&#39;";
    } else {
      escaped += c;
    }
  }
  raw(escaped);
}

void PageFile::flush() {
  if (int err = writeAll(fd, buffer)) {
    errno = err;
    fail("cannot write", finalPath);
  }
  buffer.clear();
}

const std::string& PageFile::finish() {
  if (fd < 0) throw IOException("commit of " + finalPath + " after it was closed");
  flush();
  if (::fsync(fd) != 0) fail("cannot write", finalPath);
  // fd is cleared before close, so abandon() never closes it a second time even if close fails.
  int closing = fd;
  fd = -1;
  if (::close(closing) != 0) {
    int saved = errno;
    ::unlink(tempPath.c_str());
    tempPath.clear();
    errno = saved;
    fail("cannot write", finalPath);
  }
  finished = true;
  // tempPath stays set so commit() can still rename it; finished stops commit() from calling
  // finish() again.
  return tempPath;
}

void PageFile::commit() {
  if (!finished) finish();
  finished = false;
  if (tempPath.empty()) throw IOException("commit of " + finalPath + " after it was closed");
  // rename replaces the final path in one step, so readers see either the old file or the whole
  // new one.
  if (::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
    int saved = errno;
    ::unlink(tempPath.c_str());
    tempPath.clear();
    errno = saved;
    fail("cannot put in place", finalPath);
  }
  tempPath.clear();
}

void PageFile::abandon() {
  finished = false;
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  if (!tempPath.empty()) {
    ::unlink(tempPath.c_str());
    tempPath.clear();
  }
  buffer.clear();
}

}  // namespace oxmere
