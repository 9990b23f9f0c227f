// Class-level helpers that every part of the system uses: the acting time of the
// run, the time texts, escaping for SQL string literals and XML, placeholder
// filling, running an external program, and the version banner. No instances.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxmere {

class Tools {
 public:
  Tools() = delete;

  static const std::string NAME;
  static const std::string VERSION;
  static const std::string RELEASENAME;
  static const std::string VERSIONSTRING;

  // Acting time in ms since 1970 UTC. A plain read: 0 until a front end sets it.
  static int64_t getNowTime();
  static void setNowTime(int64_t millis);
  static void setNowTime(std::chrono::system_clock::time_point time);
  // Parses "d-M-yyyy H:mm:ss"; on failure throws TimeParseException and keeps the old time.
  static void setNowTime(const std::string& text);

  // "d-M-yyyy H:mm:ss" in the local time zone.
  static std::string formatTime(int64_t millis);
  // The same appended to `out`: a listing writes one for each of thousands of records.
  static void appendTime(std::string& out, int64_t millis);
  // Reads "d-M-yyyy H:mm:ss" (leading zeros optional) in the local time zone.
  // Throws TimeParseException on anything else, out-of-range fields (day 32,
  // 30 February, hour 24) and trailing text included. A wall-clock time that
  // occurs twice (summer time ending) is read as its first occurrence.
  static int64_t unFormatTime(const std::string& text);
  static std::string prettyDateAndTime(int64_t millis);  // "d MMM, HH:mm a"
  static std::string prettyDate(int64_t millis);         // "EEEE, d MMMM"
  static std::string prettyTime(int64_t millis);         // "HH:mm a"

  // Safe between single quotes in a MySQL statement (backslash escapes).
  static std::string escape(const std::string& text);
  // Safe as XML character data; entity references already in the text are kept.
  // Both escapers leave out the characters XML forbids (base/XmlChars.h): rows
  // stored before such text was refused must still make well-formed pages.
  static std::string escapeXML(const std::string& text);
  static std::optional<std::string> escapeXML(const std::optional<std::string>& text);
  // Every "&", "<", ">" and '"' escaped, entity references in the text too; with
  // `apostrophe`, "'" as well (safe inside single-quoted attribute values).
  static std::string escapeWhole(const std::string& text, bool apostrophe = false);
  // The same appended to `out`.
  static void appendEscapedWhole(std::string& out, const std::string& text,
                                 bool apostrophe = false);
  // A name as a quoted DOT (graph) identifier: a quote or backslash inside would
  // end or bend the string and break the graph, so both are escaped.
  static std::string dotQuoted(const std::string& name);
  // Walks the "[key]"s of `text` as replace() fills them: `plain` gets each stretch
  // of text between them, `key` each key, whose value is looked up by the caller.
  // Values are never walked again, so a value holding "[P1]" stays as it is; an
  // unclosed "[" ends the walk, and the rest is plain text.
  template <class Plain, class Key>
  static void walkPlaceholders(const std::string& text, Plain plain, Key key) {
    size_t from = 0;
    for (;;) {
      const size_t open = text.find('[', from);
      const size_t close = open == std::string::npos ? open : text.find(']', open + 1);
      if (close == std::string::npos) {
        plain(std::string_view(text).substr(from));
        return;
      }
      plain(std::string_view(text).substr(from, open - from));
      key(std::string_view(text).substr(open + 1, close - open - 1));
      from = close + 1;
    }
  }
  // Replaces every "[key]" by map[key]; unknown keys and inserted text stay as they are.
  static std::string replace(const std::string& text,
                             const std::map<std::string, std::string>& values);
  // The same, filling keys only while the text grows by at most `growth` bytes in
  // all: from the first value that would take it past that on, every "[key]"
  // stays as written. A text that players write cannot grow without bound.
  static std::string replace(const std::string& text,
                             const std::map<std::string, std::string>& values, size_t growth);
  // The same with each key's value given by `lookup(key)`, asked only while keys
  // are still filled: a std::optional<std::string_view> (nullopt: the key has no
  // value) that need last only until the next call.
  template <class Lookup>
  static std::string replaceWith(const std::string& text, Lookup lookup, size_t growth) {
    std::string result;
    result.reserve(text.size());
    bool filling = true;
    walkPlaceholders(
        text, [&result](std::string_view plain) { result += plain; },
        [&](std::string_view key) {
          std::optional<std::string_view> value;
          if (filling) value = lookup(key);
          // Each key filled gives up its own "[key]" bytes and takes its value's.
          if (value && value->size() > key.size() + 2) {
            const size_t more = value->size() - (key.size() + 2);
            if (more > growth) {
              filling = false;
              value.reset();
            } else {
              growth -= more;
            }
          }
          if (value) {
            result += *value;
          } else {
            result += '[';
            result += key;
            result += ']';
          }
        });
    return result;
  }
  // How many bytes replace(text, values) adds to the text, without making it: the
  // sum, over the keys whose value is longer than "[key]", of the difference. This
  // is the growth that the bounded replace() counts.
  static size_t replacementGrowth(const std::string& text,
                                  const std::map<std::string, std::string>& values);

  // The whole content of a file; IOException naming the file when it can't be read.
  static std::string readFile(const std::string& name);

  // Runs argv[0] (looked up on PATH unless it holds a slash) without a shell and
  // waits for it. Stdin is `inputFile` or empty, stdout is discarded, stderr is
  // copied line by line to ours. Failures to start, and non-zero exits, are
  // reported on stderr as one "vantrel: " line. True when the program ran and
  // exited with status 0, so a caller whose output depends on it can refuse it.
  static bool exec(const std::vector<std::string>& argv,
                   const std::optional<std::string>& inputFile = std::nullopt);

 private:
  static int64_t nowtime;
};

}  // namespace oxmere
