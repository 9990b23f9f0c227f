// Small pieces the console's dialogues share: lines on standard output, the end of
// a dialogue without a required selection, one yes/no question, and an assassin's
// state at the acting time for the pseudonym pickers.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace oxmere {

class Assassin;
class AssassinState;
class Pseudonym;

namespace dialogue {

// One line on standard output.
void println(const std::string& line);
// Prints the line and ends the run with status 1: no commit follows.
[[noreturn]] void endWithoutSelection(const std::string& line);
// When `text` is longer than `width` characters (its column's width), prints the
// line that refuses it, naming `what`, on standard error and ends the run with
// status 1: nothing of the dialogue is attached or written.
void requireFits(const std::string& what, const std::string& text, size_t width);
// The same for a TEXT column's width in bytes (widths::kTextBytes).
void requireTextFits(const std::string& what, const std::string& text);
// A pseudonym: at most widths::kPseudonym characters.
void requirePseudonymFits(const std::string& text);
// When `refusal` holds a line (a check's verdict on what was typed), prints it on
// standard error and ends the run with status 1 like requireFits.
void refuseIf(const std::optional<std::string>& refusal);
// Prints the line once the run's final commit has stored what it reports; a run
// that fails before then never prints it.
void afterCommit(const std::string& line);
// Where the console shows what a run may have stored (one line, no line end).
extern const char* const kLookBeforeAgain;
// After a failure of `command`: when the run had committed changes before it (a
// command that stores as it goes, as update-state stores each round), the lines
// that say they stay stored and how to look, on standard error. Said to have
// failed and nothing more, the umpire would do it all again.
void tellStoredBeforeFailure(const std::string& command);
// When `text` holds a character the published pages cannot hold (base/XmlChars.h),
// prints the line that refuses it, naming `what`, and ends the run with status 1
// like endWithoutSelection.
void requirePublishable(const std::string& what, const std::string& text);
// Asks one yes/no question and returns its answer.
bool yesNo(const std::string& label, bool def);
// The state of one assassin at the acting time, replaying active events; nullptr
// when the builder knows nothing of it.
AssassinState* stateOf(Assassin* assassin);
// The pseudonyms of a state; none for nullptr.
std::vector<Pseudonym*> pseudonymsOf(AssassinState* state);
// Lines of a stream, each ended by a line feed; IOException naming `what` when
// reading fails.
std::string readLines(std::istream& in, const std::string& what);

}  // namespace dialogue
}  // namespace oxmere
