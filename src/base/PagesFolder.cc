#include "base/PagesFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/Files.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"

namespace oxmere {

const char* const PagesFolder::kMark = ".vantrel-game";

namespace {

namespace fs = std::filesystem;

// A game's folder holds its configuration under this name (the web program reads
// no other), which is how a folder is known to be some game's.
const char* const kGameFile = "config.xml";
// A mark is one line naming a folder; anything longer is not one.
constexpr size_t kMarkLimit = PATH_MAX + 1;

[[noreturn]] void refuse(const std::string& line) { throw IOException(line); }

// An absolute path with its links resolved as far as it exists, without a "/" at
// the end: two names of one folder come out the same.
std::string physical(const std::string& path) {
  std::string named = path.empty() ? "." : path;
  while (named.size() > 1 && named.back() == '/') named.pop_back();
  std::error_code error;
  fs::path full = fs::absolute(named, error);
  if (!error) full = fs::weakly_canonical(full, error);
  if (error) refuse("Cannot find the folder " + path + ": " + error.message());
  std::string text = full.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool within(const std::string& path, const std::string& folder) {
  return folder == "/" ? path != "/" : path.starts_with(folder + "/");
}

// What a folder's mark says: nothing (no mark), the game folder it names, or why
// it names none.
struct Mark {
  bool present = false;
  std::string game;
  std::string problem;
};

Mark readMark(const std::string& path) {
  // Not followed: a link would let the mark say whatever the file it points to says.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return {true, "", errno == ELOOP ? "it is a symbolic link" : std::strerror(errno)};
  }
  struct stat st {};
  std::string text;
  std::string problem;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "it is not a file";
  } else if (const int error = readAll(fd, text, kMarkLimit); error != 0) {
    problem = std::strerror(error);
  }
  ::close(fd);
  if (!problem.empty()) return {true, "", problem};
  const size_t end = text.find('\n');
  if (end == std::string::npos || end == 0 || text[0] != '/')
    return {true, "", "it holds no folder's name"};
  return {true, text.substr(0, end), ""};
}

// Whether a mark's folder is `game`: the same name, or another name of it (a
// folder moved and linked from where it was).
bool names(const Mark& mark, const std::string& game) {
  if (mark.game == game) return true;
  char resolved[PATH_MAX];
  return ::realpath(mark.game.c_str(), resolved) && game == resolved;
}

// The game folder whose contents `folder` lies in: the nearest folder at or above
// it that is `game` or holds a game's configuration. nullopt when there is none.
std::optional<std::string> gameAround(const std::string& folder, const std::string& game) {
  for (std::string at = folder;; at = folderOf(at)) {
    if (at == game) return at;
    if (pathExists((at == "/" ? "" : at) + "/" + kGameFile)) return at;
    if (at == "/") return std::nullopt;
  }
}

bool isEmpty(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) refuse("Cannot read the pages folder " + folder + ": " + std::strerror(errno));
  bool empty = true;
  for (dirent* entry; empty && (entry = ::readdir(dir));) {
    const std::string name = entry->d_name;
    empty = name == "." || name == "..";
  }
  ::closedir(dir);
  return empty;
}

const char* const kOwnFolder = "A game publishes only into a folder of its own: ";
const char* const kNameAnother = "name a new or empty folder for this game's pages (path-to-pages)";

[[noreturn]] void refuseMarked(const std::string& folder, const Mark& mark,
                               const std::string& game) {
  if (mark.problem.empty())
    refuse("The pages folder " + folder + " holds the pages of the game in " + mark.game + ". " +
           kOwnFolder + kNameAnother + ".");
  refuse("The pages folder " + folder + " holds a mark " + PagesFolder::kMark +
         " that names no game (" + mark.problem +
         "). If the folder is this game's own, write the line " + game + " into " + folder + "/" +
         PagesFolder::kMark + "; otherwise " + kNameAnother + ".");
}

}  // namespace

PagesFolder::Standing PagesFolder::check(const std::string& path, const std::string& gameFolder,
                                         Unmarked unmarked) {
  const std::string game = physical(gameFolder);
  const std::string folder = physical(path);
  if (folder == game) return Standing::kGameFolder;
  if (within(game, folder))
    refuse("The pages folder " + folder + " holds this game's own folder, " + game +
           ": name a folder of its own for the pages (path-to-pages), such as pages/ in the "
           "game's folder.");
  struct stat st {};
  const bool there = ::stat(folder.c_str(), &st) == 0;
  if (there && !S_ISDIR(st.st_mode))
    refuse("The pages folder " + folder + " is not a folder: " + kNameAnother + ".");
  if (there) {
    const Mark mark = readMark(folder + "/" + kMark);
    if (mark.present) {
      if (mark.problem.empty() && names(mark, game)) return Standing::kMarked;
      refuseMarked(folder, mark, game);
    }
  }
  // Unmarked. Inside another game's folder even an empty one is refused: it may be
  // the pages folder that game has made and not yet published into.
  const std::optional<std::string> around = gameAround(folder, game);
  if (around && *around == folder)
    refuse("The pages folder " + folder + " is the folder of another game, which holds its " +
           kGameFile + ". " + kOwnFolder + kNameAnother + ".");
  if (around && *around != game)
    refuse("The pages folder " + folder + " lies in the folder of the game in " + *around + ". " +
           kOwnFolder +
           "name a new or empty folder outside it for this game's pages "
           "(path-to-pages).");
  if (!there || isEmpty(folder)) return Standing::kToMark;
  if (around && unmarked == Unmarked::kAdoptInGameFolder) return Standing::kToMark;
  refuse("The pages folder " + folder + " holds files but no mark of this game. " + kOwnFolder +
         kNameAnother + ", or, if the files there are this game's own pages, write the line " +
         game + " into " + folder + "/" + kMark + ".");
}

void PagesFolder::mark(const std::string& into, const std::string& gameFolder) {
  const std::string game = physical(gameFolder);
  const std::string path = into + "/" + kMark;
  for (;;) {
    const Mark there = readMark(path);
    if (there.present) {
      if (there.problem.empty() && names(there, game)) return;
      refuseMarked(physical(into), there, game);
    }
    // A PageFile's kind of temporary name, which carrying a folder over skips.
    std::string temp;
    const int fd = temporaryBeside(path, temp);
    if (fd < 0) refuse("Cannot write the mark " + path + ": " + std::strerror(errno));
    // Read by every user who publishes the game (the web server's, the umpire's).
    int error = ::fchmod(fd, 0644) == 0 ? writeAll(fd, game + "\n") : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::link(temp.c_str(), path.c_str()) != 0) error = errno;
    ::unlink(temp.c_str());
    if (error == 0) return;
    // Another game's mark came first: read it as it stands now.
    if (error != EEXIST) refuse("Cannot write the mark " + path + ": " + std::strerror(error));
  }
}

}  // namespace oxmere
