// A generated file (page, mail batch) written beside its final path and renamed
// into place by commit(), so readers only ever see the last complete version. A
// PageFile destroyed or abandoned before commit() removes its temporary file and
// leaves the old file untouched. Failures are IOException naming the path.
// Markup and escaped text are separate calls, so whatever goes in unescaped on
// purpose is raw() or line() at the call that writes it.
#pragma once

#include <sys/types.h>

#include <string>

namespace oxmere {

class PageFile {
 public:
  // Creates the temporary file at once (so a folder that can't be written fails
  // here). `mode` is the final file's permission bits. Temporary files of this
  // path left by a run that was killed are removed first.
  explicit PageFile(const std::string& path, mode_t mode = 0644);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Whether a file's name (without folder) is that of a PageFile's temporary file,
  // which nothing but its writer ever reads.
  static bool isTemporaryName(const std::string& name);

  const std::string& path() const { return finalPath; }
  // Markup (or any bytes), written as it stands.
  void raw(const std::string& markup);
  // raw(markup) and a line feed.
  void line(const std::string& markup);
  // Character data: Tools::escapeXML, the pages' one escaper (it also turns '"'
  // into "&quot;", keeps an entity reference already in the text whole and leaves
  // out the characters XML forbids).
  void text(const std::string& text);
  // A value inside a double- or single-quoted attribute: as text(), and "'" too.
  void attr(const std::string& value);
  // One line: `indent`, then element `name` holding `content` as text().
  void element(const std::string& indent, const std::string& name, const std::string& content);
  // Flushes and closes the temporary file without putting it in place, so a
  // program can read (or overwrite) it; returns its path. Later writes fail.
  const std::string& finish();
  // Flushes, closes and renames over the final path. Later writes fail.
  void commit();
  // Drops the temporary file; the final path is not touched.
  void abandon();

 private:
  void flush();

  std::string finalPath;
  std::string tempPath;
  int fd = -1;
  bool finished = false;  // closed by finish(), not yet renamed
  std::string buffer;     // pending bytes, written in large blocks
};

}  // namespace oxmere
