/*
 * Checks the mail batch files that the web pages make and send. mailFile holds a user-given name
 * inside the game folder, following links in its folders, and refuseServed keeps it out of what
 * the web server hands out. unsendable refuses a batch without its flags file, one the web server
 * cannot read (unreadable), or one with no message. A name counts as taken while the batch, its
 * ".sent" copy, its flags file or its pending file exists, and holdsOtherThanMail tells a file
 * that is not a batch from one that is.
 */
#include "web/MailFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/AsciiCase.h"
#include "base/Files.h"
#include "cgi/HtmlEscape.h"
#include "exceptions/IOException.h"
#include "publish/MailBatchFile.h"
#include "web/MailAgent.h"
#include "xml/Config.h"

namespace oxmere::mailfiles {

namespace cgi = brackle::cgi;

namespace {

// Why the web server cannot read the batch `name` or its record; nullopt when it
// can. The console run as another user may have made them.
std::optional<std::string> unreadable(const std::string& name) {
  // The batch is tried before its flags file, and the first that cannot be opened is the one the
  // message names.
  for (const std::string& path : {name, flagsFile(name)}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    // errno is kept at once, because stat and snprintf below may change it.
    const int error = errno;
    struct stat st {};
    std::string whose;
    // When stat fails too, the message gives the open error without owner or mode.
    if (::stat(path.c_str(), &st) == 0) {
      char mode[8];
      // Only the permission bits, as four octal digits: a regular file of mode 0100600 prints
      // "0600".
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      whose = " (it belongs to user " + std::to_string(st.st_uid) + " and group " +
              std::to_string(st.st_gid) + ", mode " + mode + "; the web server runs as user " +
              std::to_string(::geteuid()) + ")";
    }
    return "The mail file '" + path +
           "' cannot be read by the web server: " + std::strerror(error) + whose + ".";
  }
  return std::nullopt;
}

bool within(const std::string& path, const std::string& folder) {
  // The added slash keeps a sibling such as "/game2" from counting as inside "/game".
  return path == folder || path.starts_with(folder + "/");
}

// The kinds of file the web server hands to anyone who asks, whatever folder of
// the game they are in.
constexpr const char* kServedExtensions[] = {"css",  "png", "gif", "jpg", "jpeg", "ico",
                                             "html", "htm", "xml", "xsl", "js",   "cgi"};

// A batch holds every player's details and password: it must never lie where the
// web server would hand it out, under a served extension or in the pages folder.
void refuseServed(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // Only the last dot counts, in any case: "mail.html.txt" passes as "txt", "Mail.HTML" is refused
  // as "html".
  if (const size_t dot = base.rfind('.'); dot != std::string::npos) {
    const std::string extension = asciiLower(base.substr(dot + 1));
    for (const char* served : kServedExtensions) {
      if (extension == served)
        throw IOException("The mail file '" + name + "' ends in '." + extension +
                          "', a kind of file the web server serves; choose another name.");
    }
  }
  // The pages are written to "path-to-pages" followed by their names, so they land
  // in the folder part of that setting.
  const std::string pages = Config::getConfig("vanilla", "path-to-pages").value_or("");
  // The folder is what comes up to the last slash: "pages/p" gives "pages/", and a setting without
  // a slash gives ".".
  const size_t cut = pages.rfind('/');
  namespace fs = std::filesystem;
  std::error_code ignored;
  std::string pagesFolder =
      fs::weakly_canonical(cut == std::string::npos ? "." : pages.substr(0, cut + 1), ignored)
          .string();
  while (pagesFolder.size() > 1 && pagesFolder.back() == '/') pagesFolder.pop_back();
  // Both sides are resolved the same way, so a name reaching the pages folder through "." parts or
  // a link is still caught.
  if (within(fs::weakly_canonical(name, ignored).string(), pagesFolder))
    throw IOException("The mail file '" + name +
                      "' lies in the pages folder, which the web server serves; choose a name "
                      "outside it.");
}

}  // namespace

std::string flagsFile(const std::string& batch) { return MailBatchFile::flagsPath(batch); }

bool batchNameTaken(const std::string& name) {
  // Any one of the four files makes the name taken.
  return pathExists(name) || pathExists(name + ".sent") || pathExists(flagsFile(name)) ||
         pathExists(MailBatchFile::pendingPath(name));
}

void recoverBatches(cgi::CGI& request, const std::string& folder) {
  const std::vector<std::string> lines = MailBatchFile::recover(folder);
  if (lines.empty()) return;
  request.out("<p>");
  for (const std::string& line : lines) request.out("   " + cgi::escapeHTML(line));
  request.out("</p>");
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<std::string> unsendable(const std::string& name, std::string* batch) {
  if (!pathExists(flagsFile(name)))
    return "The mail file '" + name + "' has no record of its mail flags beside it ('" +
           flagsFile(name) +
           "'): its making did not finish, so what it holds may never have been stored, and it "
           "is not sent.";
  // Only after the flags file is known to exist is readability checked, so a batch that was never
  // finished is reported as such.
  if (std::optional<std::string> why = unreadable(name)) return why;
  const std::string text = fileText(name);
  if (mailagent::recipientsOf(text).empty())
    return "The mail file '" + name + "' holds no message: there is nothing to send.";
  // A null `batch` only checks; the text is copied out only when asked for.
  if (batch) *batch = text;
  return std::nullopt;
}

std::string mailFile(const std::string& name, bool mustExist) {
  auto refuse = [&name](const std::string& why) -> std::string {
    throw IOException("The mail file '" + name + "' " + why);
  };
  if (name.empty()) return refuse("has no name.");
  if (name.front() == '/') return refuse("must be a file in the game folder.");
  for (size_t start = 0;;) {
    const size_t end = name.find('/', start);
    // Each slash-separated part is compared whole: "a/../b" is refused, "a..b" passes.
    if (name.substr(start, end == std::string::npos ? end : end - start) == "..")
      return refuse("must be a file in the game folder.");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  char game[PATH_MAX], resolved[PATH_MAX];
  // The game folder is the current working folder, resolved so links in it compare equal.
  if (!::realpath(".", game)) return refuse("cannot be checked: the game folder is unreadable.");
  // Links in the folders on the way may still lead out of the game folder.
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  // The folder is checked even when the file need not exist yet, since it may be about to be made
  // there.
  if (!::realpath(folder.c_str(), resolved) || !within(resolved, game))
    return refuse("must be a file in the game folder.");
  if (mustExist) {
    // The file itself may be a link out of the game folder, so an existing one is resolved too.
    if (!::realpath(name.c_str(), resolved)) return refuse("does not exist.");
    if (!within(resolved, game)) return refuse("must be a file in the game folder.");
  }
  refuseServed(name);
  return name;
}

bool holdsOtherThanMail(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return false;  // nothing there yet
  // A link is followed; a dangling one counts as nothing there.
  if (S_ISLNK(st.st_mode) && ::stat(name.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  std::ifstream in(name, std::ios::binary);
  std::string start(10, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<size_t>(in.gcount()));
  // A batch starts with the ten characters "MAIL FROM:"; an empty file or one holding only a line
  // feed is not counted as other content.
  return !start.empty() && start != "MAIL FROM:" && start != "\n";
}

}  // namespace oxmere::mailfiles
