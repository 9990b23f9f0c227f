/*
 * Builds an HTML select list of records for a form, and turns a posted option value back into a
 * record or its viewer. The constructors flatten a collection of records or viewers into the
 * entities list. print writes one option for each readable record, valued either by its list
 * position or by the record's reference, and marks the default record as selected.
 */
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
  // The first item decides the kind. Later items of the other kind, and null viewers, become null
  // entries, which options skips.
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
  // An event picker lists every event of a game, a page of a megabyte: each option
  // goes straight into the list, its text escaped in place, so nothing of it is
  // made twice.
  static constexpr std::string_view kOpen = "   <option value='";
  static constexpr std::string_view kSelected = "' selected='selected'>";
  static constexpr std::string_view kPlain = "'>";
  static constexpr std::string_view kClose = "</option>\n";
  static constexpr std::string_view kEnd = "</select>\n";
  // About what an event's option takes; a longer list grows its string once or twice.
  static constexpr size_t kOptionGuess = 128;
  std::string out = std::move(opening);
  // With 1000 entities this reserves 128000 bytes, plus the closing tag and kRoomAround, before
  // any option is written.
  out.reserve(out.size() + entities.size() * kOptionGuess + kEnd.size() + kRoomAround);
  std::string shown;
  // Positions count every entry, skipped ones included, so value 3 still means entities[3] when
  // entry 1 was null.
  for (size_t i = 0; i < entities.size(); ++i) {
    CanonicalEntity* record = entities[i];
    if (!record) continue;
    shown.clear();
    try {
      optionText(record, shown);
    } catch (const AssassinSQLException&) {
      // A record whose row can't be read is left out; the rest of the list stands.
      continue;
    }
    out += kOpen;
    if (byPosition) {
      out += std::to_string(i);
    } else {
      record->appendReference(out);
    }
    // Selection compares pointers, so only the very object passed as default is marked.
    out += record == defentity ? kSelected : kPlain;
    brackle::cgi::appendEscapedHTML(out, shown);
    out += kClose;
  }
  out += kEnd;
  // The list is returned with at least kRoomAround bytes of spare capacity, topped up when the
  // options outran the guess.
  if (out.capacity() < out.size() + kRoomAround) out.reserve(out.size() + kRoomAround);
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
  // A post that names no record gives a null viewer instead of a call on a null record.
  return record ? record->getViewer() : nullptr;
}

}  // namespace oxmere
