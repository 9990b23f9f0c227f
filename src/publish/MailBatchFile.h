// A mail batch on disk (NAME) beside its record of mail flags (NAME.flags, see
// MailFlags). A batch appears under its name only once the changes its record
// names are committed, and always with that record, so a batch that can be sent
// never holds messages whose changes were lost. While it is made, the record waits
// as NAME.flags.pending, locked by its maker and naming the batch's temporary file.
// A maker stopped on the way (killed, or its database lost as it committed) leaves
// that record unlocked: recover() then finishes a batch that was put in place, or
// clears one that was not and gives back what its record names (which changes
// nothing where nothing was committed).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "publish/MailFlags.h"

namespace oxmere {

class MailBatchFile {
 public:
  static std::string flagsPath(const std::string& batch) { return batch + ".flags"; }
  static std::string pendingPath(const std::string& batch) { return batch + ".flags.pending"; }

  enum class Placing {
    kNew,      // the name must stay free until the batch takes it (the web program)
    kReplace,  // a file there is replaced, its record too (the console's -o file)
  };
  // Puts `batch` at `path` and its record at flagsPath(path). `made` runs inside
  // one database transaction, which commits what the record names, and returns
  // the record; the batch is put in place once that has committed. With
  // `handOver` both files go to the owner (when run as root) and the group of the
  // folder they lie in, readable by that group when it may write the folder: the
  // web server sends a batch the console made. IOException when another run is
  // making a batch of that name, or (kNew) made one meanwhile, or a file cannot
  // be written; nothing is committed then, or what was is given back.
  static void store(const std::string& path, const std::string& batch, Placing placing,
                    bool handOver, const std::function<MailFlags::Record()>& made);

  // Finishes or clears every batch in `folder` ("." for the working folder)
  // whose maker stopped on the way; one line for each, naming it. What is given
  // back is committed at once. Database failures pass on, and the batch waits for
  // the next call.
  static std::vector<std::string> recover(const std::string& folder);
};

}  // namespace oxmere
