// A name under which an assassin appears on the public pages, stored in
// "_pseudonyms". Create with `new Pseudonym()`; never delete. Setters read nothing;
// a pseudonym has no view (plugins and pages see only its text).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/CanonicalEntity.h"
#include "store/ChangedColumns.h"

namespace oxmere {

class Assassin;

class Pseudonym : public CanonicalEntity {
 public:
  // A new pseudonym: empty text, no assassin, clean, in the list of new records.
  Pseudonym();

  static Pseudonym* getByPsid(int psid);
  static Pseudonym* getByID(int id);
  // Loads the whole table into the cache, once per process.
  static void preCache();
  // Every pseudonym in row order (cached ones as they are in memory).
  static std::vector<Pseudonym*> getAllPseudonyms();
  // Loads the rows of these pseudonyms in one statement; none for no ids. Stubs
  // already made for them stay unread, so call it before they are looked up.
  static void preCache(const std::vector<int>& psids);
  // Of the pseudonyms numbered `psids`, the lowest id whose text as stored now is
  // exactly `text`, read from the table and not the cache (another run may have
  // renamed one since it was read); 0 for none.
  static int storedWithText(const std::vector<int>& psids, const std::string& text);
  static void commitAll();
  static void deletePseudonym(Pseudonym* pseudonym);

  std::string getClassName() const override { return "oxmere.Pseudonym"; }
  int getId() const override { return psid; }
  std::shared_ptr<Viewer> getViewer() override { return nullptr; }
  // Exactly the text.
  std::string getPrintable() override { return getValue(); }
  void readDetails() override;
  void writeDetails() override;

  int getPsid() const { return psid; }
  std::string getValue();
  // The text where the pseudonym holds it, read first as getValue reads it.
  // Valid until the text is set.
  const std::string& valueText();
  Assassin* getAssassin();  // nullptr for none
  // The setters read nothing; a stored pseudonym given what it already holds (as
  // far as it was read) is not marked.
  void setValue(const std::string& value);
  // None leaves the stored assassin as it was when an existing row is written.
  void setAssassin(Assassin* assassin);

 protected:
  ~Pseudonym() override = default;

 private:
  explicit Pseudonym(int psid);  // stub
  static void loadRows(std::vector<Pseudonym*>* out, const std::string& where = "");

  // Identity; 0 until the row is inserted.
  int psid = 0;
  // Row fields; absent until read.
  std::optional<std::string> pseud;
  std::optional<Assassin*> assassin;
  // Bookkeeping: the columns set since the last write; an existing row gets only
  // these, so a change another run made to the other column stays.
  ChangedColumns changed;
};

}  // namespace oxmere
