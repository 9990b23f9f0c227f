// The targets rule's allocation: fills every assassin up to three targets by
// random draws; at a game's first allocation also thins out triangles and places
// assassins on the graph by seed so that high seeds end up far apart. One object
// per hook call; the generator is shared by the whole process. The plugin reseeds
// it before each asking call (with a seed drawn from it, or one handed back), so
// the same seed over the same state proposes the same targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Random.h"
#include "rules/tuttifrutti/TargettingAlgorithm.h"
#include "rules/tuttifrutti/TargettingStructure.h"
#include "state/StateMap.h"

namespace oxmere {
class Plugin;
}

namespace oxmere::tuttifrutti {

class TFAlgorithm : public TargettingAlgorithm {
 public:
  static constexpr int32_t numTargets = 3;
  // Rounds of triangle removal at a first allocation. Below twelve assassins a full
  // allocation always has triangles, so the loop must stop by count.
  static constexpr int kMaxTriangleRounds = 100;

  // `plugin` names the changes made and must outlive this; `state` gives the seeds.
  TFAlgorithm(const Plugin* plugin, const ViewMap& state);

  std::string getName() const override { return name; }
  std::vector<AssassinViewer> getAssassinList() const override { return tStruct.getAssassinList(); }
  std::vector<AssassinViewer> getTargets(const AssassinViewer& a) const override {
    return tStruct.getTargets(a);
  }
  // Prints "Is Initial" and the seed lines on stdout at a first allocation.
  // NumberFormatException when a listed assassin has no whole-number seed then.
  std::vector<PluginStateChange*> reallocateTargets() override;
  void giveTarget(const AssassinViewer& hunter, const AssassinViewer& target) override {
    tStruct.giveTarget(hunter, target);
  }
  void takeTarget(const AssassinViewer& hunter, const AssassinViewer& target) override {
    tStruct.takeTarget(hunter, target);
  }
  void removeAssassin(const AssassinViewer& a) override { tStruct.removeAssassin(a); }
  void addAssassin(const AssassinViewer& a) override { tStruct.addAssassin(a); }

  const TargettingStructure& getStructure() const { return tStruct; }

  // The process-wide generator, seeded from the wall clock on first use.
  static Random& generator();

  // Steps, public so they can be checked on their own.
  // One pass filling each position up to numTargets targets (and at most
  // numTargets hunters); existing links are kept, apart from an assassin's link
  // to itself, which is dropped and counts for nothing.
  static TargettingStructure reallocate(const TargettingStructure& s);
  // Random thinning and refilling, keeping a candidate only when it has no more
  // triangle entries; at most `rounds` rounds.
  static TargettingStructure removeTriangles(const TargettingStructure& s, int rounds);
  // Positions in the order they take the seeds, from position 0: each next one
  // the farthest (largest product of distances - 1) from those picked.
  static std::vector<int> pickOrder(const FloydMatrix& d);

 private:
  // The integer ("tuttifrutti", "seed") of the assassin's state.
  int32_t seed(const AssassinViewer& a) const;

  const Plugin* plugin;
  TargettingStructure tStruct;
  ViewMap state;
  std::string name = "tuttifrutti";
};

}  // namespace oxmere::tuttifrutti
