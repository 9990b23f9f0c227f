// What a plugin may call: the acting time, attaching and detaching state changes,
// changing a password, and read-only states of assassins. Holds nothing; every
// getState builds afresh from the stored rows, so changes attached and not yet
// committed don't show. One connector per plugin, owned by the plugin.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "records/AssassinViewer.h"
#include "records/EventViewer.h"
#include "state/AssassinStateViewer.h"
#include "state/StateMap.h"

namespace oxmere {

class Assassin;
class Event;
class StateChange;

class PluginConnector {
 public:
  // While a Log is open, every change a plugin attaches or detaches through any
  // connector is noted in it (in the innermost one open): a mail run learns what
  // making one player's message changed, so that it can be undone when that
  // message is not delivered. Logs nest; each is open for its own lifetime.
  class Log {
   public:
    struct Entry {
      bool attached;  // false: detached
      StateChange* change;
      Event* event;
      bool newEvent;  // the event had no row yet
    };
    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    const std::vector<Entry>& entries() const { return noted; }

   private:
    friend class PluginConnector;
    static Log* innermost;
    Log* outer;
    std::vector<Entry> noted;
  };

  // An element of a mixed list for getState: assassins and their views are
  // registered, anything else (text, nothing) is skipped.
  using Subject = std::variant<std::monostate, std::string, Assassin*, AssassinViewer>;

  virtual ~PluginConnector() = default;

  // Tools::getNowTime.
  virtual int64_t getNowTime();
  // Attach to / detach from the event behind the view; written at the final commit.
  virtual void addStateChange(const EventViewer& event, StateChange* change);
  virtual void removeStateChange(const EventViewer& event, StateChange* change);
  // Stored by the command's final commit, in the same transaction as the state
  // changes attached in the same run; false when no player has the address.
  virtual bool updateAuthenticationDetails(const std::string& email, const std::string& password);
  // Whether a player has exactly this address and password.
  virtual bool validateUser(const std::string& email, const std::string& password);

  // One assassin, replaying its changes of active events (LightweightStateBuilder).
  // A nullptr assassin throws NonExistentEntityException.
  virtual AssassinStateViewer getState(Assassin* assassin);
  virtual AssassinStateViewer getState(const AssassinViewer& assassin);
  virtual AssassinStateViewer getState(const AssassinViewer& assassin, int64_t time);
  virtual AssassinStateViewer getState(Assassin* assassin, int64_t time);
  // A few assassins, as above, keyed in assassin id order.
  virtual ViewMap getState(const std::vector<Subject>& list);
  virtual ViewMap getState(const std::vector<Subject>& list, int64_t time);
  ViewMap getState(const std::vector<Assassin*>& list) { return getState(list, getNowTime()); }
  ViewMap getState(const std::vector<Assassin*>& list, int64_t time);
  ViewMap getState(const std::vector<AssassinViewer>& list) { return getState(list, getNowTime()); }
  ViewMap getState(const std::vector<AssassinViewer>& list, int64_t time);
  // Everyone: the latest value of every property over all events (StateBuilder).
  virtual ViewMap getState();
  virtual ViewMap getState(int64_t time);
};

}  // namespace oxmere
