#include "rules/tuttifrutti/TargettingStructure.h"

#include <algorithm>

namespace oxmere::tuttifrutti {

TargettingStructure::TargettingStructure(const TargMatrix& matrix,
                                         const std::vector<AssassinViewer>& list) {
  for (const AssassinViewer& a : list) addAssassin(a);
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      if (matrix[i][j] == 1) giveTarget(list[i], list[j]);
      if (matrix[i][j] == -1) giveTarget(list[j], list[i]);
    }
}

TargettingStructure TargettingStructure::clone() const {
  TargettingStructure copy;
  for (const AssassinViewer& a : assassinList) copy.addAssassin(a);
  for (const AssassinViewer& a : assassinList) {
    auto it = targetSets.find(a);
    if (it == targetSets.end()) continue;
    for (const AssassinViewer& t : it->second)
      if (copy.isInvolved(t)) copy.giveTarget(a, t);
  }
  return copy;
}

TargMatrix TargettingStructure::getTargMatrix() const {
  size_t n = assassinList.size();
  TargMatrix m(n, std::vector<int8_t>(n, 0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (hasTarget(assassinList[i], assassinList[j])) {
        m[i][j] = 1;
        m[j][i] = -1;
      }
  return m;
}

FloydMatrix TargettingStructure::getFloydMatrix() const {
  TargMatrix m = getTargMatrix();
  int32_t n = static_cast<int32_t>(assassinList.size());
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
  assassinList.push_back(a);
  ++listedCount[a];
  std::set<AssassinViewer>& targets = targetSets[a];
  for (const AssassinViewer& t : targets) inTargetSetsOf[t].erase(a);
  targets.clear();
  std::set<AssassinViewer>& hunters = assassinSets[a];
  for (const AssassinViewer& h : hunters) inAssassinSetsOf[h].erase(a);
  hunters.clear();
}

void TargettingStructure::removeAssassin(const AssassinViewer& a) {
  auto it = std::find(assassinList.begin(), assassinList.end(), a);
  if (it == assassinList.end()) return;
  // `a` leaves the sets of every listed assassin (itself included); the sets of
  // assassins removed earlier keep it.
  auto leave = [this, &a](Sets& sets, Sets& holders) {
    std::set<AssassinViewer>& holding = holders[a];
    for (auto x = holding.begin(); x != holding.end();) {
      auto count = listedCount.find(*x);
      if (count == listedCount.end() || count->second == 0) {
        ++x;
        continue;
      }
      sets[*x].erase(a);
      x = holding.erase(x);
    }
  };
  leave(targetSets, inTargetSetsOf);
  leave(assassinSets, inAssassinSetsOf);
  assassinList.erase(it);
  --listedCount[a];
}

std::vector<AssassinViewer> TargettingStructure::getTargets(const AssassinViewer& a) const {
  auto it = targetSets.find(a);
  if (it == targetSets.end()) return {};
  return {it->second.begin(), it->second.end()};
}

std::vector<AssassinViewer> TargettingStructure::getAssassins(const AssassinViewer& a) const {
  auto it = assassinSets.find(a);
  if (it == assassinSets.end()) return {};
  return {it->second.begin(), it->second.end()};
}

void TargettingStructure::giveTarget(const AssassinViewer& hunter, const AssassinViewer& target) {
  auto h = targetSets.find(hunter);
  auto t = assassinSets.find(target);
  if (h == targetSets.end() || t == assassinSets.end()) return;
  h->second.insert(target);
  t->second.insert(hunter);
  inTargetSetsOf[target].insert(hunter);
  inAssassinSetsOf[hunter].insert(target);
}

void TargettingStructure::takeTarget(const AssassinViewer& hunter, const AssassinViewer& target) {
  auto h = targetSets.find(hunter);
  if (h != targetSets.end() && h->second.erase(target)) inTargetSetsOf[target].erase(hunter);
  auto t = assassinSets.find(target);
  if (t != assassinSets.end() && t->second.erase(hunter)) inAssassinSetsOf[hunter].erase(target);
}

bool TargettingStructure::isInvolved(const AssassinViewer& a) const {
  auto count = listedCount.find(a);
  return count != listedCount.end() && count->second > 0;
}

bool TargettingStructure::hasTarget(const AssassinViewer& hunter,
                                    const AssassinViewer& target) const {
  auto h = targetSets.find(hunter);
  return h != targetSets.end() && h->second.count(target) > 0;
}

bool TargettingStructure::isEmpty() const {
  for (const AssassinViewer& a : assassinList) {
    auto it = targetSets.find(a);
    if (it != targetSets.end() && !it->second.empty()) return false;
  }
  return true;
}

std::vector<AssassinViewer> TargettingStructure::triList() const {
  std::vector<AssassinViewer> out;
  for (const AssassinViewer& a : assassinList)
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
