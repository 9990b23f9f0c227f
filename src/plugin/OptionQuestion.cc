/*
 * Reads an option question's answer back as its text option, and turns any kind of option into
 * printable text.
 */
#include "plugin/OptionQuestion.h"

#include "exceptions/Exception.h"

namespace oxmere {

std::string OptionQuestion::getAnswerString() const {
  // The answer must be an index in range that names a text option; a record option or an index out
  // of range throws.
  if (answer >= 0 && static_cast<size_t>(answer) < options.size()) {
    if (auto* text = std::get_if<std::string>(&options[answer])) return *text;
  }
  throw Exception("Question \"" + getLabel() + "\": answer " + std::to_string(answer) +
                  " is not one of its text options");
}

std::string OptionQuestion::printable(const Option& option) {
  if (auto* text = std::get_if<std::string>(&option)) return *text;
  // A null record, a null view or a view without a record prints as "".
  if (auto* record = std::get_if<CanonicalEntity*>(&option))
    return *record ? (*record)->getPrintable() : "";
  auto& view = std::get<std::shared_ptr<CanonicalViewer>>(option);
  return view && view->getRecord() ? view->getRecord()->getPrintable() : "";
}

}  // namespace oxmere
