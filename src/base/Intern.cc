#include "base/Intern.h"

#include <functional>
#include <unordered_set>

namespace oxmere {

namespace {

// Looked up by the text without copying it into a string first.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

}  // namespace

const std::string* intern(std::string_view name) {
  // Hashed: the loading of a large game's state changes interns two names a row,
  // and a tree of names compared each of them several times. Elements of an
  // unordered set stay where they are when it grows.
  static std::unordered_set<std::string, NameHash, std::equal_to<>> names;
  auto it = names.find(name);
  if (it == names.end()) it = names.emplace(name).first;
  return &*it;
}

}  // namespace oxmere
