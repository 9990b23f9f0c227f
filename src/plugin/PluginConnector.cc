/*
 * Carries out the calls a plugin makes through its connector: attaching and detaching state
 * changes on the event behind a view, two account calls passed straight to DatabaseBackend, and
 * state builds. Attaching first checks each text of the change against its column width, then
 * attaches it, then notes it in the innermost open Log. Open logs form a stack through the static
 * innermost pointer and each log's outer field. The per-assassin getState overloads register
 * assassins with a LightweightStateBuilder at the given time (now when none is given); the
 * whole-game overloads use StateBuilder instead.
 */
#include "plugin/PluginConnector.h"

#include "base/Tools.h"
#include "exceptions/AssassinSQLException.h"
#include "exceptions/NonExistentEntityException.h"
#include "records/Event.h"
#include "records/StateChange.h"
#include "state/LightweightStateBuilder.h"
#include "state/StateBuilder.h"
#include "store/ColumnWidths.h"
#include "store/DatabaseBackend.h"

namespace oxmere {

namespace {

// A view may carry no event; attaching or detaching then throws instead of dereferencing nullptr.
Event* eventOf(const EventViewer& view) {
  Event* event = view.getEvent();
  if (!event) throw NonExistentEntityException("No event to attach the state change to");
  return event;
}

ViewMap build(LightweightStateBuilder& builder) {
  return viewerifyStateMap(builder.generateState());
}

}  // namespace

// Top of the stack of open logs; while it is nullptr, adding and removing note nothing.
PluginConnector::Log* PluginConnector::Log::innermost = nullptr;

// Push: the new log remembers the log that was innermost and takes its place.
PluginConnector::Log::Log() : outer(innermost) { innermost = this; }

// Pop back to the log that was innermost before, which restores the stack only when logs close in
// the reverse order of opening, as scoped lifetimes give.
PluginConnector::Log::~Log() { innermost = outer; }

int64_t PluginConnector::getNowTime() { return Tools::getNowTime(); }

void PluginConnector::addStateChange(const EventViewer& event, StateChange* change) {
  // Every plugin answer that is kept passes here: a text too long for its column is
  // refused before it is attached, rather than failing the command's commit.
  if (change != nullptr) {
    const std::string plugin = change->getPluginName();
    const std::string field = change->getFieldName();
    const std::string what = "Value \"" + field + "\" of plugin " + plugin;
    std::optional<std::string> refused =
        widths::refusal("Plugin name " + plugin, plugin, widths::kPluginName);
    // Each check runs only while nothing has been refused, so the message names the first
    // over-long text in this order: plugin name, field name, string value.
    if (!refused) refused = widths::refusal("Field name " + field, field, widths::kField);
    if (!refused) {
      // A change whose getStringValue is nullopt has only its two names checked.
      if (std::optional<std::string> text = change->getStringValue())
        refused = widths::refusal(what, *text, widths::kValue);
    }
    if (refused) throw AssassinSQLException(*refused);
  }
  // The event is looked up after the width checks, so an over-long text throws
  // AssassinSQLException even when the view has no event.
  Event* target = eventOf(event);
  target->addStateChange(change);
  // newEvent is fixed at attach time: an event id of 0 means the event has no stored row yet.
  if (Log::innermost && change)
    Log::innermost->noted.push_back({true, change, target, target->getEid() == 0});
}

void PluginConnector::removeStateChange(const EventViewer& event, StateChange* change) {
  Event* source = eventOf(event);
  source->removeStateChange(change);
  if (Log::innermost && change)
    Log::innermost->noted.push_back({false, change, source, source->getEid() == 0});
}

bool PluginConnector::updateAuthenticationDetails(const std::string& email,
                                                  const std::string& password) {
  return DatabaseBackend::updateAuthenticationDetails(email, password);
}

bool PluginConnector::validateUser(const std::string& email, const std::string& password) {
  return DatabaseBackend::validateUser(email, password);
}

AssassinStateViewer PluginConnector::getState(Assassin* assassin) {
  return getState(assassin, getNowTime());
}

AssassinStateViewer PluginConnector::getState(const AssassinViewer& assassin) {
  return getState(assassin.getAssassin(), getNowTime());
}

AssassinStateViewer PluginConnector::getState(const AssassinViewer& assassin, int64_t time) {
  return getState(assassin.getAssassin(), time);
}

// A nullptr assassin throws before any build; states.at throws std::out_of_range if the build
// returns no state for the assassin.
AssassinStateViewer PluginConnector::getState(Assassin* assassin, int64_t time) {
  if (!assassin) throw NonExistentEntityException("No assassin to build the state of");
  LightweightStateBuilder builder(time);
  builder.registerInterest(assassin);
  StateMap states = builder.generateState();
  return AssassinStateViewer(states.at(assassin));
}

ViewMap PluginConnector::getState(const std::vector<Subject>& list) {
  return getState(list, getNowTime());
}

ViewMap PluginConnector::getState(const std::vector<Subject>& list, int64_t time) {
  LightweightStateBuilder builder(time);
  for (const Subject& s : list) {
    // Only non-null assassin pointers and assassin views are registered; string and monostate
    // elements fall through untouched.
    if (auto* a = std::get_if<Assassin*>(&s)) {
      if (*a) builder.registerInterest(*a);
    } else if (auto* v = std::get_if<AssassinViewer>(&s)) {
      builder.registerInterest(v->getAssassin());
    }
  }
  return build(builder);
}

ViewMap PluginConnector::getState(const std::vector<Assassin*>& list, int64_t time) {
  LightweightStateBuilder builder(time);
  for (Assassin* a : list)
    if (a) builder.registerInterest(a);
  return build(builder);
}

ViewMap PluginConnector::getState(const std::vector<AssassinViewer>& list, int64_t time) {
  LightweightStateBuilder builder(time);
  for (const AssassinViewer& v : list) builder.registerInterest(v.getAssassin());
  return build(builder);
}

ViewMap PluginConnector::getState() { return getState(getNowTime()); }

// Unlike the overloads above, this registers nobody: StateBuilder builds every assassin's state at
// the time.
ViewMap PluginConnector::getState(int64_t time) {
  StateBuilder builder;
  return viewerifyStateMap(builder.buildStateAtTime(time));
}

}  // namespace oxmere
