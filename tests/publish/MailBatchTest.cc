#include "publish/MailBatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/PageGame.h"
#include "support/ScratchDir.h"
#include "support/TestGame.h"
#include "xml/Config.h"

namespace oxmere {
namespace {

using MailBatchWriteTest = testsupport::ScratchDirTest;

// Symptom: generate-mail -o failed on standard output or a pipe, and replaced a
// symlink with a file of its own instead of writing to the file it names.
TEST_F(MailBatchWriteTest, WritesThroughPipesAndSymlinks) {
  std::string real = write("real-batch", "old");
  std::string link = dir + "/batch";
  std::filesystem::create_symlink(real, link);
  MailBatch::writeFile(link, "MAIL FROM:u");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testsupport::readFile(real), "MAIL FROM:u");

  std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = testsupport::readFile(fifo); });
  EXPECT_NO_THROW(MailBatch::writeFile(fifo, "MAIL FROM:p"));
  reader.join();
  EXPECT_EQ(got, "MAIL FROM:p");

  // Standard output and its kin name a descriptor already open: a pipe here.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  MailBatch::writeFile("/dev/fd/" + std::to_string(ends[1]), "MAIL FROM:s");
  ::close(ends[1]);
  char buffer[64];
  ssize_t n = ::read(ends[0], buffer, sizeof buffer);
  ::close(ends[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "MAIL FROM:s");

  // A regular file is still replaced whole and kept private.
  std::string plain = write("plain", "a much longer old batch");
  std::filesystem::permissions(plain, std::filesystem::perms::all);
  MailBatch::writeFile(plain, "new");
  EXPECT_EQ(testsupport::readFile(plain), "new");
  struct stat st {};
  ASSERT_EQ(::stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Symptom: a subject that is not ASCII stood raw in the header, where mail readers
// guessed its character set and garbled it.
TEST_F(MailBatchWriteTest, ASubjectIsEncodedWhereAReaderWouldMisreadIt) {
  const std::string mime =
      "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
      "Content-Transfer-Encoding: 8bit\n\n";
  struct Case {
    std::string subject, line;
  };
  const std::vector<Case> cases = {
      {"The Ketterby", "Subject: The Ketterby\n"},
      {"", "Subject: \n"},
      {"Zo\xc3\xab", "Subject: =?UTF-8?B?Wm/Dqw==?=\n"},
      // Plain ASCII that a reader would take for an encoded-word.
      {"=?UTF-8?B?eA==?=", "Subject: =?UTF-8?B?PT9VVEYtOD9CP2VBPT0/PQ==?=\n"},
      // A line break would start a header of its own.
      {"Two\nlines", "Subject: Twolines\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    Config::init(testsupport::writeGameConfig(dir, "mail", {{"email-subject", c.subject}}));
    EXPECT_EQ(MailBatch::headers(), "From: umpire@example.org\n" + c.line + mime);
  }
  // A long one: words of whole characters on lines of at most 76 characters.
  std::string subject;
  for (int i = 0; i < 40; i++) subject += "\xc3\xa9\xe2\x98\x95\xf0\x9f\x97\xa1";  // é☕🗡
  Config::init(testsupport::writeGameConfig(dir, "mail", {{"email-subject", subject}}));
  const std::string headers = MailBatch::headers();
  const std::string field = headers.substr(
      headers.find("Subject: "), headers.find("MIME-Version") - headers.find("Subject: "));
  std::istringstream lines(field);
  int count = 0;
  for (std::string line; std::getline(lines, line); count++) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 76u);
    EXPECT_TRUE(
        std::regex_match(line, std::regex("(Subject:)? =\\?UTF-8\\?B\\?[A-Za-z0-9+/]+=*\\?=")));
  }
  EXPECT_GT(count, 5);
}

}  // namespace
}  // namespace oxmere
