// The news run of StateBuilder: it lives with the page writers it feeds, so the state
// builder itself names nothing above the state layer.
#include "state/StateBuilder.h"

#include <memory>
#include <vector>

#include "exceptions/AssassinSQLException.h"
#include "exceptions/IOException.h"
#include "exceptions/StateBuilderException.h"
#include "exceptions/TimeParseException.h"
#include "publish/NewsCreator.h"
#include "publish/PageRender.h"
#include "records/Event.h"
#include "records/StateChange.h"
#include "state/AssassinState.h"

namespace oxmere {

StateMap StateBuilder::doNews(int64_t time) {
  returnLargeBlocks();
  try {
    // The pages render side by side while the run writes the next ones; they are
    // put in place together once every rendering succeeded. Within a
    // generate-pages run they go into its new page set, which puts them in place.
    // The creator owns the pages' XML files: declared before the batch, it outlives
    // it, so a run that fails removes no file a rendering is still reading.
    std::shared_ptr<NewsCreator> creator;
    RenderBatch renders;
    StateMap states = startingStates();

    creator = std::make_shared<NewsCreator>(NewPageSet::pathToPages(), plugins);

    std::vector<Event*> events = Event::getEventsInTime(0, time);
    Event::preCacheSubClasses(0, time);
    for (Event* event : events) {
      if (!event->isActive()) continue;
      for (StateChange* change : event->getStateChanges()) {
        if (change->getAssassin()) replay(states, change);
      }
      if (!event->isVisible()) continue;
      // The live states, not copies: the creator writes the event's entries now,
      // while they are the states just after it.
      Snapshot snapshot;
      event->forEachParticipant([&](int, Assassin* assassin, Pseudonym*) {
        auto it = states.find(assassin);
        snapshot[assassin] = it == states.end() ? nullptr : it->second;
      });
      creator->addEvent(event, snapshot);
    }
    creator->generate();
    renders.finish();
    lastNews = creator;
    return states;
  } catch (const AssassinSQLException& e) {
    throw StateBuilderException(e);
  } catch (const TimeParseException& e) {
    throw StateBuilderException(e);
  } catch (const IOException& e) {
    throw StateBuilderException(e);
  }
}

const PageSet& StateBuilder::getPages() const {
  static const PageSet none;
  return lastNews ? lastNews->getPages() : none;
}

const PageCreator* StateBuilder::getLatestNewsPage() const {
  return lastNews ? lastNews->latestPage() : nullptr;
}

}  // namespace oxmere
