#include "base/EmailAddress.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "base/Utf8.h"

namespace oxmere::email {

namespace {

// The character that starts at `at`, whole (its bytes when they are no UTF-8).
std::string characterAt(const std::string& text, size_t at) {
  const size_t length = utf8SequenceAt(text, at);
  return text.substr(at, length == 0 ? 1 : length);
}

bool atomCharacter(unsigned char c) {
  return std::isalnum(c) || c >= 0x80 ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

bool hostCharacter(unsigned char c) { return c < 0x80 && (std::isalnum(c) || c == '-'); }

// Whether `text` is pieces joined by single dots: no empty piece, so no leading,
// trailing or doubled dot.
bool dotsBetweenPieces(std::string_view text) {
  return !text.empty() && text.front() != '.' && text.back() != '.' &&
         text.find("..") == std::string_view::npos;
}

// Why the agent would refuse a non-empty `address` on "RCPT TO:"; nullopt when
// it takes it. Exim, given such an address in a batch, answers "501" and drops
// every message after it.
std::optional<std::string> undeliverable(const std::string& address) {
  const size_t at = address.find('@');
  const std::string local = address.substr(0, at);
  if (local.empty()) return "it has nothing before the \"@\".";
  for (size_t i = 0; i < local.size(); i++) {
    const auto c = static_cast<unsigned char>(local[i]);
    if (c != '.' && !atomCharacter(c))
      return "it holds \"" + characterAt(local, i) +
             "\" before the \"@\", which mail cannot carry there.";
  }
  if (!dotsBetweenPieces(local))
    return "its part before the \"@\" begins or ends with a dot, or holds two in a row.";
  if (at == std::string::npos) return std::nullopt;
  const std::string host = address.substr(at + 1);
  if (host.empty()) return "it has nothing after the \"@\".";
  if (host.find('@') != std::string::npos) return "it holds more than one \"@\".";
  for (size_t i = 0; i < host.size(); i++) {
    const auto c = static_cast<unsigned char>(host[i]);
    if (c != '.' && !hostCharacter(c))
      return "its host name holds \"" + characterAt(host, i) +
             "\": a host name is written with the letters a to z, digits, hyphens and dots "
             "(other letters in its xn-- form).";
  }
  if (!dotsBetweenPieces(host))
    return "its host name begins or ends with a dot, or holds two in a row.";
  for (size_t i = 0; i < host.size(); i++) {
    if (host[i] != '-') continue;
    if (i == 0 || i + 1 == host.size() || host[i - 1] == '.' || host[i + 1] == '.')
      return "a part of its host name begins or ends with a hyphen.";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> refusal(const std::string& what, const std::string& address) {
  if (address.empty()) return std::nullopt;
  std::string why;
  if (address.find_first_of("\r\n") != std::string::npos) {
    why = "it holds a line break.";
  } else if (address.find_first_of(" \t") != std::string::npos) {
    why = "it holds a blank.";
  } else if (const std::optional<char32_t> unseen = firstUnseen(address)) {
    // Typed or pasted along unseen, it makes an address that looks right but
    // reaches nobody, and a log-in that never matches.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*unseen));
    why = std::string("it holds ") + code + ", a character that does not show.";
  } else if (address.find('@') == std::string::npos) {
    why = "it has no \"@\".";
  } else if (const std::optional<std::string> refused = undeliverable(address)) {
    why = *refused;
  } else {
    return std::nullopt;
  }
  return what + " \"" + address + "\" is not an e-mail address: " + why;
}

bool deliverable(const std::string& address) {
  return !address.empty() && !undeliverable(address);
}

}  // namespace oxmere::email
