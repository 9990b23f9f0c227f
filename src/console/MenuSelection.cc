#include "console/MenuSelection.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "base/WholeNumber.h"
#include "base/XmlChars.h"
#include "exceptions/IOException.h"
#include "plugin/OptionQuestion.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"

namespace oxmere {

namespace {

// One line without its line end, or nullopt at the end of input.
std::optional<std::string> readLine(std::istream& in, std::ostream& out) {
  out.flush();
  std::string line;
  if (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (in.bad()) throw IOException("Cannot read standard input");
  return std::nullopt;
}

// A whole line that is a decimal whole number (optional sign), else nullopt.
// Longer than ten digits is no number here, leading zeros or not.
std::optional<long long> decimal(const std::string& text) {
  const bool sign = !text.empty() && (text[0] == '-' || text[0] == '+');
  if (text.size() - sign > 10) return std::nullopt;
  return parseWhole<long long, NumberRule::kSigned>(text);
}

}  // namespace

CanonicalEntity* MenuSelection::selectEntity(const std::vector<CanonicalEntity*>& list,
                                             std::istream& in, std::ostream& out) {
  const long long count = static_cast<long long>(list.size());
  long long next = 1;
  for (;;) {
    // A page never repeats a record: short lists show each once.
    const long long shown = count < rows ? count : rows;
    for (long long i = 0; i < shown; i++) {
      out << next << ": " << list[next - 1]->getPrintable() << "\n";
      next = next == count ? 1 : next + 1;
    }
    out << "Give number (0 to exit) or press enter for more: ";
    const std::optional<std::string> line = readLine(in, out);
    // Without more input nobody can pick: paging on would never end.
    if (!line) return nullptr;
    const std::optional<long long> n = decimal(*line);
    if (n && *n == 0) return nullptr;
    if (n && *n >= 1 && *n <= count) return list[*n - 1];
  }
}

void MenuSelection::askQuestions(const QuestionList& questions, std::istream& in,
                                 std::ostream& out) {
  for (const auto& question : questions) {
    if (auto* yn = dynamic_cast<YesNoQuestion*>(question.get())) {
      out << yn->getLabel() << (yn->getDefault() ? " (Y/n)" : " (y/N)");
      const std::optional<std::string> line = readLine(in, out);
      const char first = line && !line->empty() ? (*line)[0] : '\0';
      if (first == 'y' || first == 'Y')
        yn->setAnswer(true);
      else if (first == 'n' || first == 'N')
        yn->setAnswer(false);
      else
        yn->setAnswer(yn->getDefault());
    } else if (auto* text = dynamic_cast<TextQuestion*>(question.get())) {
      out << text->getLabel() << " (" << text->getDefault() << "): ";
      const std::optional<std::string> line = readLine(in, out);
      // Typed text the pages cannot hold ends the run before anything is set, as
      // the dialogues end it for a text too long for its column.
      if (auto refused = xmlchars::refusal("The answer to \"" + text->getLabel() + "\"",
                                           line.value_or(""))) {
        out << *refused << std::endl;
        std::exit(1);
      }
      text->setAnswer(line && !line->empty() ? *line : text->getDefault());
    } else if (auto* option = dynamic_cast<OptionQuestion*>(question.get())) {
      out << option->getLabel() << "\n";
      const auto& options = option->getOptions();
      for (size_t i = 0; i < options.size(); i++) {
        const std::string shown = OptionQuestion::printable(options[i]);
        out << " " << i << ". "
            << (static_cast<int>(i) == option->getDefault() ? "(" + shown + ")" : shown) << "\n";
      }
      const std::optional<std::string> line = readLine(in, out);
      const std::optional<long long> n = line ? decimal(*line) : std::nullopt;
      // Plugins read the answer as an index into their list: keep it inside.
      if (n && *n >= 0 && *n < static_cast<long long>(options.size()))
        option->setAnswer(static_cast<int>(*n));
      else
        option->setAnswer(option->getDefault());
    }
  }
}

}  // namespace oxmere
