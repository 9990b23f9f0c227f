#include "plugin/WebRequestState.h"

#include "records/Viewer.h"
#include "store/CanonicalEntity.h"

namespace oxmere {

std::string WebRequestState::authuser;
std::string WebRequestState::authpw;
bool WebRequestState::customnowtime = false;
std::optional<std::string> WebRequestState::rootuser;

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
