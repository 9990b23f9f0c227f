// Small files the web program keeps beside the game's key (GameSecret::kFile): the
// lists of earlier versions (the used form marks, the failed and the ended log-ins),
// which folders of one file per entry replaced (KeyFolder). Readers take no
// lock: a writer puts the whole new text in under another name ("<file>.<pid>") and renames it over
// the old file, so a reader sees all of the old text or all of the new. Writers take the key file's
// lock first (KeyFileLock), so no two of them lose each other's lines, and clear what a writer
// killed mid-write left under its own name.
#pragma once

#include <functional>
#include <string>

namespace oxmere {

// The writers' lock: an exclusive flock on the key file (made first when missing),
// held while the object lives. IOException when it cannot be taken.
class KeyFileLock {
 public:
  KeyFileLock();
  ~KeyFileLock();
  KeyFileLock(const KeyFileLock&) = delete;
  KeyFileLock& operator=(const KeyFileLock&) = delete;

 private:
  int fd = -1;
};

// The file's text; "" when it does not exist. IOException when it cannot be read.
std::string readKeyFile(const char* name);
// Replaces the file's text whole (mode 0600); call it holding KeyFileLock.
// IOException when it cannot be written. Removes the stale temporary files of
// `name` and of the key file on the way (removeStaleTemporaries).
void replaceKeyFile(const char* name, const std::string& text);
// Removes each "<name>.<pid>" of the working folder whose process is gone: the
// temporary file of a request killed before its rename. A live process's file is
// left alone (it may be writing it); call it holding KeyFileLock, under which no
// other writer of such a file is at work.
void removeStaleTemporaries(const char* name);
// Whether `file` is "<name>.<pid>" of a process that is gone; a live process's
// file (it may be writing it) and any other name are not.
bool leftByGoneProcess(const std::string& file, const std::string& name);

// Moves the list `name` that an earlier version kept into what replaced it: under
// KeyFileLock, the lock its writers took, `move` is given its text, and the file
// and its stale temporaries are removed once `move` has returned (a `move` cut
// short leaves the list for the next one, which must take what it moved already
// in its stride). Does nothing, and takes no lock, when there is no such list.
// IOException when the list cannot be read or removed.
void carryOverKeyFile(const char* name, const std::function<void(const std::string&)>& move);

}  // namespace oxmere
