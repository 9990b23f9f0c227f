// The in-memory graph of who targets whom among the assassins taking part in
// targeting. Lives for one hook call: filled by replaying stored changes, copied
// and rebuilt from its matrix forms during a reallocation, then dropped.
// Position in getAssassinList() is the row/column number in both matrix forms.
// Sets iterate in assassin id order. A removed assassin keeps its own two sets.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "records/AssassinViewer.h"

namespace oxmere::tuttifrutti {

// [i][j] = 1: i targets j; -1: j targets i; 0: no link.
using TargMatrix = std::vector<std::vector<int8_t>>;
// Links on a shortest path in either direction; n + 1 when unconnected.
using FloydMatrix = std::vector<std::vector<int32_t>>;

class TargettingStructure {
 public:
  TargettingStructure() = default;
  // Adds `list` in order and links from the part of `matrix` below the diagonal.
  TargettingStructure(const TargMatrix& matrix, const std::vector<AssassinViewer>& list);
  virtual ~TargettingStructure() = default;

  // Listed assassins and the links among them; links to unlisted ones are dropped.
  virtual TargettingStructure clone() const;
  // A mutual pair reads as the later-listed assassin targeting the earlier one.
  virtual TargMatrix getTargMatrix() const;
  virtual FloydMatrix getFloydMatrix() const;
  virtual const std::vector<AssassinViewer>& getAssassinList() const { return listed(); }
  // Appends (even when already listed) with two fresh empty sets.
  virtual void addAssassin(const AssassinViewer& a);
  virtual void removeAssassin(const AssassinViewer& a);
  // Copies; empty for an assassin never added.
  virtual std::vector<AssassinViewer> getTargets(const AssassinViewer& a) const;
  virtual std::vector<AssassinViewer> getAssassins(const AssassinViewer& a) const;
  // Links naming an assassin that was never added have nowhere to live and are
  // ignored (a stored link may name someone not taking part at replay time).
  virtual void giveTarget(const AssassinViewer& hunter, const AssassinViewer& target);
  virtual void takeTarget(const AssassinViewer& hunter, const AssassinViewer& target);
  virtual bool isInvolved(const AssassinViewer& a) const;
  virtual bool hasTarget(const AssassinViewer& hunter, const AssassinViewer& target) const;
  // No listed assassin has a target.
  virtual bool isEmpty() const;
  // Consecutive triples (a, b, c): a targets b, b targets c, a and c linked.
  virtual std::vector<AssassinViewer> triList() const;

 private:
  // A view with its assassin's id read once. A replay of a large game makes
  // hundreds of thousands of set steps, and reading the id through the record on
  // every comparison was most of its time. Orders as views do: id, then address.
  struct Keyed {
    int id;
    AssassinViewer view;
    explicit Keyed(const AssassinViewer& v);
    friend bool operator<(const Keyed& a, const Keyed& b) {
      if (a.id != b.id) return a.id < b.id;
      return std::less<const Entity*>()(a.view.getEntity(), b.view.getEntity());
    }
  };
  using Set = std::set<Keyed>;
  // Found by the record's address: these are never walked in order, only the sets
  // they hold are.
  using Sets = std::unordered_map<const Entity*, Set>;

  static std::vector<AssassinViewer> views(const Set& set);
  // assassinList with the entries of removed assassins swept out.
  const std::vector<AssassinViewer>& listed() const;

  // The listed assassins in order. A removal only marks its entry, and the marked
  // ones are swept out when the list is next read: a replay of a large game
  // removes thousands of assassins from a list of thousands, and closing each gap
  // at once made the replay grow with N squared.
  mutable std::vector<AssassinViewer> assassinList;
  mutable std::vector<bool> removed;  // beside each entry of assassinList
  mutable size_t removedCount = 0;
  // Where each assassin stands in assassinList, ascending, marked entries left
  // out: how often it is listed, and which entry a removal marks.
  mutable std::unordered_map<const Entity*, std::vector<size_t>> positions;
  Sets targetSets;    // whom each targets
  Sets assassinSets;  // who targets each (hunters)
  // Bookkeeping, kept with every change of the two above: whose target sets and
  // whose hunter sets hold each assassin. A removal then visits only the sets
  // that hold the assassin rather than every listed assassin's, which made a
  // replay of a large game's deaths grow with N squared.
  Sets inTargetSetsOf;
  Sets inAssassinSetsOf;
};

}  // namespace oxmere::tuttifrutti
