#include "base/Tools.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ProgramRun.h"
#include "base/WriteAll.h"
#include "base/XmlChars.h"
#include "exceptions/IOException.h"
#include "exceptions/TimeParseException.h"

namespace oxmere {

const std::string Tools::NAME = "KTB Vantrel";
const std::string Tools::VERSION = "0.2";
const std::string Tools::RELEASENAME = "Wicket";
const std::string Tools::VERSIONSTRING = NAME + " v" + VERSION + " (" + RELEASENAME + ")";

int64_t Tools::nowtime = 0;

namespace {

// Our own tables: page texts must be English whatever locale the server runs in.
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
const char* const kMonthAbbrevs[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

std::tm localFields(int64_t millis) {
  // Floor division, so instants before 1970 still fall in the right second.
  int64_t seconds = millis / 1000;
  if (millis % 1000 < 0) --seconds;
  time_t t = static_cast<time_t>(seconds);
  std::tm fields{};
  localtime_r(&t, &fields);
  return fields;
}

std::string formatted(const char* format, auto... args) {
  char buffer[128];
  int n = std::snprintf(buffer, sizeof buffer, format, args...);
  return std::string(buffer, n < 0 ? 0 : std::min<size_t>(n, sizeof buffer - 1));
}

const char* marker(const std::tm& fields) { return fields.tm_hour < 12 ? "AM" : "PM"; }

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

[[noreturn]] void unparseable(const std::string& text) {
  throw TimeParseException("Unparseable date: \"" + text + "\"");
}

// Reads a run of digits at `pos` followed by `separator` ('\0' for the end).
int readField(const std::string& text, size_t& pos, char separator) {
  size_t start = pos;
  int value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (pos - start >= 9) unparseable(text);
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == start) unparseable(text);
  if (separator == '\0') {
    if (pos != text.size()) unparseable(text);
  } else {
    if (pos >= text.size() || text[pos] != separator) unparseable(text);
    ++pos;
  }
  return value;
}

bool sameFields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

void diagnostic(const std::string& text) {
  std::string line = "vantrel: " + text + "\n";
  std::fflush(stderr);
  writeAll(STDERR_FILENO, line);  // nothing more to do if stderr is gone
}

}  // namespace

int64_t Tools::getNowTime() { return nowtime; }

void Tools::setNowTime(int64_t millis) { nowtime = millis; }

void Tools::setNowTime(std::chrono::system_clock::time_point time) {
  nowtime = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

void Tools::setNowTime(const std::string& text) { nowtime = unFormatTime(text); }

std::string Tools::formatTime(int64_t millis) {
  std::string out;
  appendTime(out, millis);
  return out;
}

void Tools::appendTime(std::string& out, int64_t millis) {
  const std::tm f = localFields(millis);
  const int year = f.tm_year + 1900;
  if (year < 0 || year > 9999) {
    out += formatted("%d-%d-%04d %d:%02d:%02d", f.tm_mday, f.tm_mon + 1, year, f.tm_hour, f.tm_min,
                     f.tm_sec);
    return;
  }
  // Written from a table of two-digit pairs: through snprintf this took four
  // fifths of an event picker's listing text, and digit by digit half of it.
  static constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  char text[24];
  char* p = text;
  auto two = [&p](int value) {  // 0 to 99, always two digits
    std::memcpy(p, &kPairs[2 * value], 2);
    p += 2;
  };
  auto oneOrTwo = [&p, &two](int value) {  // 0 to 99, no leading zero
    if (value < 10) {
      *p++ = static_cast<char>('0' + value);
    } else {
      two(value);
    }
  };
  oneOrTwo(f.tm_mday);
  *p++ = '-';
  oneOrTwo(f.tm_mon + 1);
  *p++ = '-';
  two(year / 100);
  two(year % 100);
  *p++ = ' ';
  oneOrTwo(f.tm_hour);
  *p++ = ':';
  two(f.tm_min);
  *p++ = ':';
  two(f.tm_sec);
  out.append(text, p);
}

int64_t Tools::unFormatTime(const std::string& text) {
  size_t pos = 0;
  std::tm wanted{};
  int day = readField(text, pos, '-');
  int month = readField(text, pos, '-');
  int year = readField(text, pos, ' ');
  int hour = readField(text, pos, ':');
  int minute = readField(text, pos, ':');
  int second = readField(text, pos, '\0');
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
    unparseable(text);
  }
  wanted.tm_year = year - 1900;
  wanted.tm_mon = month - 1;
  wanted.tm_mday = day;
  wanted.tm_hour = hour;
  wanted.tm_min = minute;
  wanted.tm_sec = second;

  // A wall-clock time seen twice when summer time ends is taken at its first
  // occurrence, whatever mktime would guess; one skipped when it begins is moved
  // forward by the zone's rules.
  bool found = false;
  time_t best = 0;
  for (int dst : {0, 1}) {
    std::tm attempt = wanted;
    attempt.tm_isdst = dst;
    time_t t = std::mktime(&attempt);
    std::tm back{};
    if (localtime_r(&t, &back) && sameFields(back, wanted) && (!found || t < best)) {
      best = t;
      found = true;
    }
  }
  if (!found) {
    std::tm attempt = wanted;
    attempt.tm_isdst = -1;
    best = std::mktime(&attempt);
  }
  return static_cast<int64_t>(best) * 1000;
}

std::string Tools::prettyDateAndTime(int64_t millis) {
  std::tm f = localFields(millis);
  return formatted("%d %s, %02d:%02d %s", f.tm_mday, kMonthAbbrevs[f.tm_mon], f.tm_hour, f.tm_min,
                   marker(f));
}

std::string Tools::prettyDate(int64_t millis) {
  std::tm f = localFields(millis);
  return formatted("%s, %d %s", kWeekdayNames[f.tm_wday], f.tm_mday, kMonthNames[f.tm_mon]);
}

std::string Tools::prettyTime(int64_t millis) {
  std::tm f = localFields(millis);
  return formatted("%02d:%02d %s", f.tm_hour, f.tm_min, marker(f));
}

std::string Tools::escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\032':
        out += "\\Z";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Tools::escapeXML(const std::string& text) {
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::string out;
  out.reserve(text.size() + 8);
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    const size_t length = xmlchars::allowedAt(text, i);
    if (length != 1) {
      // A character beyond ASCII is copied whole; what XML cannot hold is left
      // out, since no escape can make it XML.
      if (length) out.append(text, i, length);
      i += length ? length : 1;
      continue;
    }
    if (c == '"') {
      out += "&quot;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      size_t end = i + 1;
      while (end < text.size() && isLetter(text[end])) ++end;
      if (end > i + 1 && end < text.size() && text[end] == ';') {
        // Already an entity reference: keep it whole.
        out.append(text, i, end + 1 - i);
        i = end + 1;
        continue;
      }
      out += "&amp;";
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

std::optional<std::string> Tools::escapeXML(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return escapeXML(*text);
}

std::string Tools::escapeWhole(const std::string& text, bool apostrophe) {
  std::string out;
  out.reserve(text.size() + 16);
  appendEscapedWhole(out, text, apostrophe);
  return out;
}

void Tools::appendEscapedWhole(std::string& out, const std::string& text, bool apostrophe) {
  // Plain ASCII goes over in runs, not byte by byte: an event picker escapes a
  // megabyte of listing texts.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[c] = c != '&' && c != '<' && c != '>' && c != '"';
    return table;
  }();
  auto plain = [apostrophe](unsigned char c) { return kPlain[c] && (c != '\'' || !apostrophe); };
  // Whether any of the eight bytes of `w` is not plain: tested a word at a time,
  // the bytes of a run are then found one by one only near its end.
  auto anyNotPlain = [apostrophe](uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    // A byte of (x - 1) & ~x has its high bit set where x's byte is 0 (or, past
    // the first, may be set by its borrow: enough to say whether there is any).
    auto zeros = [](uint64_t x) { return (x - kOnes) & ~x; };
    uint64_t found = w | ((w - kOnes * 0x20) & ~w) | zeros(w ^ (kOnes * '&')) |
                     zeros(w ^ (kOnes * '<')) | zeros(w ^ (kOnes * '>')) | zeros(w ^ (kOnes * '"'));
    if (apostrophe) found |= zeros(w ^ (kOnes * '\''));
    return (found & (kOnes * 0x80)) != 0;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    size_t run = i;
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor compares them at once: the
    // first byte that is not plain ends the run.
    {
      const __m128i space = _mm_set1_epi8(0x20), amp = _mm_set1_epi8('&'),
                    lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), quot = _mm_set1_epi8('"'),
                    apos = _mm_set1_epi8(apostrophe ? '\'' : '&');
      for (; run + 16 <= text.size(); run += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + run));
        // Signed, bytes from 0x80 up are negative: below the blank, as controls are.
        const __m128i odd =
            _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, amp)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, quot), _mm_cmpeq_epi8(v, apos))));
        if (const int mask = _mm_movemask_epi8(odd)) {
          run += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
          break;
        }
      }
    }
#endif
    for (uint64_t w; run + 8 <= text.size(); run += 8) {
      std::memcpy(&w, text.data() + run, 8);
      if (anyNotPlain(w)) break;
    }
    while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text, i, run - i);
      i = run;
      if (i == text.size()) break;
    }
    const size_t length = xmlchars::allowedAt(text, i);
    if (length != 1) {
      if (length) out.append(text, i, length);
      i += length ? length - 1 : 0;
      continue;
    }
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        if (apostrophe) {
          out += "&#39;";
          break;
        }
        [[fallthrough]];
      default:
        out += c;
    }
  }
}

std::string Tools::dotQuoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Tools::replace(const std::string& text,
                           const std::map<std::string, std::string>& values) {
  return replace(text, values, std::string::npos);
}

std::string Tools::replace(const std::string& text,
                           const std::map<std::string, std::string>& values, size_t growth) {
  return replaceWith(
      text,
      [&values](std::string_view key) -> std::optional<std::string_view> {
        auto it = values.find(std::string(key));
        if (it == values.end()) return std::nullopt;
        return it->second;
      },
      growth);
}

size_t Tools::replacementGrowth(const std::string& text,
                                const std::map<std::string, std::string>& values) {
  size_t growth = 0;
  walkPlaceholders(
      text, [](std::string_view) {},
      [&](std::string_view key) {
        auto it = values.find(std::string(key));
        if (it != values.end() && it->second.size() > key.size() + 2)
          growth += it->second.size() - (key.size() + 2);
      });
  return growth;
}

bool Tools::exec(const std::vector<std::string>& argv,
                 const std::optional<std::string>& inputFile) {
  // Copy whole lines as they come, so the program's messages interleave with ours.
  std::string pending;
  const ProgramRun run = runProgram(argv, inputFile, [&pending](std::string_view piece) {
    pending.append(piece);
    size_t lineEnd = pending.rfind('\n');
    if (lineEnd != std::string::npos) {
      writeAll(STDERR_FILENO, std::string_view(pending).substr(0, lineEnd + 1));
      pending.erase(0, lineEnd + 1);
    }
  });
  if (!pending.empty()) {
    pending += '\n';
    writeAll(STDERR_FILENO, pending);
  }
  if (!run.started) {
    diagnostic(run.errors);
    return false;
  }
  const std::string& program = argv[0];
  if (run.signal != 0) {
    diagnostic(program + " was killed by signal " + std::to_string(run.signal) + " (" +
               strsignal(run.signal) + ")");
    return false;
  }
  if (run.status != 0) {
    diagnostic(program + " exited with status " + std::to_string(run.status));
    return false;
  }
  return true;
}

std::string Tools::readFile(const std::string& name) {
  // Plain reads, so that whatever the system refuses to read (a directory opens
  // but fails with EISDIR) is an error and never an empty text.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IOException(name + ": " + std::strerror(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      throw IOException(name + ": " + std::strerror(error));
    }
  }
  ::close(fd);
  return text;
}

}  // namespace oxmere
