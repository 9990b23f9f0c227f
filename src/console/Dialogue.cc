/*
 * Helpers the console dialogues share for printing, refusing input and reading an assassin's
 * state. The require and refuse helpers end the process with status 1 once a check returns a line:
 * refusals go to standard error after standard output is flushed, while endWithoutSelection prints
 * its line on standard output. afterCommit hands its line to the database backend's commit hook,
 * and tellStoredBeforeFailure reports changes already stored when a command fails.
 */
#include "console/Dialogue.h"

#include <cstdlib>
#include <iostream>

#include "base/Tools.h"
#include "base/XmlChars.h"
#include "console/MenuSelection.h"
#include "exceptions/IOException.h"
#include "plugin/YesNoQuestion.h"
#include "records/Assassin.h"
#include "state/AssassinState.h"
#include "state/LightweightStateBuilder.h"
#include "store/ColumnWidths.h"
#include "store/DatabaseBackend.h"

namespace oxmere::dialogue {

void println(const std::string& line) { std::cout << line << "\n"; }

void endWithoutSelection(const std::string& line) {
  std::cout << line << std::endl;
  std::exit(1);
}

namespace {

[[noreturn]] void refuse(const std::string& line) {
  // Flushes standard output first so the refusal appears after everything the dialogue has already
  // printed.
  std::cout.flush();
  std::cerr << line << std::endl;
  std::exit(1);
}

}  // namespace

void requireFits(const std::string& what, const std::string& text, size_t width) {
  if (auto refused = widths::refusal(what, text, width)) refuse(*refused);
}

void requireTextFits(const std::string& what, const std::string& text) {
  if (auto refused = widths::textRefusal(what, text)) refuse(*refused);
}

// Checked first against the column's character width, then against the TEXT column's byte limit.
void requirePseudonymFits(const std::string& text) {
  requireFits("Pseudonym", text, widths::kPseudonym);
  requireTextFits("Pseudonym", text);
}

void refuseIf(const std::optional<std::string>& refusal) {
  if (refusal) refuse(*refusal);
}

void afterCommit(const std::string& line) {
  // The line is captured by value, since the callback runs after this call has returned.
  DatabaseBackend::whenCommitted([line] { std::cout << line << "\n"; });
}

const char* const kLookBeforeAgain =
    "Look before you do it again: dump-state lists every assassin with its player's details, "
    "and edit-event and edit-report list the events and reports (0 leaves them).";

void tellStoredBeforeFailure(const std::string& command) {
  // A commit whose answer was lost is told apart where it happens (may or may not).
  if (!DatabaseBackend::storedAny() || DatabaseBackend::outcomeUnknown()) return;
  std::cout.flush();
  std::cerr << "vantrel: " << command << " had stored changes before it failed: they stay stored.\n"
            << kLookBeforeAgain << std::endl;
}

void requirePublishable(const std::string& what, const std::string& text) {
  if (auto refused = xmlchars::refusal(what, text)) endWithoutSelection(*refused);
}

bool yesNo(const std::string& label, bool def) {
  auto q = std::make_shared<YesNoQuestion>(label, def);
  MenuSelection::askQuestions({q});
  return q->getAnswer();
}

AssassinState* stateOf(Assassin* assassin) {
  // A builder at the acting time interested only in this assassin; an assassin missing from its
  // map gives nullptr.
  LightweightStateBuilder builder(Tools::getNowTime());
  builder.registerInterest(assassin);
  StateMap states = builder.generateState();
  auto it = states.find(assassin);
  return it == states.end() ? nullptr : it->second;
}

std::vector<Pseudonym*> pseudonymsOf(AssassinState* state) {
  return state ? state->getPseudonyms() : std::vector<Pseudonym*>();
}

std::string readLines(std::istream& in, const std::string& what) {
  std::string text, line;
  while (std::getline(in, line)) text += line + "\n";
  // Only bad() counts as failure: reaching end of file sets eof and fail, which just end the loop.
  if (in.bad()) throw IOException("Cannot read " + what);
  return text;
}

}  // namespace oxmere::dialogue
