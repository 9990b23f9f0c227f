// Base of the event page writers (news pages, updates, headlines). A writer lives
// for one news run: events and their participants' snapshots are added first,
// setAllNewsPages is called, then generate() writes the whole page, puts it in
// place and renders it. The XML goes to a temporary file beside the target from
// construction on, so a run that fails never spoils the last good page.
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

// Participant -> a copy of its state just after the event (nullptr: none known).
using Snapshot = StateMap;
using PlaceholderMap = std::map<std::string, std::string>;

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
  // `page` is the news page that shows the event (its link is used by the
  // summaries). Events whose keys are equal are kept apart by event id.
  virtual void addEvent(Event* event, const Snapshot& snapshot, PageCreator* page);
  virtual std::string getLinkName() const { return linkName; }
  virtual void setLinkName(const std::string& name) { linkName = name; }
  // Adds the six placeholders of one person ("P", "p", "N", "n", "L", "l" followed
  // by `index`) and records the person's colour for the event. Nothing is added
  // for a missing assassin or one without a player. Returns `map`.
  virtual PlaceholderMap& updatePseudonymMap(PlaceholderMap& map, int index, Assassin* assassin,
                                             Pseudonym* pseudonym, Event* event);
  // Writes the page, puts it in place and runs the style sheets over it.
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

  // The page's events in its order; equal keys by event id.
  struct EventOrder {
    EventComparator* comparator;
    bool operator()(Event* a, Event* b) const;
  };

  // The event's number on every page: its id plus "obscurity-offset".
  static int publicNumber(Event* event);
  // The headline with every participant's placeholders filled.
  std::string fillHeadline(Event* event, PlaceholderMap& map);
  // The target without its ".xml": the name the rendered pages are given.
  std::string targetBase() const;
  // Renders the written XML with "/usr/bin/xsltproc" once per (HTML file,
  // style-sheet setting) pair and puts the XML and all HTML files in place
  // together; a failed rendering throws IOException naming the page.
  void finishAndRender(const std::vector<std::pair<std::string, std::string>>& runs);

  std::string target;
  PageSet allNewsPages;
  std::unique_ptr<EventComparator> comparator;
  std::set<Event*, EventOrder> events;
  PageFile out;
  std::map<Event*, Snapshot> eventState;
  std::map<Event*, std::map<Assassin*, std::string>> colourMaps;
  std::map<Event*, PageCreator*> references;
  std::string linkName;
  const PluginMap* plugins;

 private:
  std::optional<std::string> getColourClassForAssassin(AssassinState* state) const;
  std::string getColourForAssassin(AssassinState* state, const std::string& name) const;
};

}  // namespace oxmere
