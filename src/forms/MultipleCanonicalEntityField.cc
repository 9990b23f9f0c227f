/*
 * Prints the picker as a six-row multiple select that posts stored references. Each posted
 * reference is revived in order through getResultEntity or getResultViewer, so a text that is no
 * reference throws just as it does there.
 */
#include "forms/MultipleCanonicalEntityField.h"

#include "cgi/HtmlEscape.h"

namespace oxmere {

std::string MultipleCanonicalEntityField::print() {
  return options(
      "<select name='" + brackle::cgi::escapeHTML(name) + "' multiple='multiple' size='6'>\n",
      false);
}

std::vector<CanonicalEntity*> MultipleCanonicalEntityField::getResultEntityList(
    const std::vector<std::string>& posted) {
  std::vector<CanonicalEntity*> records;
  for (const auto& text : posted) records.push_back(getResultEntity(text));
  return records;
}

std::vector<std::shared_ptr<Viewer>> MultipleCanonicalEntityField::getResultViewerList(
    const std::vector<std::string>& posted) {
  std::vector<std::shared_ptr<Viewer>> views;
  for (const auto& text : posted) views.push_back(getResultViewer(text));
  return views;
}

}  // namespace oxmere
