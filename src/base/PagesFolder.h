// Which game a pages folder belongs to. A game writes its pages only into a folder
// of its own, so that another game on the host, set up or configured with this
// game's folder, can never publish over its pages. A game is known by its folder,
// the one its configuration lies in. A pages folder is the game's when it is that
// folder, or when it holds the game's mark (kMark, a file whose one line is the
// game's folder); a new or empty folder becomes the game's by getting the mark.
// A folder without a mark that lies in the game's own folder (and in no other
// game's below it: a folder holding a "config.xml") is the game's by where it lies:
// that is how folders published before they were marked are adopted. Anything else
// is refused with a line that names the folder and what to do.
#pragma once

#include <string>

namespace oxmere {

class PagesFolder {
 public:
  PagesFolder() = delete;

  // The mark's name in the pages folder. A dot file: the web server serves none.
  static const char* const kMark;

  enum class Standing {
    kGameFolder,  // the game's own folder, which its configuration marks
    kMarked,      // holds the game's mark
    kToMark,      // the game's, but not marked yet: put the mark in before writing
  };
  // Whether an unmarked folder with files in it may be adopted for lying in the
  // game's folder. Not at set-up: a game that has published nothing yet has no
  // pages to keep.
  enum class Unmarked { kRefuse, kAdoptInGameFolder };

  // What `folder` (the folder part of "path-to-pages", which need not exist yet)
  // is to the game in `gameFolder`. IOException naming the folder and what to do
  // when it is not the game's to write.
  static Standing check(const std::string& folder, const std::string& gameFolder,
                        Unmarked unmarked);
  // Puts the mark of the game in `gameFolder` into the folder `into` (the pages
  // folder, or the new folder that will replace it) unless it is there already.
  // Made whole under another name and linked in, so that of two games claiming
  // one folder at once only the first gets it: the other gets IOException, as from
  // check(). IOException too when the mark cannot be written.
  static void mark(const std::string& into, const std::string& gameFolder);
};

}  // namespace oxmere
