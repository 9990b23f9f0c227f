// The one-time marks of forms that have been acted on, so that a second post of the
// same form (Reload, Back and submit, a double click) does nothing. Each form's
// token carries a mark of its own (WebRequestState::formToken); a post of the form
// lists its mark in kFile beside the key before its first write to the database,
// one "<expiry> <mark>[ <next step>]" a line, until it expires with the log-in the
// form was made for; a post that then stores nothing after all takes it out again
// (release). The next step is what a multi-step command's post left to do, so that
// the page answering a second post can offer it. The list is read and replaced as
// the other files beside the key are (KeyFiles), under their lock. The road holds
// the mark's lock (Hold) from before it looks the mark up until the request ends,
// so of two posts of one form sent together the second waits and then finds the
// mark used. The lock is the kernel's and goes with the process, so a killed
// request leaves nothing held.
#pragma once

#include <cstdint>
#include <optional>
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
  // The next step listed with `mark` ("" for none); nullopt when it is not used.
  static std::optional<std::string> nextStep(const std::string& mark, int64_t now);
  // Lists `mark` until `expiry` with `next` as its next step (left out when it holds
  // a blank or a line break), replacing its entry; entries expired at `now` are
  // dropped on the way. IOException when the list cannot be written.
  static void use(const std::string& mark, int64_t expiry, int64_t now,
                  const std::string& next = "");
  // Takes `mark` off the list: its post stored nothing. IOException as use().
  static void release(const std::string& mark, int64_t now);
};

}  // namespace oxmere
