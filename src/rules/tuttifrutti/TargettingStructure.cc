/*
 * Keeps a directed graph of who targets whom in four maps of id-ordered sets, keyed by entity
 * address: each assassin's targets, its hunters, and two reverse indexes recording whose sets hold
 * it, so every link change touches all four. The assassin list only grows, with removals marked,
 * and listed() sweeps the marks lazily and rebuilds positions. Row numbers in the matrix forms
 * therefore hold only until the next removal. An assassin must be added before links naming it,
 * because giveTarget ignores ends without sets and addAssassin wipes existing ones.
 */
#include "rules/tuttifrutti/TargettingStructure.h"

namespace oxmere::tuttifrutti {

TargettingStructure::Keyed::Keyed(const AssassinViewer& v)
    : id(v.getEntity() ? v.getEntity()->getEntityId() : 0), view(v) {}

std::vector<AssassinViewer> TargettingStructure::views(const Set& set) {
  std::vector<AssassinViewer> out;
  out.reserve(set.size());
  for (const Keyed& k : set) out.push_back(k.view);
  return out;
}

TargettingStructure::TargettingStructure(const TargMatrix& matrix,
                                         const std::vector<AssassinViewer>& list) {
  // Everyone is added before any link, so giveTarget finds both ends' sets for every pair.
  for (const AssassinViewer& a : list) addAssassin(a);
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      // Only the lower triangle is read. With list (A, B), matrix[1][0] = -1 gives A targets B.
      if (matrix[i][j] == 1) giveTarget(list[i], list[j]);
      if (matrix[i][j] == -1) giveTarget(list[j], list[i]);
    }
}

const std::vector<AssassinViewer>& TargettingStructure::listed() const {
  // With nothing marked the list is returned as is, and no sweep or position rebuild happens.
  if (removedCount == 0) return assassinList;
  std::vector<AssassinViewer> kept;
  kept.reserve(assassinList.size() - removedCount);
  // Sweeping shifts indices, so every position list is rebuilt. Assassins with no kept entry are
  // left with an empty list, which isInvolved reads as not involved.
  for (auto& [entity, at] : positions) at.clear();
  for (size_t i = 0; i < assassinList.size(); ++i) {
    if (removed[i]) continue;
    // Example: [A, B, A] with entry 1 marked becomes [A, A], and positions[A] becomes {0, 1}.
    positions[assassinList[i].getEntity()].push_back(kept.size());
    kept.push_back(assassinList[i]);
  }
  assassinList = std::move(kept);
  // The marks are resized to the swept list, all clear, so marks stay beside their entries.
  removed.assign(assassinList.size(), false);
  removedCount = 0;
  return assassinList;
}

TargettingStructure TargettingStructure::clone() const {
  TargettingStructure copy;
  // After this first call has swept, the second listed() call takes the fast path and sees the
  // same list.
  for (const AssassinViewer& a : listed()) copy.addAssassin(a);
  for (const AssassinViewer& a : listed()) {
    // A listed assassin's set can still hold assassins that are unlisted now, such as ones whose
    // sets were left by an earlier removal; the isInvolved check drops those.
    auto it = targetSets.find(a.getEntity());
    if (it == targetSets.end()) continue;
    for (const Keyed& t : it->second)
      if (copy.isInvolved(t.view)) copy.giveTarget(a, t.view);
  }
  return copy;
}

TargMatrix TargettingStructure::getTargMatrix() const {
  const std::vector<AssassinViewer>& assassinList = listed();
  size_t n = assassinList.size();
  TargMatrix m(n, std::vector<int8_t>(n, 0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (hasTarget(assassinList[i], assassinList[j])) {
        // Both cells are written per link, so later pairs overwrite earlier ones. For a mutual
        // A→B, B→A with A at 0, B ends targeting A: m[1][0] = 1 and m[0][1] = -1.
        m[i][j] = 1;
        m[j][i] = -1;
      }
  return m;
}

FloydMatrix TargettingStructure::getFloydMatrix() const {
  TargMatrix m = getTargMatrix();
  int32_t n = static_cast<int32_t>(m.size());
  FloydMatrix d(n, std::vector<int32_t>(n, 0));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) d[i][j] = i == j ? 0 : (m[i][j] != 0 ? 1 : n + 1);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        int32_t s = d[i][k] + d[k][j];
        if (s < d[i][j]) d[i][j] = d[j][i] = s;
      }
  return d;
}

void TargettingStructure::addAssassin(const AssassinViewer& a) {
  const Entity* e = a.getEntity();
  // The position is recorded before the push, so it equals the new entry's index.
  positions[e].push_back(assassinList.size());
  assassinList.push_back(a);
  removed.push_back(false);
  Keyed key(a);
  Set& targets = targetSets[e];
  // Old links are dropped from this assassin's own sets and from the bookkeeping of those it held,
  // even when it is already listed.
  for (const Keyed& t : targets) inTargetSetsOf[t.view.getEntity()].erase(key);
  targets.clear();
  Set& hunters = assassinSets[e];
  for (const Keyed& h : hunters) inAssassinSetsOf[h.view.getEntity()].erase(key);
  hunters.clear();
}

void TargettingStructure::removeAssassin(const AssassinViewer& a) {
  if (!isInvolved(a)) return;
  // `a` leaves the sets of every listed assassin (itself included); the sets of
  // assassins removed earlier keep it.
  const Entity* e = a.getEntity();
  Keyed key(a);
  auto leave = [this, e, &key](Sets& sets, Sets& holders) {
    Set& holding = holders[e];
    for (auto x = holding.begin(); x != holding.end();) {
      const Entity* holder = x->view.getEntity();
      // An unlisted holder keeps `a` in its set, so it also stays in `holding` to keep the
      // bookkeeping matching that set.
      if (!isInvolved(x->view)) {
        ++x;
        continue;
      }
      sets[holder].erase(key);
      x = holding.erase(x);
    }
  };
  // This runs while `a` still has its position, so isInvolved(a) is true and a self-link is
  // removed too.
  leave(targetSets, inTargetSetsOf);
  leave(assassinSets, inAssassinSetsOf);
  // Its first entry goes.
  std::vector<size_t>& at = positions[e];
  // Positions ascend, so the earliest listing is marked. An assassin listed twice stays involved
  // after one removal.
  removed[at.front()] = true;
  // The count lets listed() skip the sweep when it is zero.
  ++removedCount;
  at.erase(at.begin());
}

std::vector<AssassinViewer> TargettingStructure::getTargets(const AssassinViewer& a) const {
  auto it = targetSets.find(a.getEntity());
  // A removed assassin keeps its set, so its old targets are still returned.
  if (it == targetSets.end()) return {};
  return views(it->second);
}

std::vector<AssassinViewer> TargettingStructure::getAssassins(const AssassinViewer& a) const {
  auto it = assassinSets.find(a.getEntity());
  if (it == assassinSets.end()) return {};
  return views(it->second);
}

void TargettingStructure::giveTarget(const AssassinViewer& hunter, const AssassinViewer& target) {
  auto h = targetSets.find(hunter.getEntity());
  auto t = assassinSets.find(target.getEntity());
  // Sets exist for every assassin ever added, removed ones included, so a link to a removed
  // assassin is still stored.
  if (h == targetSets.end() || t == assassinSets.end()) return;
  Keyed hunterKey(hunter), targetKey(target);
  // Inserting an existing link leaves all four sets unchanged.
  h->second.insert(targetKey);
  t->second.insert(hunterKey);
  inTargetSetsOf[target.getEntity()].insert(hunterKey);
  inAssassinSetsOf[hunter.getEntity()].insert(targetKey);
}

void TargettingStructure::takeTarget(const AssassinViewer& hunter, const AssassinViewer& target) {
  Keyed hunterKey(hunter), targetKey(target);
  auto h = targetSets.find(hunter.getEntity());
  // A reverse entry is dropped only when its forward erase removed something.
  if (h != targetSets.end() && h->second.erase(targetKey))
    inTargetSetsOf[target.getEntity()].erase(hunterKey);
  auto t = assassinSets.find(target.getEntity());
  if (t != assassinSets.end() && t->second.erase(hunterKey))
    inAssassinSetsOf[hunter.getEntity()].erase(targetKey);
}

bool TargettingStructure::isInvolved(const AssassinViewer& a) const {
  auto at = positions.find(a.getEntity());
  // An entry that exists but is empty means every listing was removed.
  return at != positions.end() && !at->second.empty();
}

bool TargettingStructure::hasTarget(const AssassinViewer& hunter,
                                    const AssassinViewer& target) const {
  auto h = targetSets.find(hunter.getEntity());
  return h != targetSets.end() && h->second.count(Keyed(target)) > 0;
}

bool TargettingStructure::isEmpty() const {
  for (const AssassinViewer& a : listed()) {
    auto it = targetSets.find(a.getEntity());
    // Leftover targets of removed assassins are not counted.
    if (it != targetSets.end() && !it->second.empty()) return false;
  }
  return true;
}

std::vector<AssassinViewer> TargettingStructure::triList() const {
  std::vector<AssassinViewer> out;
  for (const AssassinViewer& a : listed())
    for (const AssassinViewer& b : getTargets(a))
      for (const AssassinViewer& c : getTargets(b))
        if (hasTarget(a, c) || hasTarget(c, a)) {
          out.push_back(a);
          out.push_back(b);
          out.push_back(c);
        }
  return out;
}

}  // namespace oxmere::tuttifrutti
