// A text about an event, by an assassin (possibly under a pseudonym) or, with no
// author, an umpire's comment. Stored in "_reports". Create with `new Report()`;
// never delete. Reads its row at most once; every change stamps the event it
// belongs to at that moment with the wall clock; a stored report written without
// an event loses its row.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/CanonicalEntity.h"
#include "store/ChangedColumns.h"

namespace oxmere {

class Assassin;
class AssassinViewer;
class Event;
class Pseudonym;

class Report : public CanonicalEntity {
 public:
  // A new report: empty text, no references, counts as read, clean.
  Report();

  static Report* getByRid(int rid);
  static Report* getByID(int id);
  static void preCache();
  static std::vector<Report*> getAllReports();
  // The reports these assassins wrote, in row order; no statement for none.
  static std::vector<Report*> getReportsBy(const std::vector<Assassin*>& authors);
  static void commitAll();

  std::string getClassName() const override { return "oxmere.Report"; }
  int getId() const override { return rid; }
  std::shared_ptr<Viewer> getViewer() override { return nullptr; }
  // "Comment on <headline>" or "Report by <player name> on <headline>"; the
  // headline is the stored template. A report without event shows "(no event)".
  std::string getPrintable() override;
  void readDetails() override;
  void writeDetails() override;

  int getRid() const { return rid; }
  Event* getEvent();
  Assassin* getAssassin();
  std::optional<AssassinViewer> getAssassinViewer();
  Pseudonym* getPseudonym();
  std::string getText();
  // Each stamps the event the report belongs to before the change (so setEvent
  // stamps the event it leaves). None is written as NULL. A stored report given
  // what it already holds (after the one read of its row) is not marked and
  // stamps nothing.
  void setEvent(Event* event);
  void setAssassin(Assassin* assassin);
  void setPseudonym(Pseudonym* pseudonym);
  void setText(const std::string& text);

 protected:
  ~Report() override = default;
  void setDirty() override;

 private:
  explicit Report(int rid);  // stub
  // The two halves of setDirty: the row's one read, then the mark and the stamp.
  void reread();
  void markChanged();
  static void loadRows(std::vector<Report*>* out, const std::string& where = "");
  void ensureRead();

  // Identity; 0 until the row is inserted.
  int rid = 0;
  // Row fields, valid once `read`.
  Event* event = nullptr;
  Assassin* assassin = nullptr;
  Pseudonym* pseudonym = nullptr;
  std::optional<std::string> text;
  // Bookkeeping: the row was read (or there is none to read); never read twice.
  bool read = false;
  // Bookkeeping: the columns set since the last write; an existing row gets only
  // these, so a change another run made to the others stays.
  ChangedColumns changed;
};

}  // namespace oxmere
