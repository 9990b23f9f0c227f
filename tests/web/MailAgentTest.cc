// Reading what Exim said it did with a batch, from its answers as it writes them.
#include "web/MailAgent.h"

#include <gtest/gtest.h>

namespace oxmere {
namespace {

TEST(MailAgentTest, ABounceToAnAddressOfTheBatchIsNotCounted) {
  // Symptom: the bounce of the second message, delivered to the sender, counted as
  // the delivery of the third, whose own message to that address was held back.
  // Exim's answers, as it wrote them: verbose, and unprivileged without "-v" (its
  // log lines on standard error, after the date).
  const std::string verbose =
      "LOG: smtp_connection MAIN\n  SMTP connection from root\n"
      "LOG: MAIN\n  <= umpire@example.org U=root P=local-bsmtp S=309\n"
      "delivering 1xdcq1-0008MF-1N\n"
      "LOG: MAIN\n  => a <a@example.org> R=everyone T=into_maildir\n"
      "LOG: MAIN\n  Completed\n"
      "LOG: MAIN\n  <= umpire@example.org U=root P=local-bsmtp S=314\n"
      "delivering 1xdcq1-0008MF-1P\n"
      "LOG: MAIN\n  ** nosuch@example.org R=refuse: no such player\n"
      "LOG: MAIN\n  <= <> R=1xdcq1-0008MF-1P U=root P=local S=1551\n"
      "delivering 1xdcq1-0008MS-1Q\n"
      "LOG: MAIN\n  => umpire <umpire@example.org> R=everyone T=into_maildir\n"
      "LOG: MAIN\n  Completed\nLOG: MAIN\n  Completed\n"
      "LOG: MAIN\n  <= umpire@example.org U=root P=local-bsmtp S=314\n"
      "delivering 1xdcq1-0008MF-1S\n"
      "LOG: MAIN\n  == umpire@example.org R=hold defer (-1): held\n";
  const std::string dated =
      "2026-12-16 00:44:23 <= umpire@example.org U=www-data P=local-bsmtp S=313\n"
      "2026-12-16 00:44:23 => a <a@example.org> R=everyone T=into_maildir\n"
      "2026-12-16 00:44:23 Completed\n"
      "2026-12-16 00:44:23 <= umpire@example.org U=www-data P=local-bsmtp S=318\n"
      "2026-12-16 00:44:23 ** nosuch@example.org R=refuse: no such player\n"
      "2026-12-16 00:44:23 <= <> R=1xdd83-0002en-2a U=www-data P=local S=1554\n"
      "2026-12-16 00:44:24 => umpire <umpire@example.org> R=everyone T=into_maildir\n"
      "2026-12-16 00:44:24 Completed\n2026-12-16 00:44:24 Completed\n"
      "2026-12-16 00:44:24 <= umpire@example.org U=www-data P=local-bsmtp S=318\n"
      "2026-12-16 00:44:24 == umpire@example.org R=hold defer (-1): held\n";
  struct Case {
    const char* form;
    std::string errors;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"verbose", verbose, {"1xdcq1-0008MF-1N", "1xdcq1-0008MF-1P", "1xdcq1-0008MF-1S"}},
      {"dated", dated, {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    const mailagent::AgentCount count = mailagent::countAgentLog(
        c.errors, {"a@example.org", "nosuch@example.org", "umpire@example.org"});
    EXPECT_EQ(count.accepted, 3);
    EXPECT_EQ(count.delivered, 1);
    EXPECT_EQ(count.deliveredEach, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(count.idEach, c.ids);
  }
}

}  // namespace
}  // namespace oxmere
