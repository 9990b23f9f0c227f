// A folder whose next contents are written into a new folder beside it and then
// switched in by one rename, so that whoever reads the folder finds all of its old
// contents or all of the new, never a mix, however the writer fails or is killed.
// The old contents stay in place until the switch and are removed after it.
//
// Beside the folder F (its links resolved) lie ".F.lock", held while a
// StagedFolder is open so that one writer works at a time across processes,
// ".F.new" (the new contents) and, only on a file system that cannot exchange two
// folders in one rename, ".F.old" between the two renames that replace it. What a
// killed writer left there is cleared by the next one. Programs started while a
// StagedFolder is open inherit its lock and hold it until they end, even when the
// writer is killed first. Failures are IOException naming the folder and the cause.
// A writer running as root gives the new contents to the folder's owner and group
// (or, while there is no folder, those of the folder it lies in), so that the
// owner's next writer can remove them once they are replaced: the console run by
// root, say, publishing into a game folder that the web server's user writes. It
// does so through descriptors, following no link the owner may have put in place.
#pragma once

#include <functional>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace oxmere {

class StagedFolder {
 public:
  // Why `folder` cannot be switched this way: it is the root, it is or holds the
  // working folder, it is a mount point, or the folder it lies in cannot be
  // written. nullopt when it can.
  static std::optional<std::string> cannotSwitch(const std::string& folder);
  // Whether `folder` is the working folder or holds it.
  static bool holdsWorkingFolder(const std::string& folder);

  // Takes the folder's lock (calling `waiting` first when another writer holds
  // it), clears what a killed writer left, and creates the empty new folder with
  // the folder's mode and group. The folder itself need not exist yet.
  explicit StagedFolder(const std::string& folder, const std::function<void()>& waiting = {});
  // Without commit(): removes the new folder; the folder stays as it was.
  ~StagedFolder();
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  // The new folder (an absolute path), where the next contents are written.
  const std::string& path() const { return staged; }
  // The folder, its links resolved.
  const std::string& target() const { return folder; }

  // Puts into the new folder whatever the folder holds and the new folder lacks,
  // except names `skip` refuses and PageFile's unfinished files: a hard link to
  // each file (a copy where no link can be made), subfolders whole.
  void carryOver(const std::function<bool(const std::string& name)>& skip = {});
  // Carries over what is still missing, hands the new contents over (see above),
  // switches the new folder in with one rename and removes the old contents. When
  // the switch fails the folder is as it was.
  void commit();

 private:
  // Identity, set once
  std::string folder;  // F, links resolved
  std::string staged;  // ".F.new"
  std::string old;     // ".F.old"
  // Whom a writer running as root hands the new contents to; unset otherwise.
  std::optional<std::pair<uid_t, gid_t>> owner;
  // The new folder as made (device, inode): what is handed over must be it.
  std::pair<dev_t, ino_t> stagedId{};

  // Bookkeeping
  int lockFd = -1;
  bool committed = false;
};

}  // namespace oxmere
