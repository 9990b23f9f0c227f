/*
 * Checks the column width limits: counting text length in Unicode characters, the refusal message
 * for text over a limit, and that each width constant matches the maximum length the database
 * reports for its column.
 */
#include "store/ColumnWidths.h"

#include <gtest/gtest.h>

#include "store/DatabaseBackend.h"
#include "support/TestGame.h"

namespace oxmere {
namespace {

TEST(ColumnWidthsTest, CountsCharactersNotBytes) {
  EXPECT_EQ(widths::characters(""), 0u);
  // Z, o, ë, space, 李 and 🙂 are six characters, though their UTF-8 form takes 12 bytes.
  EXPECT_EQ(widths::characters("Zoë 李🙂"), 6u);
  EXPECT_EQ(widths::refusal("Name", "Zoë", 3), std::nullopt);
  // With a limit of 3, "Zoë" fits and gives no refusal. "Zoëy", at 4 characters, gives a message
  // naming the field, its length and the limit.
  EXPECT_EQ(widths::refusal("Name", "Zoëy", 3), "Name is too long: 4 characters, at most 3.");
}

class ColumnWidthsTableTest : public testsupport::GameTest {};

TEST_F(ColumnWidthsTableTest, WidthsAreTheTablesOwn) {
  const std::string p = *DatabaseBackend::getPrefix();
  const struct {
    const char* table;
    const char* column;
    size_t width;
  } cases[] = {
      {"_players", "name", widths::kName},
      {"_players", "email", widths::kEmail},
      {"_players", "college", widths::kCollege},
      {"_players", "password", widths::kPassword},
      {"_events", "headline", widths::kHeadline},
      {"_statechanges", "class", widths::kClass},
      {"_statechanges", "pluginName", widths::kPluginName},
      {"_statechanges", "field", widths::kField},
      {"_statechanges", "value", widths::kValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    // information_schema gives the declared length in characters of the game's prefixed table
    // column in the current database.
    ResultSet rs = DatabaseBackend::query(
        "SELECT CHARACTER_MAXIMUM_LENGTH AS w FROM information_schema.COLUMNS WHERE "
        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
        p + c.table + "' AND COLUMN_NAME = '" + c.column + "'");
    ASSERT_TRUE(rs.next());
    EXPECT_EQ(static_cast<size_t>(rs.getInt("w")), c.width);
  }
}

}  // namespace
}  // namespace oxmere
