#include "forms/CanonicalEntityField.h"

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

std::string CanonicalEntityField::options(bool byPosition) {
  std::string out;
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
    out += "   <option value='" + (byPosition ? std::to_string(i) : record->toString()) +
           (record == defentity ? "' selected='selected'>" : "'>") +
           brackle::cgi::escapeHTML(shown) + "</option>\n";
  }
  return out + "</select>\n";
}

std::string CanonicalEntityField::print() {
  return "<select name='" + brackle::cgi::escapeHTML(name) + "'>\n" + options(indexed);
}

CanonicalEntity* CanonicalEntityField::getResultEntity(const std::string& posted) {
  return CanonicalEntity::deSerialise(posted);
}

std::shared_ptr<Viewer> CanonicalEntityField::getResultViewer(const std::string& posted) {
  CanonicalEntity* record = getResultEntity(posted);
  return record ? record->getViewer() : nullptr;
}

}  // namespace oxmere
