// The rows of one statement, all fetched into memory before DatabaseBackend::query
// returns, so callers may run further statements while stepping through them.
// Columns are found by name without regard to case; NULL or empty reads as 0 for
// numbers and false for truth values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxmere {

class ResultSet {
 public:
  ResultSet() = default;
  ResultSet(std::vector<std::string> columns,
            std::vector<std::vector<std::optional<std::string>>> rows);

  // Moves to the next row; false past the last one. Starts before the first row.
  bool next();
  size_t rowCount() const { return rows_.size(); }

  // By column name (any case). A name the result lacks throws AssassinSQLException.
  std::optional<std::string> getString(const std::string& column) const;
  int32_t getInt(const std::string& column) const;
  int64_t getLong(const std::string& column) const;
  // True when the text begins with "1", "t" or "y" in either case.
  bool getBoolean(const std::string& column) const;
  bool isNull(const std::string& column) const;
  // By 1-based position.
  int32_t getInt(int position) const;
  int64_t getLong(int position) const;

  void close();

 private:
  const std::optional<std::string>& cell(size_t index) const;
  size_t columnIndex(const std::string& column) const;

  std::vector<std::string> columns_;  // lower-cased names
  std::vector<std::vector<std::optional<std::string>>> rows_;
  long current_ = -1;
};

}  // namespace oxmere
