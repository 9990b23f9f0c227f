// The console's menus and questions, driven through string streams.
#include "console/MenuSelection.h"

#include <gtest/gtest.h>

#include <sstream>

#include "plugin/OptionQuestion.h"
#include "plugin/TextQuestion.h"
#include "plugin/YesNoQuestion.h"
#include "records/Pseudonym.h"

namespace oxmere {
namespace {

// The menu prints this prompt after every page of at most 20 lines, and prints it once on its own
// for an empty list, as the last paging test shows.
const std::string kPrompt = "Give number (0 to exit) or press enter for more: ";

// n new records shown as "r1", "r2", ...
std::vector<CanonicalEntity*> records(int n) {
  std::vector<CanonicalEntity*> out;
  for (int i = 1; i <= n; i++) {
    // Each record is a Pseudonym whose value is the label the menu lists, so record i appears as
    // "i: ri".
    auto* p = new Pseudonym();
    p->setValue("r" + std::to_string(i));
    out.push_back(p);
  }
  return out;
}

// Builds the menu lines expected for records from..to. Each line is numbered by its place in the
// whole list, not on the page.
std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; i++) out += std::to_string(i) + ": r" + std::to_string(i) + "\n";
  return out;
}

TEST(MenuSelectionTest, PagesWrapAroundTheList) {
  auto list = records(25);
  std::istringstream in("\n\n7\n");
  std::ostringstream out;
  // With 25 records, each enter shows the next 20 and wraps past the end: 1-20, then 21-25 with
  // 1-15, then 16-25 with 1-10. After that, "7" picks list[6] because the typed number is
  // one-based.
  EXPECT_EQ(MenuSelection::selectEntity(list, in, out), list[6]);
  EXPECT_EQ(out.str(), lines(1, 20) + kPrompt + lines(21, 25) + lines(1, 15) + kPrompt +
                           lines(16, 25) + lines(1, 10) + kPrompt);
}

TEST(MenuSelectionTest, AnswersThatPickNothingShowTheNextPage) {
  auto list = records(3);
  struct Case {
    std::string input;
    // The picked index is zero-based, so the answer "2" picks list[1].
    int picked;  // index, -1 for none
    int pages;
  } cases[] = {
      {"2\n", 1, 1},  {"4\n2\n", 1, 2},   {"-1\nabc\n 2\n3\n", 2, 4},
      {"0\n", -1, 1}, {"\n\n0\n", -1, 3},
  };
  // Out-of-range numbers, negatives, letters and a number with a leading space each pick nothing
  // and only redraw the page. So "-1", "abc" and " 2" cost three pages before "3" picks list[2],
  // while "0" ends at once with no pick.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(MenuSelection::selectEntity(list, in, out), c.picked < 0 ? nullptr : list[c.picked]);
    std::string expected;
    for (int i = 0; i < c.pages; i++) expected += lines(1, 3) + kPrompt;
    EXPECT_EQ(out.str(), expected);
  }
}

TEST(MenuSelectionTest, ExactlyOnePageRepeatsWhole) {
  auto list = records(20);
  std::istringstream in("\n20\n");
  std::ostringstream out;
  // A list of exactly 20 fits one page, so enter shows all 20 again rather than an empty page.
  EXPECT_EQ(MenuSelection::selectEntity(list, in, out), list[19]);
  EXPECT_EQ(out.str(), lines(1, 20) + kPrompt + lines(1, 20) + kPrompt);
}

TEST(MenuSelectionTest, EndOfInputPicksNothing) {
  // Symptom: at the end of standard input the menu paged for ever.
  for (const std::string input : {"", "\n\n", "5\n"}) {
    SCOPED_TRACE(input);
    auto list = records(3);
    std::istringstream in(input);
    std::ostringstream out;
    // Input that ends before any answer, after blank lines, or after a refused number gives
    // nullptr instead of further paging.
    EXPECT_EQ(MenuSelection::selectEntity(list, in, out), nullptr);
  }
  std::istringstream in("");
  std::ostringstream out;
  // An empty list still prints the prompt once, and then the end of input returns nullptr.
  EXPECT_EQ(MenuSelection::selectEntity({}, in, out), nullptr);
  EXPECT_EQ(out.str(), kPrompt);
}

TEST(MenuSelectionTest, YesNoQuestions) {
  struct Case {
    bool def;
    std::string input;
    bool answer;
  } cases[] = {
      {false, "\n", false},  {false, "Yes\n", true},  {false, "x\n", false}, {true, "\n", true},
      {true, "no\n", false}, {true, "Nope\n", false}, {true, "", true},      {false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + (c.def ? " default yes" : " default no"));
    auto q = std::make_shared<YesNoQuestion>("Sure?", c.def);
    std::istringstream in(c.input);
    std::ostringstream out;
    MenuSelection::askQuestions({q}, in, out);
    // The capital letter in the prompt marks the default, which a blank line and end of input both
    // keep. Of the typed answers here, only "Yes" gives true.
    EXPECT_EQ(q->getAnswer(), c.answer);
    EXPECT_EQ(out.str(), c.def ? "Sure? (Y/n)" : "Sure? (y/N)");
  }
}

TEST(MenuSelectionTest, TextQuestionsKeepWhatIsTypedAndDefaultOtherwise) {
  auto typed = std::make_shared<TextQuestion>("Name:", "Ann");
  auto empty = std::make_shared<TextQuestion>("Pseudonym:", "");
  auto ended = std::make_shared<TextQuestion>("Notes:", "none");
  std::istringstream in("  Bob \n\n");
  std::ostringstream out;
  // A typed line is kept exactly, spaces included. A blank line gives the default, here empty, and
  // the third question meets end of input and keeps "none".
  MenuSelection::askQuestions({typed, empty, ended}, in, out);
  EXPECT_EQ(typed->getAnswer(), "  Bob ");
  EXPECT_EQ(empty->getAnswer(), "");
  EXPECT_EQ(ended->getAnswer(), "none");
  EXPECT_EQ(out.str(), "Name: (Ann): Pseudonym: (): Notes: (none): ");
}

TEST(MenuSelectionTest, OptionQuestions) {
  auto* record = new Pseudonym();
  record->setValue("Shadow");
  const std::vector<OptionQuestion::Option> options = {std::string("first"), record,
                                                       std::string("third")};
  struct Case {
    std::string input;
    int answer;
  } cases[] = {{"\n", 1}, {"letters\n", 1}, {"2\n", 2}, {"0\n", 0},
               {"", 1},   {"3\n", 1},       {"-1\n", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Options are numbered from 0, and a record shows its value in brackets. Blank, non-numeric,
    // out-of-range and negative answers, and end of input, all keep the default index 1.
    auto q = std::make_shared<OptionQuestion>("Pick one", options, 1);
    std::istringstream in(c.input);
    std::ostringstream out;
    MenuSelection::askQuestions({q}, in, out);
    EXPECT_EQ(q->getAnswerIndex(), c.answer);
    EXPECT_EQ(out.str(), "Pick one\n 0. first\n 1. (Shadow)\n 2. third\n");
  }
}

}  // namespace
}  // namespace oxmere
