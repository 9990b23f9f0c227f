/*
 * Gives the page writers their shared behaviour: ordering events, working out an event's
 * placeholders, colours and headline once, queueing the entries and writing them in page order
 * under day lines, then rendering. An event travels through fillEvent, the subclass's addFilled,
 * queue and writeQueued into writeEntry, and generate ends with finishAndRender. current,
 * currentSnapshot and currentColours are shared by fillEvent and updatePseudonymMap, so a
 * snapshot's states are used only while its event is the current one.
 */
#include "publish/PageCreator.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "base/Tools.h"
#include "exceptions/AssassinSQLException.h"
#include "publish/Markup.h"
#include "publish/PageRender.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/Pseudonym.h"
#include "state/AssassinState.h"
#include "state/LightweightStateBuilder.h"
#include "xml/Config.h"

namespace oxmere {

int64_t PageCreator::EventComparator::timeOrZero(Event* event, int64_t (Event::*read)()) {
  try {
    // Only AssassinSQLException is turned into 0; any other exception still reaches the caller.
    return (event->*read)();
  } catch (const AssassinSQLException&) {
    return 0;
  }
}

int PageCreator::EventTimeComparator::compare(Event* a, Event* b) {
  return order(timeOrZero(a, &Event::getEventTime), timeOrZero(b, &Event::getEventTime));
}

bool PageOrder::operator()(const PageCreator* a, const PageCreator* b) const {
  return a->getLinkName() < b->getLinkName();
}

PageCreator::PageCreator(const std::string& target, const PluginMap* plugins,
                         std::unique_ptr<EventComparator> comparator)
    : target(target),
      comparator(std::move(comparator)),
      out(target),
      plugins(plugins),
      inRunOrder(dynamic_cast<EventTimeComparator*>(this->comparator.get()) != nullptr) {}

bool PageCreator::before(Event* a, Event* b) const {
  int c = comparator->compare(a, b);
  if (c != 0) return c < 0;
  // Equal keys must not make one event hide the other.
  if (a->getEid() != b->getEid()) return a->getEid() < b->getEid();
  // Reached only when two events share both key and id; a single event compared with itself gives
  // false, which keeps the ordering strict.
  return std::less<Event*>()(a, b);
}

int PageCreator::compare(const PageCreator* a, const PageCreator* b) const {
  int c = a->getLinkName().compare(b->getLinkName());
  // std::string::compare may return any negative or positive number; it is reduced to -1, 0 or 1.
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void PageCreator::addEvent(Event* event, const Snapshot& snapshot, PageCreator* page) {
  addFilled(fillEvent(event, snapshot, page));
}

FilledEvent PageCreator::fillEvent(Event* event, const Snapshot& snapshot, PageCreator* page) {
  // Done first, so that updatePseudonymMap sees this event as current and takes each participant's
  // state from the snapshot instead of building one.
  switchTo(event, snapshot);
  FilledEvent filled;
  filled.event = event;
  filled.page = page;
  filled.snapshot = snapshot;
  std::map<int, Assassin*> participants = event->getParticipants();
  std::map<int, Pseudonym*> pseudonyms = event->getParticipantPseudonyms();
  for (const auto& [n, assassin] : participants) {
    auto p = pseudonyms.find(n);
    updatePseudonymMap(filled.placeholders, n, assassin,
                       p == pseudonyms.end() ? nullptr : p->second, event);
  }
  // Copied after the loop, so it holds the colour of every participant.
  filled.colours = currentColours;
  std::string headline =
      filledMarkup(event->getHeadline(), filled.placeholders, kFilledHeadlineBytes);
  // Kept until the pages are written, one per event of the game: without the
  // room its filling grew into.
  headline.shrink_to_fit();
  filled.headline = std::make_shared<const std::string>(std::move(headline));
  return filled;
}

void PageCreator::switchTo(Event* event, const Snapshot& snapshot) {
  current = event;
  currentSnapshot = snapshot;
  currentColours.clear();
}

void PageCreator::queue(Entry entry) {
  // Every pending entry shares the front's time, so one comparison is enough: with entries pending
  // at time 100, an entry at 160 first writes those out.
  if (inRunOrder && !pending.empty() &&
      comparator->compare(pending.front().event, entry.event) != 0)
    writeQueued();
  pending.push_back(std::move(entry));
}

void PageCreator::writeQueued() {
  if (!headWritten) {
    writeHead();
    headWritten = true;
  }
  std::sort(pending.begin(), pending.end(),
            [this](const Entry& a, const Entry& b) { return before(a.event, b.event); });
  for (const Entry& entry : pending) {
    std::string day = dayOf(entry.event);
    // lastDay survives across flushes, so a day split over two flushes still gets only one day
    // line.
    if (day != lastDay) out.element("    ", "day", day);
    lastDay = day;
    writeEntry(entry);
  }
  pending.clear();
}

void PageCreator::setAllNewsPages(const std::vector<PageCreator*>& pages) {
  allNewsPages.clear();
  for (PageCreator* p : pages) allNewsPages.insert(p);
}

PlaceholderMap& PageCreator::updatePseudonymMap(PlaceholderMap& map, int index, Assassin* assassin,
                                                Pseudonym* pseudonym, Event* event) {
  if (!assassin) return map;
  Player* player = assassin->getPlayer();
  if (!player) return map;
  std::string realName = player->getName();
  std::string shownName = pseudonym ? pseudonym->getValue() : realName;

  // For an event other than the current one, its snapshot is not used: the states are emptied and
  // then built.
  if (event != current) switchTo(event, {});
  AssassinState* state = nullptr;
  auto it = currentSnapshot.find(assassin);
  if (it != currentSnapshot.end()) state = it->second;
  // When the builder does not know the assassin either, state stays null and the colour is worked
  // out from nullptr.
  if (!state) {
    // Someone the event's snapshot doesn't cover (a report's author): their own
    // state at the event's time.
    LightweightStateBuilder builder(event->getEventTime());
    builder.registerInterest(assassin);
    StateMap built = builder.generateState();
    auto own = built.find(assassin);
    if (own != built.end()) state = own->second;
  }
  std::string colour = getColourForAssassin(state, shownName);
  currentColours[assassin] = colour;
  putPerson(map, index, realName, shownName, state, colour);
  return map;
}

std::optional<std::string> PageCreator::getColourClassForAssassin(AssassinState* state) const {
  return colourClassOf(plugins, state);
}

std::string PageCreator::getColourForAssassin(AssassinState* state, const std::string& name) const {
  return colourOf(getColourClassForAssassin(state), name);
}

int PageCreator::colourVariant(const std::string& name, int count) {
  return oxmere::colourVariant(name, count);
}

int PageCreator::publicNumber(Event* event) {
  // The sum is done unsigned, so going past the int range wraps around and has no undefined
  // behaviour: eid 2147483647 with offset 1 gives 2147483648, read back as -2147483648.
  uint32_t sum = static_cast<uint32_t>(event->getEid()) +
                 static_cast<uint32_t>(Config::getConfigInt("vanilla", "obscurity-offset"));
  return static_cast<int32_t>(sum);
}

std::string PageCreator::targetBase() const {
  // Drops the last four characters, which are taken to be ".xml": "pages/news03.xml" gives
  // "pages/news03".
  return target.size() >= 4 ? target.substr(0, target.size() - 4) : "";
}

void PageCreator::finishAndRender(const std::vector<std::pair<std::string, std::string>>& runs) {
  RenderList renders;
  for (const auto& [html, sheetKey] : runs)
    renders.emplace_back(html, Config::getVanillaSetting(sheetKey));
  renderAndCommit(out, renders);
}

}  // namespace oxmere
