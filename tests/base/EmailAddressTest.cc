#include "base/EmailAddress.h"

#include <gtest/gtest.h>

namespace oxmere {
namespace {

TEST(EmailAddressTest, AnAddressHoldingACharacterThatDoesNotShowIsRefused) {
  // Symptom: addresses holding invisible or format characters (U+200B, U+FEFF,
  // U+2060, bidi marks) were taken: they look right and reach nobody.
  struct Case {
    std::string address;
    std::optional<std::string> why;
  };
  const Case cases[] = {
      {"ann@example.org", std::nullopt},
      {"", std::nullopt},  // an address not known yet
      {"zo\u00eb@example.org", std::nullopt},
      {"jose\u0301@example.org", std::nullopt},  // a combining accent shows on its letter
      {"ann\u200B@example.org", "it holds U+200B, a character that does not show."},
      {"\uFEFFann@example.org", "it holds U+FEFF, a character that does not show."},
      {"ann@exa\u2060mple.org", "it holds U+2060, a character that does not show."},
      {"ann@example.org\u200F", "it holds U+200F, a character that does not show."},
      {"\u202Egro.elpmaxe@nna", "it holds U+202E, a character that does not show."},
      {"ann\u00A0@example.org", "it holds U+00A0, a character that does not show."},
      {"ann\x01@example.org", "it holds U+0001, a character that does not show."},
      {"ann@example.org\U000E0041", "it holds U+E0041, a character that does not show."},
      // The older reasons come first.
      {"ann \u200B@example.org", "it holds a blank."},
      {"ann\u200B.example.org", "it holds U+200B, a character that does not show."},
      {"ann.example.org", "it has no \"@\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::optional<std::string> refused = email::refusal("Email", c.address);
    if (!c.why) {
      EXPECT_EQ(refused, std::nullopt);
      continue;
    }
    EXPECT_EQ(refused, "Email \"" + c.address + "\" is not an e-mail address: " + *c.why);
  }
}

TEST(EmailAddressTest, AnAddressTheMailAgentRefusesIsRefusedWhereItIsTyped) {
  // Symptom: "fay@-bad-.org" and "zoë@exämple.org" were taken on add-player and
  // edit-assassin, though Exim refuses them on "RCPT TO:" and drops the rest of
  // the batch after them.
  struct Case {
    std::string address;
    std::string why;
  };
  const Case cases[] = {
      {"fay@-bad-.org", "a part of its host name begins or ends with a hyphen."},
      {"zo\u00eb@ex\u00e4mple.org",
       "its host name holds \"\u00e4\": a host name is written with the letters a to z, "
       "digits, hyphens and dots (other letters in its xn-- form)."},
      {"a@x_y.org",
       "its host name holds \"_\": a host name is written with the letters a to z, digits, "
       "hyphens and dots (other letters in its xn-- form)."},
      {"a@x.org.", "its host name begins or ends with a dot, or holds two in a row."},
      {"a@", "it has nothing after the \"@\"."},
      {"@example.org", "it has nothing before the \"@\"."},
      {"a@@example.org", "it holds more than one \"@\"."},
      {"a..b@example.org",
       "its part before the \"@\" begins or ends with a dot, or holds two in a row."},
      {"<a@b.org>", "it holds \"<\" before the \"@\", which mail cannot carry there."},
      {"a,b@c.org", "it holds \",\" before the \"@\", which mail cannot carry there."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(email::refusal("Email", c.address),
              "Email \"" + c.address + "\" is not an e-mail address: " + c.why);
    EXPECT_FALSE(email::deliverable(c.address));
  }
}

// Symptom: an address the mail transfer agent cannot parse on "RCPT TO:" made it
// abandon every later message of the batch. The good ones here went through the
// private Exim (scripts/localmail.sh) with "-bS"; the rule is narrower than Exim
// only where no mail could arrive anyway (a host label ending in a hyphen) or the
// text is no address as stored ("<a@b.org>").
TEST(EmailAddressTest, OnlyAddressesTheAgentCanParseGoIntoABatch) {
  for (const char* good :
       {"ann@example.org", "a.b+tag@mail.example.org", "o'neil@x-y.org", "x%y!z@example.org",
        "local", "\xc3\xa9t\xc3\xa9@example.org", "a@xn--exmple-cua.org", "a@1.2.3.4"})
    EXPECT_TRUE(email::deliverable(good)) << good;
  for (const char* bad : {"",
                          "a b@example.org",
                          " ann@example.org",
                          "ann@example.org ",
                          "a@",
                          "@example.org",
                          "a..b@example.org",
                          ".a@example.org",
                          "a.@example.org",
                          "a@x..org",
                          "a@x.org.",
                          "a@-x.org",
                          "a@x-.org",
                          "a@x_y.org",
                          "<a@b.org>",
                          "a,b@c.org",
                          "a;b@c.org",
                          "a\"b@c.org",
                          "a:b@c.org",
                          "a@@c.org",
                          "a(c)@b.org",
                          "a\nRCPT TO:b@c.org",
                          "a\t@b.org",
                          "zoe@ex\xc3\xa4mple.org"})
    EXPECT_FALSE(email::deliverable(bad)) << bad;
}

}  // namespace
}  // namespace oxmere
