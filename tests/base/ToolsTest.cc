/*
 * Tests the static helpers of Tools: the acting time the program can be told to use, the
 * conversions between epoch milliseconds and "d-m-yyyy h:mm:ss" texts in the process's local zone,
 * three escapers, the filling of bracketed keys with and without a bound on growth, and exec,
 * which runs a program and copies its error output. The fixture sets TZ to UTC before and after
 * each test, so the expected texts, written in UTC, hold whatever zone the environment had, and a
 * test that switches zone leaves UTC behind. The acting time is process-wide state, so the first
 * check of ActingTimeIsZeroUntilSetAndKeptOnABadText holds only while nothing earlier in the
 * process has set it.
 */
#include "base/Tools.h"

#include <cstdlib>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "exceptions/TimeParseException.h"

namespace oxmere {
namespace {

// setenv with overwrite 1 replaces any TZ set before, and tzset makes the C library's local-time
// conversions reread it; without tzset, conversions could keep the zone read earlier.
void useZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// Milliseconds, not seconds: the texts below have whole seconds, so the value ends in 000.
constexpr int64_t kFriday = 1078477623000;  // Friday 5 March 2004 09:07:03 UTC

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { useZone("UTC"); }
  void TearDown() override { useZone("UTC"); }
};

// Compared as written, so a change to the banner constant must change this test too.
TEST_F(ToolsTest, VersionBanner) { EXPECT_EQ(Tools::VERSIONSTRING, "KTB Vantrel v0.2 (Wicket)"); }

TEST_F(ToolsTest, ActingTimeIsZeroUntilSetAndKeptOnABadText) {
  // Zero is what the getter gives before any set.
  EXPECT_EQ(Tools::getNowTime(), 0);
  Tools::setNowTime("5-3-2004 9:07:03");
  EXPECT_EQ(Tools::getNowTime(), kFriday);
  // A text that unFormatTime would refuse raises TimeParseException and leaves the earlier acting
  // time in place.
  EXPECT_THROW(Tools::setNowTime("yesterday"), TimeParseException);
  EXPECT_EQ(Tools::getNowTime(), kFriday);
  // The numeric overload stores the milliseconds as given: 17 reads back as 17.
  Tools::setNowTime(int64_t{17});
  EXPECT_EQ(Tools::getNowTime(), 17);
}

// Each value goes through all four formatters in UTC. The pretty forms keep a 24-hour hour and
// still add AM or PM, so 14:30 shows as "14:30 PM" and midnight as "00:05 AM".
TEST_F(ToolsTest, TimeTexts) {
  struct Case {
    int64_t millis;
    const char* plain;
    const char* dateAndTime;
    const char* date;
    const char* time;
  } cases[] = {
      {kFriday, "5-3-2004 9:07:03", "5 Mar, 09:07 AM", "Friday, 5 March", "09:07 AM"},
      {kFriday + 19377000, "5-3-2004 14:30:00", "5 Mar, 14:30 PM", "Friday, 5 March", "14:30 PM"},
      {1099267500999, "1-11-2004 0:05:00", "1 Nov, 00:05 AM", "Monday, 1 November", "00:05 AM"},
      {-1, "31-12-1969 23:59:59", "31 Dec, 23:59 PM", "Wednesday, 31 December", "23:59 PM"},
  };
  // Second case: 19377000 ms is 5 h 22 min 57 s, so 09:07:03 becomes 14:30:00. Third: the trailing
  // 999 ms are dropped, giving :00. Fourth: -1 ms gives 23:59:59 of the day before the epoch, so
  // negative values go to the earlier second, not toward zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(Tools::formatTime(c.millis), c.plain);
    EXPECT_EQ(Tools::prettyDateAndTime(c.millis), c.dateAndTime);
    EXPECT_EQ(Tools::prettyDate(c.millis), c.date);
    EXPECT_EQ(Tools::prettyTime(c.millis), c.time);
  }
}

// Day, month, hour, minute and second may each have one digit or a leading zero.
TEST_F(ToolsTest, UnFormatTimeReadsWithOrWithoutLeadingZeros) {
  for (const char* text : {"5-3-2004 9:07:03", "05-03-2004 09:07:03", "5-03-2004 9:7:3"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Tools::unFormatTime(text), kFriday);
  }
  // 2004 is a leap year, so 29 February is accepted; 1078099199 s is one second before 1 March
  // 00:00 UTC, which is 1078099200.
  EXPECT_EQ(Tools::unFormatTime("29-2-2004 23:59:59"), 1078099199000);
}

// Refused: a missing field, another separator, any extra or missing space, a sign, a day or month
// outside the calendar (30 February, or 29 February of 2003), an hour above 23, a minute or second
// above 59, a year too large to hold, and non-digits.
TEST_F(ToolsTest, UnFormatTimeRefusesOtherTexts) {
  for (const char* text : {"",
                           "5-3-2004",
                           "5-3-2004 9:07",
                           "5/3/2004 9:07:03",
                           "5-3-2004  9:07:03",
                           " 5-3-2004 9:07:03",
                           "5-3-2004 9:07:03 ",
                           "5-3-2004 9:07:03x",
                           "5-3-2004T9:07:03",
                           "-5-3-2004 9:07:03",
                           "32-3-2004 9:07:03",
                           "0-3-2004 9:07:03",
                           "5-13-2004 9:07:03",
                           "5-0-2004 9:07:03",
                           "30-2-2004 9:07:03",
                           "29-2-2003 9:07:03",
                           "5-3-2004 24:00:00",
                           "5-3-2004 9:60:00",
                           "5-3-2004 9:07:60",
                           "5-3-99999999999 9:07:03",
                           "a-3-2004 9:07:03"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Tools::unFormatTime(text), TimeParseException);
  }
  // FAIL runs only if no exception was thrown; the message quotes the refused text whole.
  try {
    Tools::unFormatTime("tomorrow");
    FAIL();
  } catch (const TimeParseException& e) {
    EXPECT_EQ(std::string(e.what()), "Unparseable date: \"tomorrow\"");
  }
}

// In London, 1 July is in summer time, so 12:00 local is 11:00 UTC. 31 October 2004 00:30 UTC is
// 01:30 BST, the first of the two 01:30s that day.
TEST_F(ToolsTest, LocalZoneAcrossSummerTime) {
  useZone("Europe/London");
  struct Case {
    const char* text;
    int64_t millis;
  } cases[] = {
      {"5-3-2004 9:07:03", kFriday},         // GMT
      {"1-7-2004 12:00:00", 1088679600000},  // BST: 11:00 UTC
      // Seen twice when the clocks go back: the first (summer) one is meant.
      {"31-10-2004 1:30:00", 1099182600000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Tools::unFormatTime(c.text), c.millis);
    EXPECT_EQ(Tools::formatTime(c.millis), c.text);
  }
  // One hour later, 01:30 GMT, gives the same text, so within that hour formatting back and forth
  // is not one-to-one.
  EXPECT_EQ(Tools::formatTime(1099182600000 + 3600000), "31-10-2004 1:30:00");
  // prettyTime uses the local zone: 11:00 UTC shows as 12:00 in London summer time.
  EXPECT_EQ(Tools::prettyTime(1088679600000), "12:00 PM");
}

// escape puts a backslash before ', " and \, writes NUL, line feed and carriage return as \0, \n
// and \r, writes byte 0x1A as \Z, and leaves % and & alone. The 9-byte constructor keeps the
// embedded NUL, and the literal is split after \x1A so that the "e" is not read as a third hex
// digit.
TEST_F(ToolsTest, Escape) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text, 100% & more", "plain text, 100% & more"},
      {"O'Neil said \"hi\" \\o/", "O\\'Neil said \\\"hi\\\" \\\\o/"},
      {std::string("a\0b\nc\rd\x1A"
                   "e",
                   9),
       "a\\0b\\nc\\rd\\Ze"},
      {"''", "\\'\\'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Tools::escape(c.in), c.out);
  }
}

// & is kept only where it opens a named entity ended by a semicolon, as in &amp; or &Aring;. A
// bare &, &; , &nbsp without a semicolon, and the numeric &#38; are escaped. The apostrophe stays
// as it is.
TEST_F(ToolsTest, EscapeXML) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a < b > c", "a &lt; b &gt; c"},
      {"fish & chips", "fish &amp; chips"},
      {"&amp; &quot; &Aring;", "&amp; &quot; &Aring;"},
      {"say \"it's\"", "say &quot;it's&quot;"},
      {"&;", "&amp;;"},
      {"&nbsp", "&amp;nbsp"},
      {"&<", "&amp;&lt;"},
      {"&&amp;", "&amp;&amp;"},
      {"&#38;", "&amp;#38;"},
      {"ends &", "ends &amp;"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Tools::escapeXML(std::string(c.in)), c.out);
  }
  // The optional overload passes an empty value through and escapes a present one.
  EXPECT_EQ(Tools::escapeXML(std::optional<std::string>()), std::nullopt);
  EXPECT_EQ(Tools::escapeXML(std::optional<std::string>("<")), std::optional<std::string>("&lt;"));
}

// A key is the text from a [ to the next ], so "[[P1]" looks up "[P1" and "[]" looks up the empty
// key. Unknown keys, an unclosed [ and a stray ] stay as written. Values are not searched again:
// L2's value keeps its [L1].
TEST_F(ToolsTest, Replace) {
  const std::map<std::string, std::string> values = {
      {"P1", "Alice"}, {"P2", "Bob"}, {"L2", "Hall [L1]"}, {"L1", "never"}, {"", "empty"}};
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"[P1] killed [P2] ([L2])", "Alice killed Bob (Hall [L1])"},
      {"[P1][P2]", "AliceBob"},
      {"[P3] stays", "[P3] stays"},
      {"[[P1]", "[[P1]"},  // the key is "[P1", which has no value
      {"[]", "empty"},
      {"open [P1", "open [P1"},
      {"done] [P2]", "done] Bob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Tools::replace(c.in, values), c.out);
  }
}

// First case: "[P1]" is 4 bytes and "Alice" 5, so each fill adds 1; with growth 2 two fills fit
// and the third would make 3. Second case: [P2] would add 16 after Alice's 1, so filling stops
// there, and the last [P1] stays although 1 more would fit. Fifth case: exactly 16 is allowed, so
// the bound is inclusive. The measure in the second case is 1 + 16 + 1 = 18.
TEST_F(ToolsTest, ReplaceWithinAGrowthFillsKeysUntilTheNextWouldPassIt) {
  // A report of "[P1]" repeated under a long pseudonym grew a news page a
  // hundredfold: the bounded fill stops at the first key whose value would pass the
  // growth it may add, and the measure counts what the whole fill adds.
  const std::map<std::string, std::string> values = {
      {"P1", "Alice"}, {"L1", ""}, {"P2", "a value of twenty b."}};
  struct Case {
    const char* in;
    size_t growth;
    const char* out;
    size_t added;  // what the unbounded fill adds, keys that shrink not counted
  } cases[] = {
      {"[P1][P1][P1]", 2, "AliceAlice[P1]", 3},  // each adds 1
      {"[P1][P2][P1]", 3, "Alice[P2][P1]", 18},  // a key left as written ends the filling
      {"[L1][L1][P1]", 1, "Alice", 1},           // a value shorter than its key takes nothing
      {"[P2]", 15, "[P2]", 16},
      {"[P2]", 16, "a value of twenty b.", 16},
      {"[P3][P1] and [open", 0, "[P3][P1] and [open", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Tools::replace(c.in, values, c.growth), c.out);
    // npos as the bound means no bound, the same as the two-argument replace.
    EXPECT_EQ(Tools::replace(c.in, values, std::string::npos), Tools::replace(c.in, values));
    EXPECT_EQ(Tools::replacementGrowth(c.in, values), c.added);
  }
}

struct Captured {
  std::string out, err;
};

// gtest's capture redirects the process's file descriptors 1 and 2, so the child that exec starts,
// which inherits them, writes into the capture as well.
Captured runExec(const std::vector<std::string>& argv,
                 const std::optional<std::string>& input = std::nullopt) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Tools::exec(argv, input);
  Captured c;
  c.err = ::testing::internal::GetCapturedStderr();
  c.out = ::testing::internal::GetCapturedStdout();
  return c;
}

// The error lines come through in order, and the last one, written without a newline, gets one.
// The child's standard output does not reach ours.
TEST_F(ToolsTest, ExecCopiesErrorLinesAndDiscardsOutput) {
  auto c = runExec({"/bin/sh", "-c", "echo one >&2; echo out; echo two >&2; printf three >&2"});
  EXPECT_EQ(c.err, "one\ntwo\nthree\n");
  EXPECT_EQ(c.out, "");
}

// The named file becomes the child's standard input.
TEST_F(ToolsTest, ExecInput) {
  std::string file = ::testing::TempDir() + "exec-input-" + std::to_string(getpid());
  std::ofstream(file) << "first line\nsecond line\n";
  EXPECT_EQ(runExec({"sh", "-c", "cat >&2"}, file).err, "first line\nsecond line\n");
  // Without a file the program reads an empty input instead of our terminal.
  EXPECT_EQ(runExec({"sh", "-c", "cat >&2"}).err, "");
  std::remove(file.c_str());
}

// exec reports each failure on standard error and returns instead of throwing. A bare name is
// searched on PATH; a signal is given by number and name; a missing input file and an empty
// argument list are reported without running anything.
TEST_F(ToolsTest, ExecReportsFailuresAndReturns) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> input;
    const char* err;
  } cases[] = {
      {{"/no/such"}, std::nullopt, "vantrel: cannot run /no/such: No such file or directory\n"},
      {{"no-such-program-on-path"},
       std::nullopt,
       "vantrel: cannot run no-such-program-on-path: No such file or directory\n"},
      {{"/bin/false"}, std::nullopt, "vantrel: /bin/false exited with status 1\n"},
      {{"sh", "-c", "echo dying >&2; exit 3"},
       std::nullopt,
       "dying\nvantrel: sh exited with status 3\n"},
      {{"/bin/sh", "-c", "kill -TERM $$"},
       std::nullopt,
       "vantrel: /bin/sh was killed by signal 15 (Terminated)\n"},
      {{"/bin/cat"},
       "/no/such/input",
       "vantrel: cannot read /no/such/input for /bin/cat: No such file or directory\n"},
      {{}, std::nullopt, "vantrel: cannot run an empty command\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(runExec(c.argv, c.input).err, c.err);
  }
}

}  // namespace
}  // namespace oxmere
