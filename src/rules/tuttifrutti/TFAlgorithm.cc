/*
 * Random filling of a target graph, with extra shaping at a game's first allocation. reallocate
 * tops every position up to numTargets links. removeTriangles repeatedly thins the graph and
 * refills it, keeping a candidate only when it has no more triangle entries. pickOrder spreads
 * positions apart using Floyd distances. reallocateTargets chains these steps and reports every
 * difference from the structure it started with as entarget/detarget changes. Every draw comes
 * from one shared generator, so results repeat only when it is reseeded first.
 */
#include "rules/tuttifrutti/TFAlgorithm.h"

#include <algorithm>
#include <iostream>

#include "exceptions/NumberFormatException.h"
#include "plugin/Plugin.h"
#include "records/kinds/PluginStateChange.h"

namespace oxmere::tuttifrutti {

TFAlgorithm::TFAlgorithm(const Plugin* plugin, const ViewMap& state)
    : plugin(plugin), state(state) {}

Random& TFAlgorithm::generator() {
  // A function-local static is built once, on the first call, and is then shared by every caller
  // in the process.
  static Random random;  // wall-clock seed
  return random;
}

int32_t TFAlgorithm::seed(const AssassinViewer& a) const {
  auto it = state.find(a);
  // An assassin absent from the constructor's views has no seed, so this throws rather than
  // inventing one.
  if (it == state.end())
    throw NumberFormatException("No state for " + a.getPrintable() + ", so no seed");
  return it->second.getIntProperty(name, "seed");
}

TargettingStructure TFAlgorithm::reallocate(const TargettingStructure& s) {
  const std::vector<AssassinViewer>& list = s.getAssassinList();
  int32_t n = static_cast<int32_t>(list.size());
  // The matrix is a copy that is filled in place: m[i][j] == 1 means i hunts j, and -1 means j
  // hunts i, so out counts targets and in counts hunters.
  TargMatrix m = s.getTargMatrix();
  std::vector<int> out(n, 0), in(n, 0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // An assassin given itself as a target leaves -1 on the diagonal. That link
      // is dropped by this very reallocation, so it takes no hunter's place: were
      // it counted, the draws would change once the drop is stored, and the
      // umpire's answers to update-state would be read against other proposals.
      if (i == j) continue;
      if (m[i][j] == 1) ++out[i];
      if (m[i][j] == -1) ++in[i];
    }
  Random& random = generator();
  for (int i = 0; i < n; ++i) {
    int c = 0;
    // c counts misses since the last successful link; 20*n misses in a row stop this position.
    // With n = 3, each position can reach at most two targets.
    while (out[i] < numTargets && c < 20 * n) {
      int p = random.nextInt(n);
      if (p != i && in[p] < numTargets && m[i][p] == 0) {
        m[i][p] = 1;
        m[p][i] = -1;
        ++out[i];
        ++in[p];
        c = 0;
      }
      ++c;
    }
  }
  return TargettingStructure(m, list);
}

TargettingStructure TFAlgorithm::removeTriangles(const TargettingStructure& s, int rounds) {
  // The input is cloned, so the caller's structure never changes.
  TargettingStructure current = s.clone();
  std::vector<AssassinViewer> tri = current.triList();
  const std::vector<AssassinViewer> list = current.getAssassinList();
  int32_t n = static_cast<int32_t>(list.size());
  Random& random = generator();
  for (int round = 0; round < rounds && !tri.empty(); ++round) {
    int32_t t = static_cast<int32_t>(tri.size());
    TargettingStructure c = current.clone();
    for (const AssassinViewer& a : list)
      for (const AssassinViewer& b : list)
        if (random.nextInt(5 * n) == 0) {
          c.takeTarget(a, b);
          c.takeTarget(b, a);
        }
    for (const AssassinViewer& x : tri)
      for (const AssassinViewer& y : tri)
        if (random.nextInt(2 * t) == 0) {
          c.takeTarget(x, y);
          c.takeTarget(y, x);
        }
    c = reallocate(c);
    std::vector<AssassinViewer> cTri = c.triList();
    // Ties are accepted, so the search may move to an equally bad graph rather than stall.
    if (static_cast<int32_t>(cTri.size()) <= t) {
      current = std::move(c);
      tri = std::move(cTri);
    }
  }
  return current;
}

std::vector<int> TFAlgorithm::pickOrder(const FloydMatrix& d) {
  int n = static_cast<int>(d.size());
  // Position 0 always comes first; for an empty matrix the result is still {0}, and picked is
  // given size 1 so the index stays valid.
  std::vector<int> order{0};
  std::vector<bool> picked(std::max(n, 1), false);
  picked[0] = true;
  while (static_cast<int>(order.size()) < n) {
    int32_t best = -1000000;
    int choice = -1;
    for (int i = 0; i < n; ++i) {
      uint32_t product = 1;  // wraps like 32-bit signed arithmetic
      // A position at distance 1 from any picked position scores 0, so direct neighbours of high
      // seeds come last. Unsigned multiplication wraps with defined behaviour before the cast
      // back.
      for (int x : order) product *= static_cast<uint32_t>(d[i][x] - 1);
      int32_t p = static_cast<int32_t>(product);
      if (p > best && !picked[i]) {
        best = p;
        choice = i;
      }
    }
    // Only wrapped products in large games can leave nothing above the floor.
    if (choice < 0)
      choice = static_cast<int>(std::find(picked.begin(), picked.end(), false) - picked.begin());
    picked[choice] = true;
    order.push_back(choice);
  }
  return order;
}

std::vector<PluginStateChange*> TFAlgorithm::reallocateTargets() {
  // The clone is taken before any reallocation, so the diff also reports links dropped by
  // reallocate, such as self-links.
  TargettingStructure old = tStruct.clone();
  // This is decided before reallocate fills in links.
  bool initial = tStruct.isEmpty();
  int n = static_cast<int>(tStruct.getAssassinList().size());
  tStruct = reallocate(tStruct);
  if (initial) {
    std::cout << "Is Initial" << std::endl;
    tStruct = removeTriangles(tStruct, kMaxTriangleRounds);
    std::vector<int> order = pickOrder(tStruct.getFloydMatrix());
    std::vector<AssassinViewer> sorted = tStruct.getAssassinList();
    // Seeds are read once up front so a bad one fails before anything is printed.
    std::map<AssassinViewer, int32_t> seeds;
    for (const AssassinViewer& a : sorted) seeds.emplace(a, seed(a));
    // Highest seed first; stable_sort keeps list order among equal seeds.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const AssassinViewer& a, const AssassinViewer& b) {
                       return int64_t{seeds.at(a)} > int64_t{seeds.at(b)};
                     });
    for (const AssassinViewer& a : sorted)
      std::cout << a.getPlayerName() << " " << seeds.at(a) << std::endl;
    std::vector<AssassinViewer> placed;
    placed.reserve(n);
    for (int i = 0; i < n; ++i) {
      // Position i takes the assassin whose rank in the sorted list equals i's place in order. For
      // order {0,3,1,2}, position 3 gets the second-highest seed. The matrix stays as it is; only
      // the labels move.
      int k = static_cast<int>(std::find(order.begin(), order.end(), i) - order.begin());
      placed.push_back(sorted[k]);
    }
    tStruct = TargettingStructure(tStruct.getTargMatrix(), placed);
  }
  std::vector<PluginStateChange*> changes;
  for (const AssassinViewer& a : old.getAssassinList())
    for (const AssassinViewer& b : old.getAssassinList()) {
      // Only pairs from the starting list are compared.
      bool before = old.hasTarget(a, b), after = tStruct.hasTarget(a, b);
      if (before && !after)
        changes.push_back(new PluginStateChange(a, plugin, "detarget", b));
      else if (!before && after)
        changes.push_back(new PluginStateChange(a, plugin, "entarget", b));
    }
  return changes;
}

}  // namespace oxmere::tuttifrutti
