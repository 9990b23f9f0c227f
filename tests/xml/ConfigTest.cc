/*
 * Tests how Config reads a game XML file: init parses a file, then getConfig and getConfigInt
 * answer from the properties of a named plugin, while getPluginList, getPlugin and getTagList give
 * the plugin elements themselves. Each test writes its file into a scratch directory and calls
 * init before any look-up. A failed init leaves the configuration already read in place, and a
 * successful one drops the answers remembered from the last file. Integer settings take only plain
 * decimals within int range; any other text reads as 0.
 */
#include "xml/Config.h"

#include <gtest/gtest.h>

#include "exceptions/ConfigFileException.h"
#include "support/ScratchDir.h"

namespace oxmere {
namespace {

class ConfigTest : public testsupport::ScratchDirTest {
 protected:
  // Always writes to the same name, config.xml, so a second call overwrites the file the first one
  // wrote and returns the same path.
  std::string write(const std::string& content) {
    return ScratchDirTest::write("config.xml", content);
  }
};

// Each vanilla property is one case for integer parsing; chocolate appears twice to test a
// repeated plugin, and disabled has an empty class.
const char* const kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE game SYSTEM "game.dtd">
<game>
  <!-- written by the set-up page -->
  <plugin name="vanilla" class="oxmere.Vanilla">
    <property name="dbname">assassins</property>
    <property name="path-to-pages">/srv/pages/
</property>
    <property name="obscurity-offset">17</property>
    <property name="spaced-offset"> 17 </property>
    <property name="negative">-42</property>
    <property name="plus">+5</property>
    <property name="minus-only">-</property>
    <property name="double-minus">--5</property>
    <property name="decimal">1.5</property>
    <property name="trailing">12abc</property>
    <property name="hex">0x10</property>
    <property name="max">2147483647</property>
    <property name="min">-2147483648</property>
    <property name="overflow">2147483648</property>
    <property name="huge">99999999999999999999</property>
    <property name="leading-zeros">007</property>
    <property name="lined">3
</property>
    <property name="commented">4<!-- four -->2</property>
    <property name="empty"></property>
  </plugin>
  <plugin name="chocolate" class="oxmere.chocolate.Chocolate">
    <property name="warning">2</property>
  </plugin>
  <plugin name="mulberry" class="oxmere.mulberry.Mulberry">
    <property name="class-1-name">First &amp; best</property>
  </plugin>
  <plugin name="chocolate" class="oxmere.chocolate.Other">
    <property name="warning">9</property>
  </plugin>
  <plugin name="disabled" class=""/>
</game>
)";

TEST_F(ConfigTest, IntegerSettingsAcceptOnlyPlainDecimals) {
  Config::init(write(kConfig));
  // No trimming or sign handling: " 17 ", "+5" and "3\n" read as 0, "007" reads as 7, and a value
  // one past INT_MAX reads as 0 rather than wrapping.
  const std::pair<const char*, int> cases[] = {
      {"obscurity-offset", 17},
      {"spaced-offset", 0},
      {"negative", -42},
      {"plus", 0},
      {"minus-only", 0},
      {"double-minus", 0},
      {"decimal", 0},
      {"trailing", 0},
      {"hex", 0},
      {"max", 2147483647},
      {"min", -2147483647 - 1},
      {"overflow", 0},
      {"huge", 0},
      {"leading-zeros", 7},
      {"lined", 0},
      {"commented", 4},
      {"empty", 0},
      {"absent", 0},
  };
  // The min case is written as -2147483647 - 1 because the literal 2147483648 does not fit in an
  // int.
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Config::getConfigInt("vanilla", key), expected);
  }
  // An unknown plugin gives 0, like an absent key.
  EXPECT_EQ(Config::getConfigInt("nobody", "obscurity-offset"), 0);
}

TEST_F(ConfigTest, TextSettingsComeUnchanged) {
  Config::init(write(kConfig));
  EXPECT_EQ(Config::getConfig("vanilla", "dbname"), "assassins");
  // Text is returned as stored: the trailing newline and the spaces stay, and &amp; comes back
  // decoded as &.
  EXPECT_EQ(Config::getConfig("vanilla", "path-to-pages"), "/srv/pages/\n");
  EXPECT_EQ(Config::getConfig("vanilla", "spaced-offset"), " 17 ");
  EXPECT_EQ(Config::getConfig("mulberry", "class-1-name"), "First & best");
  // An empty property reads as absent, not as an empty string.
  EXPECT_EQ(Config::getConfig("vanilla", "empty"), std::nullopt);
  EXPECT_EQ(Config::getConfig("vanilla", "absent"), std::nullopt);
  EXPECT_EQ(Config::getConfig("nobody", "dbname"), std::nullopt);
  // A setting of another plugin is not the asked plugin's.
  EXPECT_EQ(Config::getConfig("vanilla", "warning"), std::nullopt);
}

TEST_F(ConfigTest, RepeatedPluginReadsFirstSettingsButLastClass) {
  Config::init(write(kConfig));
  // Settings come from the first chocolate element, so warning is 2, not 9.
  EXPECT_EQ(Config::getConfigInt("chocolate", "warning"), 2);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"vanilla", "oxmere.Vanilla"},
      {"chocolate", "oxmere.chocolate.Other"},
      {"mulberry", "oxmere.mulberry.Mulberry"},
      {"disabled", ""},
  };
  // The list keeps the first position of a repeated name but the class of its last element.
  EXPECT_EQ(Config::getPluginList(), expected);

  // getPlugin returns the first element, whose class attribute is still
  // oxmere.chocolate.Chocolate.
  xercesc::DOMElement* plugin = Config::getPlugin("chocolate");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(XMLParser::attribute(plugin, "class"), "oxmere.chocolate.Chocolate");
  EXPECT_EQ(Config::getPlugin("nobody"), nullptr);
  // Five counts every plugin element, both chocolate ones included.
  EXPECT_EQ(Config::getTagList("plugin").size(), 5u);
  EXPECT_TRUE(Config::getTagList("colourfilter").empty());
}

// A file the quick reader leaves to the DOM parser is read all the same, with
// what its document type declares, and its warnings printed once.
TEST_F(ConfigTest, FileWithDeclarationsIsReadByTheDom) {
  const std::string path = write(R"(<?xml version="1.0"?>
<!DOCTYPE game [
<!ENTITY who "World">
<!ATTLIST plugin class CDATA "oxmere.Vanilla">
<!ATTLIST plugin class CDATA "oxmere.Other">
]>
<game><plugin name="vanilla"><property name="dbname">&who;</property></plugin></game>
)");
  testing::internal::CaptureStderr();
  Config::init(path);
  const std::string err = testing::internal::GetCapturedStderr();
  // A prefix check: rfind from position 0 finds the text only at the start.
  EXPECT_EQ(err.rfind("Warning: URI=" + path + " Line=5: ", 0), 0u) << err;
  // Exactly one line is printed, ending the output.
  EXPECT_EQ(err.find('\n'), err.size() - 1);
  EXPECT_EQ(Config::getConfig("vanilla", "dbname"), "World");
  const std::vector<std::pair<std::string, std::string>> plugins = {{"vanilla", "oxmere.Vanilla"}};
  EXPECT_EQ(Config::getPluginList(), plugins);
}

// The elements are those of the file as init read it, though the DOM is made on
// first need.
TEST_F(ConfigTest, ElementsComeFromTheFileAsItWasRead) {
  const std::string path = write(kConfig);
  Config::init(path);
  // The file is overwritten after init, yet the answers below still come from the first content.
  write("<game><colourfilter name=\"red\"/></game>");
  EXPECT_EQ(Config::getTagList("plugin").size(), 5u);
  EXPECT_TRUE(Config::getTagList("colourfilter").empty());
  EXPECT_EQ(Config::getConfig("vanilla", "dbname"), "assassins");
}

TEST_F(ConfigTest, MissingFileIsAConfigFileErrorNamingIt) {
  // The path is never written, so the file does not exist.
  std::string path = dir + "/config.xml";
  try {
    Config::init(path);
    FAIL() << "read a missing file";
  } catch (const ConfigFileException& e) {
    EXPECT_EQ(e.getMessage(), path + " (No such file or directory)");
  }
  // Callers that handle every XML failure catch it too.
  EXPECT_THROW(Config::init(path), XMLParseException);
}

TEST_F(ConfigTest, MalformedFileIsAConfigFileErrorWithTheParserLine) {
  std::string path = write("<?xml version=\"1.0\"?>\n<game>\n  <plugin name=\"vanilla\">\n");
  try {
    Config::init(path);
    FAIL() << "read a truncated file";
  } catch (const ConfigFileException& e) {
    std::string prefix = "Fatal Error: URI=" + path + " Line=4: ";
    std::string message = e.getMessage().value_or("");
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
    EXPECT_GT(message.size(), prefix.size());
  }
}

TEST_F(ConfigTest, FailedInitKeepsTheConfigurationAlreadyRead) {
  Config::init(write(kConfig));
  // other.xml was never written.
  EXPECT_THROW(Config::init(dir + "/other.xml"), ConfigFileException);
  EXPECT_EQ(Config::getConfig("vanilla", "dbname"), "assassins");
}

// Settings are remembered after the first look-up; a new file must not be
// answered from the old one's values, present or absent.
TEST_F(ConfigTest, ReadingAnotherFileForgetsTheSettingsOfTheLast) {
  Config::init(write(kConfig));
  EXPECT_EQ(Config::getConfig("vanilla", "dbname"), "assassins");
  // The absent answer is remembered here, and the second file must not get it back.
  EXPECT_EQ(Config::getConfig("vanilla", "news-date-1"), std::nullopt);
  EXPECT_EQ(Config::getConfigInt("vanilla", "obscurity-offset"), 17);
  Config::init(write(R"(<game><plugin name="vanilla" class="oxmere.Vanilla">
    <property name="dbname">other</property>
    <property name="news-date-1">1-1-2027 0:00:00</property>
  </plugin></game>)"));
  EXPECT_EQ(Config::getConfig("vanilla", "dbname"), "other");
  EXPECT_EQ(Config::getConfig("vanilla", "news-date-1"), "1-1-2027 0:00:00");
  // The new file has no obscurity-offset, so the earlier 17 must not be reused.
  EXPECT_EQ(Config::getConfigInt("vanilla", "obscurity-offset"), 0);
}

}  // namespace
}  // namespace oxmere
