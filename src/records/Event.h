// Something that happened at a moment: a kill, another happening, or a carrier for
// state changes. Holds the headline template, times, flags, numbered participants
// (with the pseudonym each used), reports and state changes. Stored in "_events"
// and "_eventparticipants". Create with `new Event()`; never delete. Setters first
// re-read a clean stored event; every change stamps the modified time with the
// wall clock, and a stored event given what it then holds is neither marked nor
// stamped. A stored event's write sets only the columns this run changed, so a
// run that only adds a report cannot put back a headline or flag another changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/CanonicalEntity.h"
#include "store/ChangedColumns.h"

namespace oxmere {

class Assassin;
class AssassinViewer;
class EventViewer;
class Pseudonym;
class Report;
class StateChange;

class Event : public CanonicalEntity {
 public:
  // Read modes.
  static constexpr int READALL = 0;
  static constexpr int READBUILTIN = 1;  // headline, times, flags
  static constexpr int READSTATECHANGES = 2;
  static constexpr int READREPORTS = 3;
  static constexpr int READPARTICIPANTS = 4;

  // A new event: empty headline, flags false, time 0, no parts; clean; in the list
  // of new records.
  Event();

  static Event* getByID(int eid);
  // Listings by event time, events of one time by id; cached events come as they
  // are in memory.
  static std::vector<Event*> getAllEvents();
  // The pickers' list: the events it brings in read only their headline and time.
  static std::vector<Event*> getAllEventsWithHeadline();
  static std::vector<Event*> getAllEventsWithHeadlineOrderByRecentlyModified();
  // The events that reports are on, with their participants and every pseudonym,
  // in three statements: what the report pickers name each report by.
  static void preCacheReported();
  // Events with from <= time <= to.
  static std::vector<Event*> getEventsInTime(int64_t from, int64_t to);
  // Bulk read of participants, reports and state changes for the events of the
  // range; call right after getEventsInTime(from, to).
  static void preCacheSubClasses(int64_t from, int64_t to);
  // The participants of these events, those that have not read them, from one
  // statement (every participant of the game). A changed event keeps its own.
  static void preCacheParticipants(const std::vector<Event*>& listed);
  // The events with a headline in which one of the assassins takes part, by event
  // time; no statement for no assassins.
  static std::vector<Event*> getEventsWithHeadlineInvolving(
      const std::vector<Assassin*>& assassins);
  // What a picker of these events shows and checks, in four statements whatever
  // the game's size: their participants, the pseudonyms used and the participants'
  // players. Call before anything reads the participants of these events.
  static void preCacheListing(const std::vector<Event*>& events);
  static void commitAll();
  // Removes the event at once and detaches its state changes.
  static void deleteEvent(Event* event);

  std::string getClassName() const override { return "oxmere.Event"; }
  int getId() const override { return eid; }
  std::shared_ptr<Viewer> getViewer() override;
  EventViewer getEventViewer();
  // "[d-M-yyyy H:mm:ss] " + headline with [Pn]/[pn] (pseudonym, cut to 20 + "...")
  // and [Nn]/[nn] (player name) filled.
  std::string getPrintable() override;
  // The same appended to `out`: a picker writes one for every event of the game.
  void appendPrintable(std::string& out);
  // The participant number a placeholder key ("P12", "l3") names after its letter,
  // when written as std::to_string writes it; nullopt otherwise.
  static std::optional<int> placeholderNumber(std::string_view key);
  void readDetails() override { readDetails(READALL); }
  void readDetails(int mode);
  void writeDetails() override;

  int getEid() const { return eid; }

  // Copies: changing them does not change the event. A number whose participant
  // is shown under the player's own name maps to nullptr in the pseudonym map.
  std::map<int, Assassin*> getParticipants();
  // The same without a copy: `visit(n, assassin, pseudonym)` for each participant
  // by number (the pseudonym nullptr for the player's own name). `visit` must not
  // change the event's participants.
  template <class Visit>
  void forEachParticipant(Visit visit) {
    ensureParticipants();
    for (const Participant& p : *participants)
      if (p.listed) visit(p.n, p.assassin, p.pseudonym);
  }
  std::map<int, Pseudonym*> getParticipantPseudonyms();
  std::map<int, AssassinViewer> getParticipantViewers();
  Assassin* getParticipant(int n);  // nullptr when there is none
  std::optional<AssassinViewer> getParticipantViewer(int n);
  Pseudonym* getParticipantPseudonym(int n);  // nullptr for own name or none
  // The text of the pseudonym used; nullopt for own name or no such participant.
  std::optional<std::string> getParticipantPseudonymViewer(int n);
  // Sets number n. An assassin already holding another number of this event is
  // refused with AssassinSQLException (the table keeps one row per assassin).
  void setParticipant(int n, Assassin* assassin, Pseudonym* pseudonym);
  // Adds the assassin under the next number and returns it; refuses duplicates.
  int addParticipant(Assassin* assassin, Pseudonym* pseudonym);
  void setParticipantPseudonym(int n, Pseudonym* pseudonym);
  void removeParticipant(Assassin* assassin);
  void removeParticipant(const AssassinViewer& assassin);
  void removeParticipant(int n);
  int getMaxParticipantID();

  // The event's own lists: those read from the tables in id order, then what this
  // run added.
  std::vector<Report*>& getReports();
  void addReport(Report* report);
  void removeReport(Report* report);
  std::vector<StateChange*>& getStateChanges();
  void addStateChange(StateChange* change);
  // A detached stored change is deleted at the next commit; a new one is not written.
  void removeStateChange(StateChange* change);

  int64_t getEventTime();
  int64_t getModifiedTime();
  void setEventTime(int64_t time);
  void setModifiedTime(int64_t time);
  std::string getHeadline();
  void setHeadline(const std::string& headline);
  bool isVisible();
  void setVisible(bool visible);
  bool isActive();
  void setActive(bool active);

 protected:
  ~Event() override = default;
  // Re-reads everything of a clean stored event (errors ignored), marks it dirty
  // and stamps the modified time with the wall clock.
  void setDirty() override;

 private:
  // A participant by number, with the pseudonym used (nullptr: the player's own
  // name). A number may hold a pseudonym without being listed as a participant:
  // one set for a number that had none.
  struct Participant {
    int n = 0;
    bool listed = false;
    Assassin* assassin = nullptr;
    Pseudonym* pseudonym = nullptr;
  };

  explicit Event(int eid);  // stub
  // The two halves of setDirty: the re-read of a clean stored event, then the
  // mark and the stamp.
  void reread();
  void markChanged();
  // Number n is that assassin under that pseudonym (nullptr: the real name).
  bool holdsParticipant(int n, Assassin* assassin, Pseudonym* pseudonym) const;
  static std::vector<Event*> listing(const std::string& sql);
  // Gives the events among `candidates` that have not read their participants the
  // rows of `sql` (eid, aid, psid, pindex, in that order); `beforeFill` sees those
  // rows first.
  static void fillParticipants(
      const std::vector<Event*>& candidates, const std::string& sql,
      const std::function<void(const std::vector<std::array<int, 4>>&)>& beforeFill);
  // The rows (eid, aid, psid, pindex) of one event after another, sorted by event
  // and number, become the participants of the events `eventOf` names; an event it
  // answers nullptr for is passed over.
  static void fileParticipantRows(std::vector<std::array<int, 4>>& rows,
                                  const std::function<Event*(int eid)>& eventOf);
  void ensureParticipants();
  // The entry of number n, nullptr when there is none; the entry made when missing.
  Participant* findParticipant(int n);
  const Participant* findParticipant(int n) const;
  Participant& participantSlot(int n);
  // Takes number n out, its pseudonym with it.
  void eraseParticipant(int n);
  // Called by every participant setter before it changes the maps.
  void rememberStoredParticipants();
  void writeParticipants(bool wasStored);

  // A large game's news run holds every event at once, so the small members come
  // first, without gaps, and the headline is known by a flag of its own rather
  // than an optional: 184 bytes an event, one allocation size below 200.

  // Identity; 0 until the row is inserted.
  int eid = 0;
  // Bookkeeping: the columns of the event's row this run set since the last write;
  // a stored event's write updates only these.
  ChangedColumns changed;
  // Row fields; absent (or 0 for the times, empty for an unread headline) until read.
  std::optional<bool> visible;
  std::optional<bool> active;
  bool headlineRead = false;
  std::string headline;
  int64_t eventtime = 0;
  int64_t modifytime = 0;
  // Parts; absent until read. Participant rows are rewritten only when read.
  std::optional<std::vector<StateChange*>> stateChanges;
  std::optional<std::vector<Report*>> reports;
  // Kept sorted by number: a few per event, for every event of a game, so a flat
  // list rather than a tree.
  std::optional<std::vector<Participant>> participants;
  // Bookkeeping: the participants as the table held them (assassin to number and
  // pseudonym) before this run first changed them; absent while unchanged. The
  // write stores only the difference, so rows another run added stay.
  std::unique_ptr<std::map<Assassin*, std::pair<int, Pseudonym*>>> storedParticipants;
};

}  // namespace oxmere
