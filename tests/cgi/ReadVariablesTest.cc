// Decoding of posted data, query strings, cookies and positional values.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/CGI.h"
#include "exceptions/InputException.h"

namespace brackle::cgi {
namespace {

struct Decoder : CGI {
  using CGI::readVariables;
};

// "name=value" per entry in map order, a list as [a|b], joined by ";".
std::string render(const Variables& vars) {
  std::string out;
  for (const auto& [name, value] : vars) {
    if (!out.empty()) out += ";";
    out += name + "=";
    if (const auto* text = std::get_if<std::string>(&value)) {
      out += *text;
    } else {
      std::string items;
      for (const auto& item : std::get<std::vector<std::string>>(value))
        items += (items.empty() ? "" : "|") + item;
      out += "[" + items + "]";
    }
  }
  return out;
}

std::string render(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& item : list) out += "<" + item + ">";
  return out;
}

TEST(ReadVariablesTest, PairsAsTheRequestDecodesThem) {
  struct Case {
    std::string input;
    char separator;
    std::string expected;
  };
  const Case cases[] = {
      {"a=1&b=2&a=3", '&', "a=[1|3];b=2"},
      // Every value but the last is trimmed; the last keeps its blanks.
      {"x=+hello%20world+&y=+z+", '&', "x=hello world;y= z "},
      {" a =1& a =2", '&', "a=[1|2]"},
      {"a=1&a=2&a=3", '&', "a=[1|2|3]"},
      {"logout", '&', "logout="},
      {"", '&', "="},
      {"a=1&", '&', "=;a=1"},
      {"a=b=c", '&', "b=c"},
      {"q=a%26b&r=1+2", '&', "q=a&b;r=1 2"},
      {"p=%41%4a%00", '&', std::string("p=AJ") + '\0'},
      {"hi=%C3%A9", '&', "hi=\xC3\xA9"},
      {"first=1; second=2", ';', "first=1;second=2"},
      {"authuser=umpire%40example.org; authpw=a%3Bb", ';',
       "authpw=a;b;authuser=umpire@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    EXPECT_EQ(render(std::get<Variables>(Decoder::readVariables(c.input, c.separator, true))),
              c.expected);
  }
}

TEST(ReadVariablesTest, PositionalValuesAsAList) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"edit-event,12", "<edit-event><12>"},
      {" a , b ", "<a>< b >"},
      {"", "<>"},
      {"a,", "<a><>"},
      {"x=1,y", "<x=1><y>"},
      {"edit-assassin%2C7,a+b", "<edit-assassin,7><a b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    EXPECT_EQ(
        render(std::get<std::vector<std::string>>(Decoder::readVariables(c.input, ',', false))),
        c.expected);
  }
}

TEST(ReadVariablesTest, PercentWithoutTwoHexDigitsIsMalformedAndACookieWithOneIsLeftOut) {
  // Symptom: "authuser=%zz%&authpw=%%%" took "%&a" for an escape, so the next
  // field lost the first letter of its name ("uthpw") and its value held U+0000.
  for (const std::string input : {"a=%", "a=%4", "a=1&b=%", "authuser=%zz%&authpw=%%%", "p=%4z",
                                  "p=%zz", "a=%&b=1", "a=%%41", "a=% 1"}) {
    SCOPED_TRACE(input);
    EXPECT_THROW(Decoder::readVariables(input, '&', true), oxmere::InputException);
    EXPECT_THROW(Decoder::readVariables(input, ',', false), oxmere::InputException);
  }
  // Every cookie of the program is percent-encoded whole: one with a malformed
  // escape is another site's, and only it is left out.
  EXPECT_EQ(render(std::get<Variables>(Decoder::readVariables(
                "junk=50%off; authuser=a%40b; x=%; authpw=t;last=%4", ';', true, true, true))),
            "authpw=t;authuser=a@b");
}

}  // namespace
}  // namespace brackle::cgi
