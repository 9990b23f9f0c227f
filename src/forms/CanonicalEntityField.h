// A drop-down that picks a game record: each option shows the record's one-line
// printable text (escaped) and posts its stored reference form, or, indexed, its
// position in the list; the next request revives the posted reference with
// getResultEntity. Built from records or their views (turned into records at once).
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <vector>

#include "cgi/Field.h"
#include "plugin/OptionQuestion.h"
#include "records/CanonicalViewer.h"
#include "store/CanonicalEntity.h"

namespace oxmere {

class CanonicalEntityField : public brackle::cgi::Field {
 public:
  // A collection of options: the first decides how all are read (records, or
  // views turned into their records); anything else offers no records.
  using Collection = std::vector<OptionQuestion::Option>;

  CanonicalEntityField(std::string name, std::string label, const Collection& collection,
                       CanonicalEntity* def, bool indexed = false);
  CanonicalEntityField(std::string name, std::string label, const Collection& collection,
                       const CanonicalViewer& def, bool indexed = false);
  // Arrays of records (Player*, Event*, ...), of views, or of shared views.
  template <std::derived_from<CanonicalEntity> R>
  CanonicalEntityField(std::string name, std::string label, const std::vector<R*>& records,
                       CanonicalEntity* def, bool indexed = false)
      : CanonicalEntityField(std::move(name), std::move(label), def, indexed) {
    entities.assign(records.begin(), records.end());
  }
  template <std::derived_from<CanonicalViewer> V>
  CanonicalEntityField(std::string name, std::string label, const std::vector<V>& views,
                       CanonicalEntity* def, bool indexed = false)
      : CanonicalEntityField(std::move(name), std::move(label), def, indexed) {
    for (const V& view : views) entities.push_back(view.getRecord());
  }
  template <std::derived_from<CanonicalViewer> V>
  CanonicalEntityField(std::string name, std::string label,
                       const std::vector<std::shared_ptr<V>>& views, CanonicalEntity* def,
                       bool indexed = false)
      : CanonicalEntityField(std::move(name), std::move(label), def, indexed) {
    for (const auto& view : views) entities.push_back(view ? view->getRecord() : nullptr);
  }
  // The same with the default given as a view.
  template <class Records>
  CanonicalEntityField(std::string name, std::string label, const Records& records,
                       const CanonicalViewer& def, bool indexed = false)
      : CanonicalEntityField(std::move(name), std::move(label), records, def.getRecord(), indexed) {
  }

  std::string print() override;
  // Whether each option posts its position in the list rather than its record.
  virtual bool isIndexed() const { return indexed; }

  // The record a posted reference names (nullptr for id 0); a text that is no
  // reference throws NotSerialisedEntityException.
  static CanonicalEntity* getResultEntity(const std::string& posted);
  // Its view; nullptr when it names no record or the record has no view.
  static std::shared_ptr<Viewer> getResultViewer(const std::string& posted);

 protected:
  // `opening` (the select's opening line), the option lines and "</select>".
  std::string options(std::string opening, bool byPosition);
  // Room left in the string options() returns for what the form writes around
  // it, so that wrapping the list in a table cell copies nothing.
  static constexpr size_t kRoomAround = 32;
  // The text an option shows, before escaping, written into `shown` (empty on
  // entry; one string serves every option of the list): the record's printable
  // text here; a picker that names its records otherwise says so. A record whose
  // row can't be read throws AssassinSQLException and is left out.
  virtual void optionText(CanonicalEntity* record, std::string& shown) {
    shown = record->getPrintable();
  }

  std::vector<CanonicalEntity*> entities;
  CanonicalEntity* defentity = nullptr;
  bool indexed = false;

 private:
  CanonicalEntityField(std::string name, std::string label, CanonicalEntity* def, bool indexed);
};

}  // namespace oxmere
