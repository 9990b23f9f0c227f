#include "console/vantrel.h"

#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "plugin/Plugin.h"
#include "plugin/YesNoQuestion.h"
#include "records/kinds/PluginStateChange.h"
#include "support/Records.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

// Asks `rounds` lists of questions (each of `perRound` yes/no questions; 0 gives
// an empty list), remembering every answer list it is handed.
class AskingPlugin : public Plugin {
 public:
  AskingPlugin(int rounds, int perRound) : rounds(rounds), perRound(perRound) {}
  std::optional<QuestionList> updateState(const ViewMap&, const QuestionList& answers,
                                          const EventViewer& event) override {
    seen.push_back(answers);
    if (calls++ >= rounds) return std::nullopt;
    QuestionList list;
    for (int i = 0; i < perRound; ++i)
      list.push_back(std::make_shared<YesNoQuestion>("Q" + std::to_string(i), false));
    return list;
  }
  int rounds, perRound, calls = 0;
  std::vector<QuestionList> seen;
};

class UpdateStateCommandTest : public testsupport::GameTest {
 protected:
  void TearDown() override { std::cin.rdbuf(saved); }
  void input(const std::string& text) {
    in.str(text);
    saved = std::cin.rdbuf(in.rdbuf());
  }
  std::istringstream in;
  std::streambuf* saved = std::cin.rdbuf();
};

TEST_F(UpdateStateCommandTest, AnswersOfEveryRoundReachTheNextCall) {
  AskingPlugin plugin(1, 2);
  plugin.setPluginName("asker");
  PluginMap plugins;
  plugins.put("asker", &plugin);
  input("y\nn\n");
  vantrel::updateState(plugins, {});
  ASSERT_EQ(plugin.seen.size(), 2u);
  EXPECT_TRUE(plugin.seen[0].empty());
  ASSERT_EQ(plugin.seen[1].size(), 2u);
  EXPECT_TRUE(std::static_pointer_cast<YesNoQuestion>(plugin.seen[1][0])->getAnswer());
  EXPECT_FALSE(std::static_pointer_cast<YesNoQuestion>(plugin.seen[1][1])->getAnswer());
  // Nothing was attached, so the carrier event is gone again.
  EXPECT_EQ(testsupport::rows("SELECT COUNT(*) AS c1 FROM " + testsupport::T("_events"), 1), "0");
}

// Symptom: a plugin that returned an empty question list was called again and
// again, without end.
TEST_F(UpdateStateCommandTest, EmptyQuestionListEndsTheRounds) {
  AskingPlugin plugin(1000000, 0);
  plugin.setPluginName("asker");
  PluginMap plugins;
  plugins.put("asker", &plugin);
  input("");
  vantrel::updateState(plugins, {});
  EXPECT_EQ(plugin.calls, 1);
}

}  // namespace
}  // namespace oxmere
