// Identity cache and list of new records of one record class: one object per row,
// filed by id in ascending order so that commits and listings are deterministic.
// Holds plain pointers; the records themselves are never freed (see CanonicalEntity).
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "exceptions/AssassinSQLException.h"
#include "store/CanonicalEntity.h"
#include "store/DatabaseBackend.h"

namespace oxmere {

// SQL helpers shared by the record classes.
namespace records {

// The game's table: prefix + suffix (e.g. "_players").
inline std::string table(const std::string& suffix) {
  return DatabaseBackend::getPrefix().value_or("") + suffix;
}

// The id the last insert on this connection was given. LIMIT 1: the statement
// yields one row per table row otherwise.
inline int newId(const std::string& suffix) {
  ResultSet rs =
      DatabaseBackend::query("SELECT LAST_INSERT_ID() FROM " + table(suffix) + " LIMIT 1");
  if (!rs.next()) throw AssassinSQLException("Oh Ek! That shouldn't happen?!");
  int id = rs.getInt(1);
  rs.close();
  return id;
}

// An id as a quoted SQL value.
inline std::string quoted(int64_t n) { return "'" + std::to_string(n) + "'"; }

// Ids as the list of an SQL "IN": "('3','5')". Callers with no ids ask nothing.
inline std::string quotedList(const std::vector<int>& ids) {
  std::string out = "(";
  for (size_t i = 0; i < ids.size(); i++) out += (i ? "," : "") + quoted(ids[i]);
  return out + ")";
}

}  // namespace records

template <class T>
class RecordCache {
 public:
  T* find(int id) const {
    if (id >= 0 && static_cast<size_t>(id) < dense_.size()) return dense_[static_cast<size_t>(id)];
    auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : it->second;
  }
  // The cached object for `id`, or a stub made by `makeStub` and filed. Id 0: nullptr.
  template <class F>
  T* lookup(int id, F makeStub) {
    if (id == 0) return nullptr;
    if (T* t = find(id)) return t;
    T* t = makeStub(id);
    set(id, t);
    return t;
  }
  void put(int id, T* t) {
    if (id != 0) set(id, t);
  }
  // Takes the record out of the cache under `id` (only if it is filed there).
  void erase(int id, T* t) {
    if (id >= 0 && static_cast<size_t>(id) < dense_.size()) {
      T*& slot = dense_[static_cast<size_t>(id)];
      if (slot == t && t != nullptr) {
        slot = nullptr;
        --denseCount_;
        fileUnder(t, 0);
      }
      return;
    }
    auto it = sparse_.find(id);
    if (it != sparse_.end() && it->second == t) {
      sparse_.erase(it);
      fileUnder(t, 0);
    }
  }

  void addNew(T* t) { new_.push_back(t); }
  void removeNew(T* t) {
    new_.erase(std::remove(new_.begin(), new_.end(), t), new_.end());
    unfiled_.erase(std::remove(unfiled_.begin(), unfiled_.end(), t), unfiled_.end());
  }
  // A record just got its id from the database: file it at once, so a lookup of
  // that id finds this object rather than making a second one.
  void assigned(T* t, int id) {
    put(id, t);
    unfiled_.erase(std::remove(unfiled_.begin(), unfiled_.end(), t), unfiled_.end());
  }
  // A record that lost its row (id now 0).
  void dropped(T* t, int oldId) { erase(oldId, t); }

  // The class's commitAll: writes new records in creation order, then every dirty
  // record: unfiled ones (new records that were never changed before an earlier
  // commit) and the cache in id order. Records that still have no id stay unfiled,
  // so a later change still reaches the table and they get filed under their real id.
  // One transaction of its own when called alone (a command's immediate write); inside
  // DatabaseBackend::commitAll, part of the command's.
  void commitAll() {
    DatabaseBackend::transaction([this] { writeAll(); });
  }

  // A delete: out of the new list and the cache, and when stored its row goes at
  // once and `id` becomes 0. The object itself stays valid and is not marked.
  void remove(T* t, int& id, const std::string& tableSuffix, const std::string& idColumn) {
    removeNew(t);
    erase(id, t);
    if (id == 0) return;
    DatabaseBackend::execute("DELETE FROM " + records::table(tableSuffix) + " WHERE " + idColumn +
                             " = " + records::quoted(id));
    id = 0;
  }

  std::vector<T*> all() const {
    std::vector<T*> out;
    for (auto& [id, t] : filed()) out.push_back(t);
    return out;
  }

 private:
  void writeAll() {
    while (!new_.empty()) {
      T* t = new_.front();
      new_.pop_front();
      t->writeDetails();
      file(t, t->getId());
    }
    std::vector<T*> unfiled = unfiled_;
    for (T* t : unfiled) {
      if (!t->dirty()) continue;
      t->writeDetails();
      if (t->getId() != 0) assigned(t, t->getId());
    }
    for (auto& [id, t] : filed()) {
      if (!t->dirty()) continue;
      t->writeDetails();
    }
  }

  void file(T* t, int id) {
    if (id != 0) {
      set(id, t);
    } else if (std::find(unfiled_.begin(), unfiled_.end(), t) == unfiled_.end()) {
      unfiled_.push_back(t);
    }
  }

  // Every filed record in id order.
  std::vector<std::pair<int, T*>> filed() const {
    std::vector<std::pair<int, T*>> out;
    out.reserve(denseCount_ + sparse_.size());
    auto it = sparse_.begin();
    for (; it != sparse_.end() && it->first < 0; ++it) out.emplace_back(*it);
    for (size_t id = 0; id < dense_.size(); ++id) {
      if (dense_[id] != nullptr) out.emplace_back(static_cast<int>(id), dense_[id]);
    }
    for (; it != sparse_.end(); ++it) out.emplace_back(*it);
    return out;
  }

  // Ids come from AUTO_INCREMENT, so they are dense from 1: a slot per id is both
  // smaller and much faster than a tree once a game holds hundreds of thousands of
  // state changes. An id far beyond the records held goes to the map instead, so
  // one stray large id cannot make the vector huge.
  void set(int id, T* t) {
    if (t != nullptr) fileUnder(t, id);
    const size_t limit = 2 * (denseCount_ + sparse_.size()) + kDenseSlack;
    if (id >= 0 && static_cast<size_t>(id) >= dense_.size() && static_cast<size_t>(id) < limit) {
      dense_.resize(std::min(std::max(dense_.size() * 2, static_cast<size_t>(id) + 1), limit),
                    nullptr);
      // Keeps every id below the vector's size in the vector.
      for (auto it = sparse_.lower_bound(0);
           it != sparse_.end() && static_cast<size_t>(it->first) < dense_.size();) {
        dense_[static_cast<size_t>(it->first)] = it->second;
        ++denseCount_;
        it = sparse_.erase(it);
      }
    }
    if (id >= 0 && static_cast<size_t>(id) < dense_.size()) {
      T*& slot = dense_[static_cast<size_t>(id)];
      if (slot == nullptr) ++denseCount_;
      slot = t;
    } else {
      sparse_[id] = t;
    }
  }

  // Tells a record the id it is filed under (see CanonicalEntity::filedId_).
  static void fileUnder(T* t, int id) {
    if constexpr (std::is_base_of_v<CanonicalEntity, T>) t->filedId_ = id;
  }

  static constexpr size_t kDenseSlack = 1024;
  std::vector<T*> dense_;  // by id; nullptr where no record is filed
  size_t denseCount_ = 0;
  std::map<int, T*> sparse_;  // negative ids and ids beyond dense_
  std::deque<T*> new_;
  // Taken off the new list without an id; written by a later commit once changed.
  std::vector<T*> unfiled_;
};

}  // namespace oxmere
