// The one-time marks of forms that have been acted on, so that a second post of the
// same form (Reload, Back and submit, a double click) does nothing. Each form's
// token carries a mark of its own (WebRequestState::formToken); once a post of the
// form has changed a stored row, its mark is listed in kFile beside the key, one
// "<expiry> <mark>" a line, until it expires with the log-in the form was made
// for; the list is read and replaced as the other files beside the key are
// (KeyFiles), under their lock. The road holds the mark's lock (Hold) from before
// it looks the mark up until after the command's commit and the mark's entry, so
// of two posts of one form sent together the second waits and then finds the mark
// used. The lock is the kernel's and goes with the process, so a killed request
// leaves nothing held.
#pragma once

#include <cstdint>
#include <string>

namespace oxmere {

class FormMarks {
 public:
  FormMarks() = delete;

  // The used marks, and the file whose byte-range locks are the marks' own (Hold).
  static const char* const kFile;
  static const char* const kLockFile;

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

  // Whether `mark` is listed and not expired at `now`.
  static bool used(const std::string& mark, int64_t now);
  // Lists `mark` until `expiry`; entries expired at `now` are dropped on the way.
  // IOException when the list cannot be written.
  static void use(const std::string& mark, int64_t expiry, int64_t now);
};

}  // namespace oxmere
