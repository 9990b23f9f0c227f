/*
 * Tests parseWhole for int32_t and int64_t under its three rules, which are template arguments,
 * and parseWholeOrThrow. The local parse maps a rule known only at run time to the matching
 * instantiation, so one table can drive every rule. The table shows the rules apart: kExact takes
 * an optional minus and digits only; kSigned also takes one plus; kLeading skips leading blanks,
 * takes a single sign or a plus before a minus, and ignores what follows the digits. Any value
 * that overflows gives no result under every rule.
 */
#include "base/WholeNumber.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace oxmere {
namespace {

constexpr auto kExact = NumberRule::kExact;
constexpr auto kSigned = NumberRule::kSigned;
constexpr auto kLeading = NumberRule::kLeading;

// The rule chosen at run time, so that one table can hold every rule.
template <class T>
std::optional<T> parse(const std::string& text, NumberRule rule) {
  switch (rule) {
    case kExact:
      return parseWhole<T, kExact>(text);
    case kSigned:
      return parseWhole<T, kSigned>(text);
    case kLeading:
      return parseWhole<T, kLeading>(text);
  }
  // Reached only for a value outside the three enumerators; returning here keeps control from
  // running off the end of a function that returns a value.
  return std::nullopt;
}

// Each rule over the texts that tell the rules apart, in 32 and in 64 bits.
TEST(WholeNumberTest, EachRuleAcceptsWhatItAlwaysHas) {
  struct Case {
    std::string text;
    NumberRule rule;
    std::optional<int32_t> as32;
    std::optional<int64_t> as64;
  };
  // "2147483648" fits only the 64-bit type, and "9223372036854775808" is one past int64_t's
  // maximum, so it fits neither.
  const Case cases[] = {
      {"42", kExact, 42, 42},
      {"-42", kExact, -42, -42},
      {"007", kExact, 7, 7},
      {"-0", kExact, 0, 0},
      {"+42", kExact, std::nullopt, std::nullopt},
      {"", kExact, std::nullopt, std::nullopt},
      {"-", kExact, std::nullopt, std::nullopt},
      {" 42", kExact, std::nullopt, std::nullopt},
      {"42 ", kExact, std::nullopt, std::nullopt},
      {"4x", kExact, std::nullopt, std::nullopt},
      {"0x10", kExact, std::nullopt, std::nullopt},
      {"2147483647", kExact, 2147483647, 2147483647},
      {"-2147483648", kExact, INT32_MIN, -2147483648LL},
      {"2147483648", kExact, std::nullopt, 2147483648LL},
      {"9223372036854775808", kExact, std::nullopt, std::nullopt},

      {"+42", kSigned, 42, 42},
      {"-42", kSigned, -42, -42},
      {"+", kSigned, std::nullopt, std::nullopt},
      {"+-5", kSigned, std::nullopt, std::nullopt},
      {"-+5", kSigned, std::nullopt, std::nullopt},
      {"++5", kSigned, std::nullopt, std::nullopt},
      {"5-", kSigned, std::nullopt, std::nullopt},
      {" 5", kSigned, std::nullopt, std::nullopt},
      {"+2147483648", kSigned, std::nullopt, 2147483648LL},

      {"  \t42", kLeading, 42, 42},
      {"+42", kLeading, 42, 42},
      {"+-5", kLeading, -5, -5},
      {"12abc", kLeading, 12, 12},
      {"1.5", kLeading, 1, 1},
      {"abc", kLeading, std::nullopt, std::nullopt},
      {"", kLeading, std::nullopt, std::nullopt},
      {"+ 5", kLeading, std::nullopt, std::nullopt},
      {"99999999999999999999", kLeading, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The rule is shown as its integer value.
    SCOPED_TRACE("\"" + c.text + "\" under rule " + std::to_string(static_cast<int>(c.rule)));
    EXPECT_EQ(parse<int32_t>(c.text, c.rule), c.as32);
    EXPECT_EQ(parse<int64_t>(c.text, c.rule), c.as64);
  }
}

// Accepted text gives the value; refused text throws NumberFormatException quoting it whole.
TEST(WholeNumberTest, OrThrowQuotesTheText) {
  EXPECT_EQ((parseWholeOrThrow<int32_t, kSigned>("+7")), 7);
  try {
    parseWholeOrThrow<int32_t, kSigned>("7 days");
    FAIL() << "no exception";
  } catch (const NumberFormatException& e) {
    EXPECT_STREQ(e.what(), "For input string: \"7 days\"");
  }
}

}  // namespace
}  // namespace oxmere
