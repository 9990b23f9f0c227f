/*
 * Steps through rows already held in memory and reads cells by name or 1-based position, turning
 * text into numbers and truth values. Every read goes through columnIndex and cell, which throw
 * AssassinSQLException for an unknown name, no current row or a short row. Reads only work once
 * next has returned true, and close puts the cursor back before an empty first row.
 */
#include "ResultSet.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "exceptions/AssassinSQLException.h"

namespace oxmere {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Reads a leading decimal number the way the client library's conversions do for
// well-formed columns; NULL and empty give 0.
int64_t toLong(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  // strtoll stops at the first non-digit, so "42abc" gives 42 and "abc" gives 0.
  return std::strtoll(text->c_str(), nullptr, 10);
}

}  // namespace

ResultSet::ResultSet(std::vector<std::string> columns,
                     std::vector<std::vector<std::optional<std::string>>> rows)
    : rows_(std::move(rows)) {
  columns_.reserve(columns.size());
  for (auto& c : columns) columns_.push_back(lower(std::move(c)));
}

bool ResultSet::next() {
  // Past the end, current_ stays at rows_.size(), so later calls keep returning false and cell
  // throws instead of reading beyond the rows.
  if (current_ + 1 >= static_cast<long>(rows_.size())) {
    current_ = static_cast<long>(rows_.size());
    return false;
  }
  ++current_;
  return true;
}

size_t ResultSet::columnIndex(const std::string& column) const {
  // Both sides are lower-cased, so "PID" finds a column stored as "pid"; with duplicate names the
  // first one wins.
  const std::string wanted = lower(column);
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i] == wanted) return i;
  }
  throw AssassinSQLException("Column '" + column + "' not found.");
}

const std::optional<std::string>& ResultSet::cell(size_t index) const {
  if (current_ < 0 || current_ >= static_cast<long>(rows_.size())) {
    throw AssassinSQLException("No current row in result set.");
  }
  const auto& row = rows_[static_cast<size_t>(current_)];
  if (index >= row.size()) throw AssassinSQLException("Column index out of range.");
  return row[index];
}

std::optional<std::string> ResultSet::getString(const std::string& column) const {
  return cell(columnIndex(column));
}

int32_t ResultSet::getInt(const std::string& column) const {
  return static_cast<int32_t>(toLong(cell(columnIndex(column))));
}

int64_t ResultSet::getLong(const std::string& column) const {
  return toLong(cell(columnIndex(column)));
}

bool ResultSet::getBoolean(const std::string& column) const {
  const auto& text = cell(columnIndex(column));
  if (!text || text->empty()) return false;
  // Only the first character counts: "yes", "True" and "1" give true; "0", "no" and "false" give
  // false.
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>((*text)[0])));
  return c == '1' || c == 't' || c == 'y';
}

bool ResultSet::isNull(const std::string& column) const {
  return !cell(columnIndex(column)).has_value();
}

int32_t ResultSet::getInt(int position) const {
  return static_cast<int32_t>(getLong(position));
}

int64_t ResultSet::getLong(int position) const {
  // Positions start at 1, so 0 and negatives throw here; a position past the row's end throws in
  // cell.
  if (position < 1) throw AssassinSQLException("Column index out of range.");
  return toLong(cell(static_cast<size_t>(position - 1)));
}

void ResultSet::close() {
  rows_.clear();
  current_ = -1;
}

}  // namespace oxmere
