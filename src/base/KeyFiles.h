// Small files the web program keeps beside the game's key (GameSecret::kFile): the
// ended log-in tokens, the failed log-ins. Readers take no lock: a writer puts the
// whole new text in under another name and renames it over the old file, so a
// reader sees all of the old text or all of the new. Writers take the key file's
// lock first (KeyFileLock), so no two of them lose each other's lines.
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
// IOException when it cannot be written.
void replaceKeyFile(const char* name, const std::string& text);

}  // namespace oxmere
