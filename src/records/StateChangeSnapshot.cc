#include "records/StateChangeSnapshot.h"

#include <algorithm>
#include <unordered_map>

#include "base/AsciiCase.h"
#include "base/Intern.h"
#include "records/StateChange.h"

namespace oxmere {

std::vector<StateChange*> StateChangeSnapshot::inReplayOrder(
    int64_t time, const std::function<bool(const Row&)>& keep) const {
  // Positions rather than rows are sorted: a quarter of the memory for a replay
  // of every change of a large game, and the position breaks ties in id order.
  std::vector<uint32_t> found;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].time <= time && keep(rows[i])) found.push_back(static_cast<uint32_t>(i));
  // Games are mostly entered in the order they were played: often sorted already.
  auto earlier = [this](uint32_t a, uint32_t b) {
    return rows[a].time != rows[b].time ? rows[a].time < rows[b].time : a < b;
  };
  if (!std::is_sorted(found.begin(), found.end(), earlier))
    std::sort(found.begin(), found.end(), earlier);
  std::vector<StateChange*> out;
  out.reserve(found.size());
  for (uint32_t i : found) out.push_back(rows[i].change);
  return out;
}

std::vector<StateChange*> StateChangeSnapshot::getProcessedAtTime(bool processed,
                                                                  int64_t time) const {
  if (flagged.empty()) {
    if (processed) return {};
    return inReplayOrder(time, [](const Row&) { return true; });
  }
  return inReplayOrder(time, [this, processed](const Row& row) {
    const int id = row.change->getScid();
    auto it = std::lower_bound(flagged.begin(), flagged.end(), std::make_pair(id, false));
    if (it == flagged.end() || it->first != id) return !processed;  // holds 0
    return processed && it->second;
  });
}

std::vector<StateChange*> StateChangeSnapshot::getByFieldAtTime(const std::string& field,
                                                                int64_t time) const {
  auto folded = [](const std::string& name) {
    std::string out = asciiLower(name);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
  };
  const std::string wanted = folded(field);
  // Names are interned, so each distinct one is compared once.
  std::unordered_map<const std::string*, bool> matches;
  return inReplayOrder(time, [&](const Row& row) {
    const std::string* name = row.change->getFieldNamePointer();
    auto [it, added] = matches.try_emplace(name, false);
    if (added) it->second = folded(*name) == wanted;
    return it->second;
  });
}

std::vector<StateChangeSnapshot::Row> StateChangeSnapshot::latestValues(
    int64_t time, const std::string* plugin, const std::string* fieldName) const {
  // Names are interned, so a group is three pointers.
  struct Key {
    Assassin* assassin;
    const std::string* plugin;
    const std::string* field;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      size_t h = std::hash<const void*>()(k.assassin);
      h = h * 31 + std::hash<const void*>()(k.plugin);
      return h * 31 + std::hash<const void*>()(k.field);
    }
  };
  struct Latest {
    int64_t time;
    std::vector<size_t> rows;  // indexes into `rows`, in id order
  };
  const std::string* wantPlugin = plugin ? intern(*plugin) : nullptr;
  const std::string* wantField = fieldName ? intern(*fieldName) : nullptr;
  std::unordered_map<Key, Latest, KeyHash> groups;
  std::vector<Key> order;  // first-seen order, so the result does not depend on hashing
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (row.time > time) continue;
    StateChange* c = row.change;
    const std::string* cPlugin = c->getPluginNamePointer();
    const std::string* cField = c->getFieldNamePointer();
    if (wantPlugin && (cPlugin != wantPlugin || cField != wantField)) continue;
    Key key{c->getAssassin(), cPlugin, cField};
    auto [it, added] = groups.try_emplace(key, Latest{row.time, {}});
    if (added) order.push_back(key);
    Latest& g = it->second;
    if (row.time > g.time) {
      g.time = row.time;
      g.rows.clear();
    }
    if (row.time == g.time) g.rows.push_back(i);
  }
  std::vector<Row> out;
  for (const Key& key : order) {
    for (size_t i : groups[key].rows) out.push_back(rows[i]);
  }
  return out;
}

}  // namespace oxmere
