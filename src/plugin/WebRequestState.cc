#include "plugin/WebRequestState.h"

#include "base/GameSecret.h"
#include "records/Viewer.h"
#include "store/CanonicalEntity.h"

namespace oxmere {

std::string WebRequestState::authuser;
std::string WebRequestState::authpw;
bool WebRequestState::customnowtime = false;
std::optional<std::string> WebRequestState::rootuser;
const char* const WebRequestState::kFormTokenField = "formtoken";

namespace {

// Lengths first, so that no two (user, log-in, command) give the same bytes.
std::string formTokenMessage(const std::string& user, const std::string& login,
                             const std::string& command) {
  return "form|" + std::to_string(user.size()) + ":" + user + "|" +
         std::to_string(login.size()) + ":" + login + "|" + std::to_string(command.size()) +
         ":" + command;
}

}  // namespace

std::string WebRequestState::formToken(const std::string& command) {
  if (authuser.empty() || authpw.empty()) return "";
  return GameSecret::sign(formTokenMessage(authuser, authpw, command));
}

std::string WebRequestState::formTokenWith(const std::string& key, const std::string& user,
                                           const std::string& login,
                                           const std::string& command) {
  return GameSecret::signWith(key, formTokenMessage(user, login, command));
}

bool WebRequestState::checkFormToken(const std::string& command, const std::string& token) {
  const std::string expected = formToken(command);
  return !expected.empty() && GameSecret::same(expected, token);
}

ParamMap WebRequestState::viewerifyParamMap(const ParamMap& params) {
  ParamMap result;
  for (const auto& [key, value] : params) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      result[key] = *text;
    } else if (const auto* record = std::get_if<CanonicalEntity*>(&value)) {
      if (!*record) continue;
      std::shared_ptr<Viewer> view = (*record)->getViewer();
      if (view) {
        result[key] = view;
      } else {
        result[key] = std::monostate();
      }
    } else if (const auto* list = std::get_if<std::vector<ParamItem>>(&value)) {
      std::vector<ParamItem> items;
      for (const ParamItem& item : *list) {
        if (const auto* itemText = std::get_if<std::string>(&item)) {
          items.emplace_back(*itemText);
        } else if (const auto* itemRecord = std::get_if<CanonicalEntity*>(&item)) {
          std::shared_ptr<Viewer> view = *itemRecord ? (*itemRecord)->getViewer() : nullptr;
          if (view) {
            items.emplace_back(view);
          } else {
            items.emplace_back(std::monostate());
          }
        }
      }
      result[key] = std::move(items);
    }
  }
  return result;
}

}  // namespace oxmere
