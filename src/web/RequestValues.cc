#include "web/RequestValues.h"

#include "cgi/CGIHeaderSentException.h"

namespace oxmere::web {

std::optional<std::string> textOf(const ParamMap& params, const std::string& key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  if (const auto* list = std::get_if<std::vector<ParamItem>>(&it->second))
    if (!list->empty())
      if (const auto* text = std::get_if<std::string>(&list->front())) return *text;
  return std::nullopt;
}

bool ticked(const ParamMap& params, const std::string& key) { return textOf(params, key) == "on"; }

void paragraph(brackle::cgi::CGI& request, const std::string& line) {
  request.out("<p>");
  request.out(line);
  request.out("</p>");
}

void refresh(brackle::cgi::CGI& request, const std::string& value) {
  try {
    request.header("Refresh", value);
  } catch (const brackle::cgi::CGIHeaderSentException&) {
  }
}

}  // namespace oxmere::web
