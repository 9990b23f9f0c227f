#include "base/Intern.h"

#include <functional>
#include <set>

namespace oxmere {

const std::string* intern(std::string_view name) {
  static std::set<std::string, std::less<>> names;
  auto it = names.find(name);
  if (it == names.end()) it = names.emplace(name).first;
  return &*it;
}

}  // namespace oxmere
