#include "publish/MailFlags.h"

#include <gtest/gtest.h>

#include "exceptions/IOException.h"

namespace oxmere {
namespace {

// Symptom guarded: a player's name or a removed value holding a tab, a line break
// or a backslash would split or shift the record's lines, so the flags given back
// after a failed send would be another player's, or none.
TEST(MailFlagsFileTest, EveryTextComesBackAsWrittenAndAForeignFileIsRefused) {
  std::vector<MailFlags::Message> messages = {
      {"Ann\tTab <ann@example.org>", {7, 9}, {4}, {}},
      {"Bob \\ Back\nslash <bob@example.org>",
       {},
       {},
       {{12, 3, 2, true, "oxmere.PluginStateChange", "tuttifrutti", "hasnewtargets", ""},
        {13, 3, 2, false, "oxmere.PluginStateChange", "x\ty", "f", "a\\nb\r\n__::c"}}},
      {"", {}, {}, {}},
  };
  const std::string text = MailFlags::write({true, "batch\tname.tmp.x", messages});
  EXPECT_TRUE(MailFlags::isWhole(text));
  const MailFlags::Record record = MailFlags::read(text);
  EXPECT_TRUE(record.keep);
  EXPECT_EQ(record.pendingBatch, "batch\tname.tmp.x");
  const std::vector<MailFlags::Message>& read = record.messages;
  ASSERT_EQ(read.size(), messages.size());
  for (size_t i = 0; i < messages.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].who, messages[i].who);
    EXPECT_EQ(read[i].added, messages[i].added);
    EXPECT_EQ(read[i].carriers, messages[i].carriers);
    ASSERT_EQ(read[i].removed.size(), messages[i].removed.size());
    for (size_t k = 0; k < messages[i].removed.size(); k++) {
      const MailFlags::Removed &a = read[i].removed[k], &b = messages[i].removed[k];
      EXPECT_EQ(
          std::tie(a.scid, a.event, a.assassin, a.processed, a.kind, a.plugin, a.field, a.value),
          std::tie(b.scid, b.event, b.assassin, b.processed, b.kind, b.plugin, b.field, b.value));
    }
  }
  for (const char* foreign : {"", "MAIL FROM:u@example.org\n", "vantrel mail flags 1\nadded\t3\n",
                              "vantrel mail flags 1\nmessage\tx\nadded\t1 OR 1=1\n"}) {
    SCOPED_TRACE(foreign);
    EXPECT_THROW(MailFlags::read(foreign), IOException);
  }
  // A file cut short, as its writer killed leaves it, is not whole.
  EXPECT_FALSE(MailFlags::isWhole(text.substr(0, text.size() - 1)));
  EXPECT_FALSE(MailFlags::isWhole(text.substr(0, text.find("added"))));
}

}  // namespace
}  // namespace oxmere
