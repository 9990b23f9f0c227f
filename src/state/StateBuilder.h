// Builds every assassin's state at a time from the stored state changes, and
// brings a state map forward between two times. Both return fresh states (the
// incremental build adds to the map it is given). Storage failures come out as
// StateBuilderException with the cause's message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "state/StateMap.h"

namespace oxmere {

class NewsCreator;
class PageCreator;
class PluginMap;
class StateChange;
class StateChangeSnapshot;
struct PageOrder;
// The news pages in link-name order (publish/PageCreator.h).
using PageSet = std::set<PageCreator*, PageOrder>;

class StateBuilder {
 public:
  // `plugins` may be nullptr; only the news run uses it. Not owned.
  explicit StateBuilder(const PluginMap* plugins = nullptr) : plugins(plugins) {}
  virtual ~StateBuilder() = default;

  // Every stored assassin at `time`: for each property the latest change up to the
  // time over all events, active or not; alive from the latest death against the
  // latest resurrection. Changes of assassins without a stored row are ignored.
  // Reads the tables of one moment (DatabaseBackend::readSnapshot), so it may not
  // run inside DatabaseBackend::transaction; what this run holds unwritten does
  // not count.
  virtual StateMap buildStateAtTime(int64_t time);
  // The stored changes the last full build read, from which its states were
  // worked out; nullptr before one (or after one failed). Valid while this
  // builder lives, and describes the tables only until this run writes changes
  // or events.
  const StateChangeSnapshot* getChangesRead() const { return lastRead.get(); }
  // Replays the changes of active events with after < time <= upTo onto `states`
  // (adding starting states for assassins it lacks) and returns the same map.
  virtual StateMap& reBuildStateAtTime(int64_t after, StateMap& states, int64_t upTo);

  // The news run: replays the active events up to `time` in event-time order,
  // hands every visible one with copies of its participants' states to the news,
  // updates and headlines pages, writes and renders them all, and returns every
  // assassin's state at `time`. Storage, date and file errors come out as
  // StateBuilderException; nothing is written to the database. Defined with the
  // page writers, in publish/NewsRun.cc.
  virtual StateMap doNews(int64_t time);
  // The news pages of the last run, in link-name order; empty before a run. Valid
  // while this builder lives.
  virtual const PageSet& getPages() const;
  // The news page of the last news run that shows its latest event (page "00"
  // when no event is shown); nullptr before a run. In publish/NewsRun.cc.
  const PageCreator* getLatestNewsPage() const;

  // The replay rule shared by the incremental and lightweight builds and the news
  // run: gains and losses change the pseudonyms, deaths and resurrections set
  // "alive", every other change sets its (plugin, field, value).
  static void replay(AssassinState* state, StateChange* change);
  // The same on the change's assassin's entry, making a starting state if absent.
  static void replay(StateMap& states, StateChange* change);

  // Tests only: runs inside the full build once its snapshot has begun and the
  // assassins are read, before the changes are, so that another connection can
  // commit mid-build.
  static std::function<void()> midBuildForTests;

 protected:
  // Every stored assassin in its starting state.
  static StateMap startingStates();
  // Before the news run: blocks of 128 KiB and more come from and go back to the
  // system rather than the heap. The allocator otherwise raises that bound for
  // good after the first such block is freed, and the large lists the run reads
  // and drops (rows, ids, sorted copies) then stay resident beside the records
  // made after them: 4 MB of the peak of a 10,000-player game. A command that
  // builds the state once and prints it keeps the allocator's own bound: every
  // large block mapped afresh cost generate-mail a quarter more page faults.
  static void returnLargeBlocks();

  const PluginMap* plugins;

 private:
  // The last news run's writers, kept so getPages stays valid.
  std::shared_ptr<NewsCreator> lastNews;
  // What the last full build read.
  std::shared_ptr<const StateChangeSnapshot> lastRead;
};

}  // namespace oxmere
