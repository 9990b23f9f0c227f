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
      {"zo\u00eb@ex\u00e4mple.org", std::nullopt},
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

}  // namespace
}  // namespace oxmere
