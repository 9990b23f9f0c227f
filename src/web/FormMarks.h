// The one-time marks of forms that have been acted on, so that a second post of the
// same form (Reload, Back and submit, a double click) does nothing. Each form's
// token carries a mark of its own, which tells when the form was made
// (WebRequestState::formToken); a form acts only for kLifetime after that, and its
// mark, once used, stays listed until then, so no form can act again after its
// mark has gone. A post lists its mark in kFolder beside the key before its first
// write to the database: one file per mark, "<expiry>-<mark>", holding the next
// step ("<step>\n", or "\n" for none) that a multi-step command's post left to do,
// so that the page answering a second post can offer it; a post that then stores
// nothing after all takes it out again (release). A post looks up and writes only
// its own mark's file, so it costs the same however many marks are listed; the
// folder is swept of expired marks at most once per kSweepInterval.
//
// The road holds the mark's lock (Hold) from before it looks the mark up until the
// request ends, so of two posts of one form sent together the second waits and
// then finds the mark used; a mark's file is written only under its lock. The lock
// is the kernel's and goes with the process, so a killed request leaves nothing
// held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace oxmere {

class FormMarks {
 public:
  FormMarks() = delete;

  // The used marks, one file each (mode 0600, folder 0700).
  static const char* const kFolder;
  // The one list of used marks an earlier version kept; its forms carry no time,
  // so none of them acts any more, and the first sweep removes it.
  static const char* const kFile;
  // The file whose byte-range locks are the marks' own (Hold).
  static const char* const kLockFile;
  // How long a form may act after it was made: as long as a log-in lasts, so that
  // a form made under a log-in that still holds is never too old.
  static constexpr int64_t kLifetime = 28800000;
  // A sweep reads the whole folder: at most this often. An expired mark is swept
  // only this long after its expiry, so a post that read the clock just before the
  // expiry still finds the mark it looks for.
  static constexpr int64_t kSweepInterval = 10 * 60 * 1000;

  // The lock of one mark, held for the object's life; marks of other forms are not
  // held up (but for a rare shared lock byte, which only makes one wait).
  class Hold {
   public:
    explicit Hold(const std::string& mark);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    int fd;
  };

  // Whether a form made at `made` may still act at `now`. A form made after `now`
  // (the clock has stepped back) may, up to kLifetime ahead.
  static bool fresh(int64_t made, int64_t now);

  // The next step listed with `mark` ("" for none); nullopt when it is not listed.
  // `expiry` is the one it was listed with. IOException when that cannot be told.
  static std::optional<std::string> nextStep(const std::string& mark, int64_t expiry);
  // Lists `mark` until `expiry` with `next` as its next step (left out when it holds
  // a line break), replacing its entry, and outlasting a power cut; sweeps the
  // folder when its time has come. IOException when the mark cannot be listed.
  static void use(const std::string& mark, int64_t expiry, int64_t now,
                  const std::string& next = "");
  // Takes `mark` off the list: its post stored nothing. IOException when it cannot.
  static void release(const std::string& mark, int64_t expiry);
};

}  // namespace oxmere
