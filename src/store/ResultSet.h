// The rows of one statement. From DatabaseBackend::query they are all fetched into
// memory before it returns, so callers may run further statements while stepping
// through them; from DatabaseBackend::queryStreaming they arrive one by one as
// next() asks, and no other statement may run until the last row was read or the
// result closed.
// Columns are found by name without regard to case; NULL or empty reads as 0 for
// numbers and false for truth values. Cells point into one block of storage kept
// alive by the result (the client library's stored result, or the rows given to
// the constructor): a large select costs one allocation, not one per cell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxmere {

class ResultSet {
 public:
  ResultSet() = default;
  ResultSet(std::vector<std::string> columns,
            std::vector<std::vector<std::optional<std::string>>> rows);
  // Rows whose cells live in `owner`: per row an array of one pointer per column
  // (nullptr for NULL), and `lengths` row after row.
  ResultSet(std::vector<std::string> columns, std::vector<const char* const*> rows,
            std::vector<uint32_t> lengths, std::shared_ptr<const void> owner);
  // Rows from `fetch(context, ...)`, which points `row` and `lengths` at the next
  // row's cells and their lengths (valid until the next call) and answers false
  // after the last; `owner`, which keeps `context` alive, is released by close()
  // or when the result goes. A plain function: it runs for every row of the
  // largest listings.
  using Fetch = bool (*)(void* context, const char* const*& row, const unsigned long*& lengths);
  ResultSet(std::vector<std::string> columns, Fetch fetch, void* context,
            std::shared_ptr<void> owner);

  // Moves to the next row; false past the last one. Starts before the first row.
  bool next();

  // By column name (any case). A name the result lacks throws AssassinSQLException.
  std::optional<std::string> getString(const std::string& column) const;
  // The same without a copy; valid until the result is closed or destroyed.
  std::optional<std::string_view> getView(const std::string& column) const;
  int32_t getInt(const std::string& column) const;
  int64_t getLong(const std::string& column) const;
  // True when the text begins with "1", "t" or "y" in either case.
  bool getBoolean(const std::string& column) const;
  bool isNull(const std::string& column) const;
  // The 1-based position of a column (any case), for reading many rows by
  // position; AssassinSQLException when the result lacks it.
  int findColumn(const std::string& column) const;
  // By 1-based position.
  int32_t getInt(int position) const;
  int64_t getLong(int position) const;
  std::optional<std::string_view> getView(int position) const;
  bool getBoolean(int position) const;

  void close();

 private:
  std::optional<std::string_view> cell(size_t index) const;
  size_t columnIndex(const std::string& column) const;

  std::vector<std::string> columns_;  // lower-cased names
  std::vector<const char* const*> rows_;
  std::vector<uint32_t> lengths_;  // row after row
  std::shared_ptr<const void> owner_;
  long current_ = -1;
  // Streaming only.
  Fetch fetch_ = nullptr;
  void* context_ = nullptr;
  const char* const* streamRow_ = nullptr;  // nullptr before the first and after the last
  const unsigned long* streamLengths_ = nullptr;  // the current row's
  bool streaming_ = false;
};

}  // namespace oxmere
