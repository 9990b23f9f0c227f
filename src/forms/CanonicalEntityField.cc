#include "forms/CanonicalEntityField.h"

#include <string_view>

#include "cgi/HtmlEscape.h"
#include "exceptions/AssassinSQLException.h"

namespace oxmere {

CanonicalEntityField::CanonicalEntityField(std::string name, std::string label,
                                           CanonicalEntity* def, bool indexed)
    : Field(std::move(name), std::move(label)), defentity(def), indexed(indexed) {}

CanonicalEntityField::CanonicalEntityField(std::string name, std::string label,
                                           const Collection& collection, CanonicalEntity* def,
                                           bool indexed)
    : CanonicalEntityField(std::move(name), std::move(label), def, indexed) {
  if (collection.empty()) return;
  if (std::holds_alternative<CanonicalEntity*>(collection.front())) {
    for (const auto& item : collection) {
      const auto* record = std::get_if<CanonicalEntity*>(&item);
      entities.push_back(record ? *record : nullptr);
    }
  } else if (std::holds_alternative<std::shared_ptr<CanonicalViewer>>(collection.front())) {
    for (const auto& item : collection) {
      const auto* view = std::get_if<std::shared_ptr<CanonicalViewer>>(&item);
      entities.push_back(view && *view ? (*view)->getRecord() : nullptr);
    }
  }
}

CanonicalEntityField::CanonicalEntityField(std::string name, std::string label,
                                           const Collection& collection, const CanonicalViewer& def,
                                           bool indexed)
    : CanonicalEntityField(std::move(name), std::move(label), collection, def.getRecord(),
                           indexed) {}

std::string CanonicalEntityField::options(std::string opening, bool byPosition) {
  // An event picker lists every event of a game, a page of a megabyte: each option's
  // texts are made once and kept, then the list is written into a string that has
  // its final size from the start.
  struct Option {
    std::string value, shown;  // shown escaped
    bool selected;
  };
  std::vector<Option> made;
  made.reserve(entities.size());
  for (size_t i = 0; i < entities.size(); ++i) {
    CanonicalEntity* record = entities[i];
    if (!record) continue;
    std::string shown;
    try {
      shown = optionText(record);
    } catch (const AssassinSQLException&) {
      // A record whose row can't be read is left out; the rest of the list stands.
      continue;
    }
    made.push_back({byPosition ? std::to_string(i) : record->toString(),
                    brackle::cgi::escapeHTML(shown), record == defentity});
  }
  static constexpr std::string_view kOpen = "   <option value='";
  static constexpr std::string_view kSelected = "' selected='selected'>";
  static constexpr std::string_view kPlain = "'>";
  static constexpr std::string_view kClose = "</option>\n";
  static constexpr std::string_view kEnd = "</select>\n";
  size_t size = opening.size() + kEnd.size() + kRoomAround;
  for (const Option& o : made)
    size += kOpen.size() + o.value.size() + (o.selected ? kSelected : kPlain).size() +
            o.shown.size() + kClose.size();
  std::string out = std::move(opening);
  out.reserve(size);
  for (const Option& o : made) {
    out += kOpen;
    out += o.value;
    out += o.selected ? kSelected : kPlain;
    out += o.shown;
    out += kClose;
  }
  out += kEnd;
  return out;
}

std::string CanonicalEntityField::print() {
  std::string opening = "<select name='";
  opening += brackle::cgi::escapeHTML(name);
  opening += "'>\n";
  return options(std::move(opening), indexed);
}

CanonicalEntity* CanonicalEntityField::getResultEntity(const std::string& posted) {
  return CanonicalEntity::deSerialise(posted);
}

std::shared_ptr<Viewer> CanonicalEntityField::getResultViewer(const std::string& posted) {
  CanonicalEntity* record = getResultEntity(posted);
  return record ? record->getViewer() : nullptr;
}

}  // namespace oxmere
