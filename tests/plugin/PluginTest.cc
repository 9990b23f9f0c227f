/*
 * Tests the plugin base class and its helpers: Vanilla's answers about live and active assassins,
 * the empty defaults a plugin inherits, how a plugin command is reached through the generic
 * Command call, and the state of questions before and after answers. Assassin states come from
 * stateWith with alive and active flags.
 */
#include "plugin/Plugin.h"

#include <gtest/gtest.h>

#include "exceptions/Exception.h"
#include "plugin/OptionQuestion.h"
#include "plugin/PluginCommand.h"
#include "plugin/TextQuestion.h"
#include "plugin/Vanilla.h"
#include "plugin/YesNoQuestion.h"
#include "records/Assassin.h"
#include "state/AssassinState.h"
#include "support/Records.h"

namespace oxmere {
namespace {

using testsupport::stateWith;

TEST(VanillaTest, LiveAndActive) {
  Vanilla v;
  struct Case {
    bool alive, active;
    const char* property;
    const char* condition;
    bool expected;
  };
  // A condition counts as true when it equals "true" in any case and as false otherwise, so "" and
  // "no" ask for a dead or inactive assassin. Property names match only in lower case, and an
  // unknown one is never held.
  const Case cases[] = {
      {true, false, "live", "true", true},    {true, false, "live", "TRUE", true},
      {true, false, "live", "tRuE", true},    {false, false, "live", "true", false},
      {true, false, "live", "false", false},  {false, false, "live", "false", true},
      {false, false, "live", "", true},       {true, true, "active", "True", true},
      {true, false, "active", "true", false}, {true, false, "active", "no", true},
      {true, true, "Live", "true", false},    {true, true, "ACTIVE", "true", false},
      {true, true, "colour", "true", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property) + "=" + c.condition);
    EXPECT_EQ(v.assassinHasProperty(AssassinStateViewer(stateWith(c.alive, c.active)), c.property,
                                    c.condition),
              c.expected);
  }
}

// A plugin that overrides nothing.
class Plain : public Plugin {};

// Each hook a plugin does not override returns an empty, false or absent answer, even for a null
// event view.
TEST(PluginTest, DefaultsSayNothing) {
  Plain p;
  p.setPluginName("plain");
  AssassinStateViewer s(stateWith(true, true));
  EventViewer event(nullptr);
  EXPECT_EQ(p.getPluginName(), "plain");
  EXPECT_FALSE(p.updateState({}, {}, event).has_value());
  EXPECT_FALSE(p.assassinHasProperty(s, "live", "true"));
  EXPECT_FALSE(p.playerNeedsEmail(s));
  EXPECT_FALSE(p.generateEmail(s, {}).has_value());
  EXPECT_TRUE(p.getQuestions(event, {}).empty());
  EXPECT_TRUE(p.getQuestions(s.getAssassin(), {}).empty());
  EXPECT_TRUE(p.getCommands().empty());
  EXPECT_TRUE(p.getCGICommands().empty());
}

class Recording : public PluginCommand {
 public:
  void pluginCommand(const ParamMap& params) override { seen = params; }
  ParamMap seen;
};

TEST(PluginCommandTest, PassesOnlyTheParameterMap) {
  Recording r;
  Command& c = r;
  PluginMap plugins;
  plugins.put("vanilla", new Vanilla());
  ParamMap params{{"name", std::string("Ann")},
                  {"list", std::vector<ParamItem>{std::string("a"), std::monostate{}}}};
  // Calling through the Command interface with plugins and a time must reach pluginCommand with a
  // map equal to the one given.
  c.command(plugins, params, 1234);
  EXPECT_EQ(r.seen, params);
}

TEST(QuestionTest, UnansweredQuestionsAndOptions) {
  YesNoQuestion yes("Sure?", true);
  TextQuestion text("Why?", "because");
  Assassin* a = Assassin::getByAid(3);
  OptionQuestion option(
      "Which?", {std::string("first"), std::make_shared<AssassinViewer>(a), std::string("third")},
      2);
  EXPECT_FALSE(yes.getAnswer());
  EXPECT_TRUE(yes.getDefault());
  EXPECT_FALSE(text.getAnswer().has_value());
  EXPECT_EQ(text.getDefault(), "because");
  // With no answer set, the option question reports the first option, which is a text.
  EXPECT_EQ(option.getAnswerIndex(), 0);
  EXPECT_EQ(option.getAnswerString(), "first");
  EXPECT_EQ(yes.getHidden(), nullptr);

  option.setHiddenView(AssassinViewer(a));
  EXPECT_EQ(option.getHidden()->getRecord(), a);
  option.setAnswer(1);
  auto* chosen = std::get_if<std::shared_ptr<CanonicalViewer>>(&option.getOptions()[1]);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ((*chosen)->getRecord(), a);
  EXPECT_THROW(option.getAnswerString(), Exception);  // a view, not a text
  // An index past the three options is accepted by setAnswer, but reading it as text throws.
  option.setAnswer(7);
  EXPECT_THROW(option.getAnswerString(), Exception);
}

}  // namespace
}  // namespace oxmere
