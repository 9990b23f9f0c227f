// Base of the event page writers (news pages, updates, headlines). A writer lives
// for one news run. Each event is added when the news run reaches it, with its
// participants' states as they stand then; the writer works out at once what it
// shows of the event and keeps only that. setAllNewsPages is called, then
// generate() finishes the page, puts it in place and renders it. The XML goes to
// a temporary file beside the target from construction on, so a run that fails
// never spoils the last good page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/PageFile.h"
#include "plugin/PluginMap.h"
#include "publish/Placeholders.h"
#include "state/StateMap.h"

namespace oxmere {

class Assassin;
class AssassinState;
class Event;
class Pseudonym;

class PageCreator;

// Page writers ordered by link name.
struct PageOrder {
  bool operator()(const PageCreator* a, const PageCreator* b) const;
};
using PageSet = std::set<PageCreator*, PageOrder>;

// Participant -> its state just after the event (nullptr: none known). The news
// run hands its own states, not copies: they are read only while the event is
// being added, before the run replays the next one.
using Snapshot = StateMap;

// One event as the pages show it, worked out once when the news run reaches it
// and handed to every writer that shows the event.
struct FilledEvent {
  Event* event = nullptr;
  // The news page that shows the event (the summaries link to it).
  PageCreator* page = nullptr;
  Snapshot snapshot;
  // Every participant's six placeholder values, and the colour each one got.
  PlaceholderMap placeholders;
  std::map<Assassin*, std::string> colours;
  // The filled headline, shared by the pages that keep it until they are written.
  std::shared_ptr<const std::string> headline;
};

class PageCreator {
 public:
  // How a page orders its events: -1, 0 or 1 on the page's key alone.
  class EventComparator {
   public:
    virtual ~EventComparator() = default;
    virtual int compare(Event* a, Event* b) = 0;

   protected:
    // The time `read` gives, or 0 when it can't be read: one bad row must not
    // end the run while the page sorts its events.
    static int64_t timeOrZero(Event* event, int64_t (Event::*read)());
    // -1, 0 or 1 for a before, equal to or after b.
    static int order(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }
  };
  // Event time, ascending (an unreadable time as 0). The news and headlines
  // pages order by it.
  class EventTimeComparator : public EventComparator {
   public:
    int compare(Event* a, Event* b) override;
  };

  virtual ~PageCreator() = default;
  PageCreator(const PageCreator&) = delete;
  PageCreator& operator=(const PageCreator&) = delete;

  // By link name, character by character.
  virtual int compare(const PageCreator* a, const PageCreator* b) const;
  // `page` is the news page that shows the event. The same as
  // addFilled(fillEvent(event, snapshot, page)).
  virtual void addEvent(Event* event, const Snapshot& snapshot, PageCreator* page);
  // Works out the event's placeholders, colours and headline, with the snapshot
  // as the states of its participants.
  FilledEvent fillEvent(Event* event, const Snapshot& snapshot, PageCreator* page);
  // Takes the event onto the page. Events whose keys are equal are kept apart by
  // event id.
  virtual void addFilled(const FilledEvent& filled) = 0;
  virtual std::string getLinkName() const { return linkName; }
  virtual void setLinkName(const std::string& name) { linkName = name; }
  // Adds the six placeholders of one person ("P", "p", "N", "n", "L", "l" followed
  // by `index`) and records the person's colour for the event. The person's state
  // is the snapshot's when `event` is the event being added, else built for the
  // event's time. Nothing is added for a missing assassin or one without a
  // player. Returns `map`.
  virtual PlaceholderMap& updatePseudonymMap(PlaceholderMap& map, int index, Assassin* assassin,
                                             Pseudonym* pseudonym, Event* event);
  // Writes the rest of the page, puts it in place and runs the style sheets over it.
  virtual void generate() = 0;
  virtual void setAllNewsPages(const std::vector<PageCreator*>& pages);
  virtual const PageSet& getAllNewsPages() const { return allNewsPages; }
  // What a link to this page shows: only news pages have a title, the others "".
  virtual std::string getTitle() const { return ""; }

  const std::string& getTarget() const { return target; }

  // The colour text for a state and the name shown: "<class><variant>" or
  // "unknown". Exposed for the list of colours a style sheet must know.
  std::string colourFor(AssassinState* state, const std::string& name) const {
    return getColourForAssassin(state, name);
  }
  // The variant (0-based) a name gets among `count` colours of a class.
  static int colourVariant(const std::string& name, int count);

 protected:
  PageCreator(const std::string& target, const PluginMap* plugins,
              std::unique_ptr<EventComparator> comparator);

  // What a page keeps of an event until it is written: the news page its
  // whole entry but the day line, a summary the shared headline.
  struct Entry {
    Event* event;
    PageCreator* page;
    std::shared_ptr<const std::string> text;
  };

  // The event's number on every page: its id plus "obscurity-offset".
  static int publicNumber(Event* event);
  // The target without its ".xml": the name the rendered pages are given.
  std::string targetBase() const;
  // Queues an entry. A page in the news run's own order (event time) writes out
  // what it holds as soon as an event with a later key arrives, so it keeps
  // only the events of one moment; any other page keeps every entry to sort.
  void queue(Entry entry);
  // Writes the page head once, then the queued entries in the page's order,
  // each under its day line when that differs from the last one written.
  void writeQueued();
  // Renders the written XML with "/usr/bin/xsltproc" once per (HTML file,
  // style-sheet setting) pair and puts the XML and all HTML files in place
  // together; a failed rendering throws IOException naming the page.
  void finishAndRender(const std::vector<std::pair<std::string, std::string>>& runs);

  std::string target;
  PageSet allNewsPages;
  std::unique_ptr<EventComparator> comparator;
  PageFile out;
  std::string linkName;
  const PluginMap* plugins;

  // The event being added: the states its persons are shown with and the
  // colours they got (a report's author looks up the colour first).
  Event* current = nullptr;
  Snapshot currentSnapshot;
  std::map<Assassin*, std::string> currentColours;
  // Makes `event` the one being added, forgetting the last one's states and colours.
  void switchTo(Event* event, const Snapshot& snapshot);

 private:
  // Lines 1 to 5 of the page, up to "  <events>".
  virtual void writeHead() = 0;
  // The day line an event stands under.
  virtual std::string dayOf(Event* event) const = 0;
  virtual void writeEntry(const Entry& entry) = 0;

  // Strict page order: the comparator, then event id.
  bool before(Event* a, Event* b) const;

  // True when the comparator orders by event time, the order the news run
  // adds events in.
  bool inRunOrder;
  bool headWritten = false;
  std::string lastDay;
  std::vector<Entry> pending;

  std::optional<std::string> getColourClassForAssassin(AssassinState* state) const;
  std::string getColourForAssassin(AssassinState* state, const std::string& name) const;
};

}  // namespace oxmere
