/*
 * Builds a ResultSet from one of three sources. Rows given as strings are moved into one shared
 * OwnedRows block whose pointer arrays take the same layout as rows given with their own owner.
 * Streamed rows are pulled through the fetch callback. Every source stores lower-cased column
 * names, so a lookup by name only folds the name asked for. Every read goes through cell(), which
 * takes the streamed row or rows_[current_] and turns a null pointer into nullopt; the typed
 * getters then convert the text with toLong or truth.
 */
#include "store/ResultSet.h"

#include <algorithm>
#include <cctype>

#include "base/WholeNumber.h"
#include "exceptions/AssassinSQLException.h"

namespace oxmere {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// `lowered` is already lower case. Column names are ASCII; this runs for every
// cell read by name, so it avoids the locale-aware tolower.
bool sameName(const std::string& lowered, const std::string& name) {
  // Only A to Z are folded, so "EventID" matches "eventid", but any other byte must match exactly.
  if (lowered.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered[i] != c) return false;
  }
  return true;
}

// Fallback for text the digit loop rejects: it reads a leading number, and text with none gives 0.
[[gnu::noinline]] int64_t parsedLong(std::string_view text) {
  return parseWhole<int64_t, NumberRule::kLeading>(text).value_or(0);
}

// Empty and anything without a leading number give 0.
inline int64_t toLong(std::string_view text) {
  // Ids and times are digits alone, read here without the general parser: a
  // picker reads a hundred thousand of them.
  if (text.empty() || text.size() > 18) return parsedLong(text);
  // With at most 18 digits the largest value is 999,999,999,999,999,999, below 2^63 (about
  // 9.22e18), so this loop cannot overflow.
  int64_t value = 0;
  for (char c : text) {
    // The unsigned subtraction wraps any byte below '0' to a huge value, so one comparison rejects
    // both sides: "-5" goes to parsedLong.
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
    if (digit > 9) return parsedLong(text);
    value = value * 10 + digit;
  }
  return value;
}

// NULL reads as 0 too.
int64_t toLong(std::optional<std::string_view> text) { return text ? toLong(*text) : 0; }

bool truth(std::optional<std::string_view> text) {
  if (!text || text->empty()) return false;
  // Only the first character counts: "True", "yes" and "10" read true; "0", "no" and "false" read
  // false.
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>((*text)[0])));
  return c == '1' || c == 't' || c == 'y';
}

// The rows given as strings, with the pointer arrays that address them.
struct OwnedRows {
  // Row after row, so cell c of row r is at r * width + c.
  std::vector<std::optional<std::string>> cells;
  std::vector<const char*> pointers;
};

}  // namespace

ResultSet::ResultSet(std::vector<std::string> columns,
                     std::vector<std::vector<std::optional<std::string>>> rows) {
  columns_.reserve(columns.size());
  // Lowered once here, so columnIndex never lowers the stored names again.
  for (auto& c : columns) columns_.push_back(lower(std::move(c)));
  const size_t width = columns_.size();
  auto owned = std::make_shared<OwnedRows>();
  owned->cells.reserve(rows.size() * width);
  for (auto& row : rows) {
    // Pads short rows with NULL cells and cuts long ones, so the r * width arithmetic below holds
    // for every row.
    row.resize(width);
    for (auto& value : row) owned->cells.push_back(std::move(value));
  }
  // Pointers are taken only once every string has its final place.
  owned->pointers.reserve(owned->cells.size());
  lengths_.reserve(owned->cells.size());
  for (const auto& value : owned->cells) {
    // Moving the shared_ptr into owner_ later leaves OwnedRows in place, so these pointers stay
    // valid until close().
    owned->pointers.push_back(value ? value->data() : nullptr);
    lengths_.push_back(value ? static_cast<uint32_t>(value->size()) : 0);
  }
  rows_.reserve(rows.size());
  // With width 3, row 2 starts at pointers[6].
  for (size_t r = 0; r < rows.size(); ++r) rows_.push_back(owned->pointers.data() + r * width);
  owner_ = std::move(owned);
}

ResultSet::ResultSet(std::vector<std::string> columns, std::vector<const char* const*> rows,
                     std::vector<uint32_t> lengths, std::shared_ptr<const void> owner)
    : rows_(std::move(rows)), lengths_(std::move(lengths)), owner_(std::move(owner)) {
  columns_.reserve(columns.size());
  for (auto& c : columns) columns_.push_back(lower(std::move(c)));
}

ResultSet::ResultSet(std::vector<std::string> columns, Fetch fetch, void* context,
                     std::shared_ptr<void> owner)
    : owner_(std::move(owner)), fetch_(fetch), context_(context), streaming_(true) {
  columns_.reserve(columns.size());
  for (auto& c : columns) columns_.push_back(lower(std::move(c)));
}

bool ResultSet::next() {
  if (streaming_) {
    // close() clears fetch_, so after the end, further calls keep returning false without calling
    // fetch again.
    if (fetch_ && fetch_(context_, streamRow_, streamLengths_)) return true;
    // Past the end: the connection may take the next statement.
    close();
    return false;
  }
  // current_ is parked at the row count. With two rows: -1 to 0, 0 to 1, and then false with
  // current_ = 2, so cell() then throws rather than reading past the end.
  if (current_ + 1 >= static_cast<long>(rows_.size())) {
    current_ = static_cast<long>(rows_.size());
    return false;
  }
  ++current_;
  return true;
}

// A linear scan in which the first matching column wins when a name occurs twice.
size_t ResultSet::columnIndex(const std::string& column) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (sameName(columns_[i], column)) return i;
  }
  throw AssassinSQLException("Column '" + column + "' not found.");
}

std::optional<std::string_view> ResultSet::cell(size_t index) const {
  if (streaming_) {
    // streamRow_ is null before the first next() and after close().
    if (streamRow_ == nullptr) throw AssassinSQLException("No current row in result set.");
    if (index >= columns_.size()) throw AssassinSQLException("Column index out of range.");
    const char* data = streamRow_[index];
    if (data == nullptr) return std::nullopt;
    return std::string_view(data, streamLengths_[index]);
  }
  if (current_ < 0 || current_ >= static_cast<long>(rows_.size())) {
    throw AssassinSQLException("No current row in result set.");
  }
  if (index >= columns_.size()) throw AssassinSQLException("Column index out of range.");
  const size_t row = static_cast<size_t>(current_);
  const char* data = rows_[row][index];
  if (data == nullptr) return std::nullopt;
  // With 3 columns, row 1, column 2 is lengths_[5].
  return std::string_view(data, lengths_[row * columns_.size() + index]);
}

std::optional<std::string> ResultSet::getString(const std::string& column) const {
  auto text = cell(columnIndex(column));
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string_view> ResultSet::getView(const std::string& column) const {
  return cell(columnIndex(column));
}

int32_t ResultSet::getInt(const std::string& column) const {
  // Narrowed by static_cast, so a value outside the int32 range does not read as itself.
  return static_cast<int32_t>(toLong(cell(columnIndex(column))));
}

int64_t ResultSet::getLong(const std::string& column) const {
  return toLong(cell(columnIndex(column)));
}

bool ResultSet::getBoolean(const std::string& column) const {
  return truth(cell(columnIndex(column)));
}

bool ResultSet::isNull(const std::string& column) const {
  // NULL and empty both read as 0 or false through the typed getters; only this tells them apart.
  return !cell(columnIndex(column)).has_value();
}

int ResultSet::findColumn(const std::string& column) const {
  return static_cast<int>(columnIndex(column)) + 1;
}

std::optional<std::string_view> ResultSet::getView(int position) const {
  // Zero and negative positions are refused here; cell() checks the upper bound.
  if (position < 1) throw AssassinSQLException("Column index out of range.");
  return cell(static_cast<size_t>(position - 1));
}

int32_t ResultSet::getInt(int position) const { return static_cast<int32_t>(getLong(position)); }

int64_t ResultSet::getLong(int position) const {
  // A streamed row's cell read in place, without the optional of cell(): the
  // listings read every id of their rows by position.
  if (streaming_ && streamRow_ != nullptr && position >= 1 &&
      static_cast<size_t>(position) <= columns_.size()) {
    // Any other case, including a position out of range, goes through getView so that cell()
    // throws.
    const char* data = streamRow_[position - 1];
    return data == nullptr ? 0 : toLong(std::string_view(data, streamLengths_[position - 1]));
  }
  return toLong(getView(position));
}

bool ResultSet::getBoolean(int position) const { return truth(getView(position)); }

void ResultSet::close() {
  // Once the pointers and owner_ are cleared, any view taken earlier dangles. Resetting current_
  // to -1 with rows_ empty makes next() return false from then on.
  fetch_ = nullptr;
  context_ = nullptr;
  streamRow_ = nullptr;
  streamLengths_ = nullptr;
  rows_.clear();
  lengths_.clear();
  owner_.reset();
  current_ = -1;
}

}  // namespace oxmere
