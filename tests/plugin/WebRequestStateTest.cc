// The web request state and what plugins' web commands are handed.
#include "plugin/WebRequestState.h"

#include <gtest/gtest.h>

#include "cgi/ScriptedCGI.h"
#include "plugin/PluginCGICommand.h"
#include "records/Player.h"
#include "records/PlayerViewer.h"
#include "records/Report.h"

namespace oxmere {
namespace {

// The parameter map in one line: key=text, key=view:<record>, key=- (no value),
// a list as [..|..].
std::string render(const ParamMap& params, Player* player) {
  auto item = [&](const auto& v) -> std::string {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, std::string>) {
      return v;
    } else if constexpr (std::is_same_v<T, std::shared_ptr<Viewer>>) {
      return v && v->getEntity() == player ? "view:player" : "view:other";
    } else if constexpr (std::is_same_v<T, CanonicalEntity*>) {
      return "record";
    } else {
      return "-";
    }
  };
  std::string out;
  for (const auto& [key, value] : params) {
    out += key + "=";
    if (const auto* list = std::get_if<std::vector<ParamItem>>(&value)) {
      std::string items;
      for (const auto& i : *list) items += (items.empty() ? "" : "|") + std::visit(item, i);
      out += "[" + items + "]";
    } else {
      std::visit([&](const auto& v) { out += item(v); }, value);
    }
    out += ";";
  }
  return out;
}

TEST(WebRequestStateTest, PluginsGetTextsAndViewsOnly) {
  auto* player = new Player();
  auto* report = new Report();
  auto playerView = std::make_shared<PlayerViewer>(player);
  ParamMap params = {
      {"text", std::string("x")},
      {"player", static_cast<CanonicalEntity*>(player)},
      {"report", static_cast<CanonicalEntity*>(report)},  // no view: key kept, no value
      {"null", static_cast<CanonicalEntity*>(nullptr)},
      {"nothing", std::monostate()},
      {"view", std::shared_ptr<Viewer>(playerView)},  // not a text, record or list
      {"list", std::vector<ParamItem>{std::string("a"), std::string("b"),
                                      static_cast<CanonicalEntity*>(player),
                                      static_cast<CanonicalEntity*>(report),
                                      std::shared_ptr<Viewer>(playerView), std::monostate()}},
  };
  EXPECT_EQ(render(WebRequestState::viewerifyParamMap(params), player),
            "list=[a|b|view:player|-];player=view:player;report=-;text=x;");
}

TEST(WebRequestStateTest, PluginCommandGetsTheRequestAndTheViews) {
  struct Probe : PluginCGICommand {
    brackle::cgi::CGI* seenRequest = nullptr;
    ParamMap seen;
    void pluginCommand(brackle::cgi::CGI& request, const ParamMap& params) override {
      seenRequest = &request;
      seen = params;
    }
    std::string getName() override { return "Probe"; }
    std::string getDescription() override { return ""; }
    bool isPublic() override { return true; }
  } probe;
  auto* player = new Player();
  brackle::cgi::ScriptedCGI request;
  CGICommand& command = probe;
  command.command(request, PluginMap(),
                  {{"who", static_cast<CanonicalEntity*>(player)}, {"n", std::string("1")}}, 42);
  EXPECT_EQ(probe.seenRequest, &request);
  EXPECT_EQ(render(probe.seen, player), "n=1;who=view:player;");
}

TEST(WebRequestStateTest, NoRootUserUntilSet) {
  EXPECT_FALSE(WebRequestState::getRootUser().has_value());
  WebRequestState::setRootUser("umpire@example.org");
  EXPECT_EQ(WebRequestState::getRootUser(), "umpire@example.org");
}

TEST(WebRequestStateTest, OneTestSaysWhoIsTheRootUser) {
  // Symptom: the command table, the ownership rules and the error page (which
  // decides who sees the program's own failure messages) each tested for the
  // umpire in a copy of their own, each on different values.
  struct Case {
    std::optional<std::string> root;
    std::string user;
    bool isRoot;
  } cases[] = {
      {std::nullopt, "", false},
      {std::nullopt, "umpire@example.org", false},
      {"", "", false},
      {"umpire@example.org", "", false},
      {"umpire@example.org", "ann@example.org", false},
      {"umpire@example.org", "Umpire@example.org", false},  // log-in stores the address as kept
      {"umpire@example.org", "umpire@example.org", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.value_or("(none)") + " / " + c.user);
    WebRequestState::setRootUser(c.root);
    WebRequestState::authuser = c.user;
    EXPECT_EQ(WebRequestState::isRootUser(), c.isRoot);
  }
  WebRequestState::setRootUser(std::nullopt);
  WebRequestState::authuser.clear();
}

}  // namespace
}  // namespace oxmere
