// One fact about one assassin carried by one event: a plugin field taking a value
// (text or a record), or a built-in fact (death, resurrection, ...). Abstract: every
// object is one of the seven kinds, named in the row's "class" column and revived
// from it through one explicit table. Create kinds with `new Death(...)` etc.; the
// list of new records owns them; never delete. A new change is written only once
// attached to an event (Event::addStateChange).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/StateChangeSnapshot.h"
#include "store/CanonicalEntity.h"
#include "store/ChangedColumns.h"

namespace oxmere {

class Assassin;
class AssassinViewer;
class Event;
class EventViewer;
class Viewer;
class ResultSet;

class StateChange : public CanonicalEntity {
 public:
  // A text, or a record (never nullptr when it holds a record).
  using Value = std::variant<std::string, CanonicalEntity*>;

  // The cached change, or one revived from its row's class (other fields are read
  // on first use). nullptr for 0. AssassinSQLException when the row is missing,
  // NonExistentEntityException when its class names no kind.
  static StateChange* getByScid(int scid);
  static StateChange* getByID(int id);
  // Loads every row into the cache, once per process.
  static void preCache();
  static void commitAll();

  // Queries; results in event-time order, changes of one time in id order (the
  // order every replay uses), unless noted. Only the two "Active" ones skip
  // changes of inactive events.
  static std::vector<StateChange*> getActiveByAssassin(Assassin* assassin, int64_t time);
  // Events with after < time <= upTo.
  static std::vector<StateChange*> getActiveBetweenTimes(int64_t after, int64_t upTo);
  static std::vector<StateChange*> getPseudonymsAtTime(int64_t time);
  // `className` is a kind's full name, e.g. Death::CLASS_NAME.
  static std::vector<StateChange*> getByClassAtTime(const std::string& className, int64_t time);
  // Those whose stored value is `value` too (a text, or a record's stored reference
  // form): a pseudonym's gains, say.
  static std::vector<StateChange*> getByClassAndValueAtTime(const std::string& className,
                                                            const std::string& value,
                                                            int64_t time);
  static std::vector<StateChange*> getByFieldAtTime(const std::string& field, int64_t time);
  static std::vector<StateChange*> getProcessedAtTime(bool processed, int64_t time);
  static std::vector<StateChange*> getAll();
  // Latest values (no defined order): per assassin the changes of (plugin, field)
  // with the latest event time <= time; all of them, in id order, when several
  // share it. Each reads the table afresh (see getAllStored).
  static std::vector<StateChange*> getEveryonesFieldValueAtTime(const std::string& pluginName,
                                                                const std::string& field,
                                                                int64_t time);
  // The same per (assassin, plugin, field).
  static std::vector<StateChange*> getFieldValuesAtTime(int64_t time);

  // Every stored change whose event row exists, with that event's stored time;
  // does preCache's work too. Two statements, so read it inside one snapshot
  // (DatabaseBackend::readSnapshot) for the tables of one moment. The queries
  // above can then be answered from it (StateChangeSnapshot).
  static StateChangeSnapshot getAllStored();

  // The full class name of the kind, e.g. "oxmere.Death".
  std::string getClassName() const override = 0;
  int getId() const override { return scid; }
  // State changes have no view.
  std::shared_ptr<Viewer> getViewer() override { return nullptr; }
  // "State change, set <field> for <player name of the assassin>".
  std::string getPrintable() override;
  void readDetails() override;
  void writeDetails() override;

  void markProcessed();
  bool isProcessed() const { return hasProcessed && processed; }
  int getScid() const { return scid; }
  Event* getEvent();
  std::optional<EventViewer> getEventViewer();
  // Attaches (marks dirty); nullptr detaches.
  void setEvent(Event* event);
  Assassin* getAssassin();
  AssassinViewer getAssassinViewer();
  std::string getPluginName();
  std::string getFieldName();
  // The same as one shared copy each (base/Intern.h): two changes name the same
  // plugin or field when the pointers are equal.
  const std::string* getPluginNamePointer();
  const std::string* getFieldNamePointer();
  Value getValue();
  // The value when it is a record, else nullptr.
  CanonicalEntity* getEntity();
  // That record's view; nullptr for text or records without a view.
  std::shared_ptr<Viewer> getEntityViewer();
  // The value when it is text, else nullopt.
  std::optional<std::string> getStringValue();

 protected:
  // A new change: not processed, no event, clean, in the list of new records.
  StateChange(Assassin* assassin, std::string pluginName, std::string field, Value value);
  // A revived change: only the id known; not in the list of new records.
  explicit StateChange(int scid);
  ~StateChange() override = default;

 private:
  // The one table of kinds by class name; nullptr for an unknown name. Defined
  // with the kinds, in records/kinds/StateChangeKinds.cc (so is getPseudonymsAtTime).
  static StateChange* revive(std::string_view className, int scid);
  // Changes whose own row meets `condition` (SQL over the change table), with
  // events up to `time`, in event-time order.
  static std::vector<StateChange*> getByConditionAtTime(const std::string& condition, int64_t time);
  // `each`, when given, is called with every row and its change: the row's own
  // columns (its event, say), whatever the cached change holds.
  using RowHook = std::function<void(const ResultSet& row, StateChange* change)>;
  static std::vector<StateChange*> loadRows(ResultSet& rows, const RowHook& each = nullptr);
  static std::vector<StateChange*> query(const std::string& sql, bool reportOnStderr,
                                         bool streaming = false, const RowHook& each = nullptr);
  static Value parseValue(const std::optional<std::string>& text);

  // A large game holds hundreds of thousands of changes at once (the state build
  // and the news run read them all), so the members are laid out without gaps
  // and whether each part is known yet is one bit rather than an optional each:
  // 104 bytes a change where optionals took 128.

  // Identity; 0 until the row is inserted.
  int scid = 0;
  // Bookkeeping: which of event and processed were set since the last write; an
  // existing row gets only these, so another run's change to the other stays.
  ChangedColumns changed;
  // Which parts below are known: set by the kind's constructor or read from the
  // row, unknown until loaded.
  bool hasAssassin = false;
  bool hasValue = false;
  bool hasEvent = false;
  bool hasProcessed = false;
  bool processed = false;
  Assassin* ass = nullptr;
  const std::string* pluginName = nullptr;  // shared copies (see intern)
  const std::string* field = nullptr;
  Value value;
  // With processed, the only parts that change later.
  Event* event = nullptr;
};

}  // namespace oxmere
