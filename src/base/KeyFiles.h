// Small files the web program keeps beside the game's key (GameSecret::kFile): the
// failed log-ins, the used form marks. Readers take no lock: a writer puts the
// whole new text in under another name ("<file>.<pid>") and renames it over the
// old file, so a reader sees all of the old text or all of the new. Writers take
// the key file's lock first (KeyFileLock), so no two of them lose each other's
// lines, and clear what a writer killed mid-write left under its own name.
#pragma once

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

}  // namespace oxmere
