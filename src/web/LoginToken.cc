#include "web/LoginToken.h"

#include <sstream>
#include <vector>

#include "base/GameSecret.h"
#include "base/KeyFiles.h"
#include "base/Tools.h"
#include "base/WholeNumber.h"
#include "store/DatabaseBackend.h"
#include "store/RecordCache.h"

namespace oxmere {

const char* const LoginToken::kSecretFile = GameSecret::kFile;
const char* const LoginToken::kEndedFile = ".login-ended";

namespace {

std::vector<std::string> endedTokens() {
  std::vector<std::string> tokens;
  std::istringstream lines(readKeyFile(LoginToken::kEndedFile));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) tokens.push_back(line);
  return tokens;
}

}  // namespace

std::string LoginToken::sign(const std::string& address, const std::string& password,
                             const std::string& expiry) {
  // Lengths first, so that no two (address, expiry, password) give the same bytes.
  return GameSecret::sign(std::to_string(address.size()) + ":" + address + "|" + expiry + "|" +
                          std::to_string(password.size()) + ":" + password);
}

std::string LoginToken::make(const std::string& address, const std::string& password,
                             int64_t expiry) {
  const std::string when = std::to_string(expiry);
  return when + "." + sign(address, password, when);
}

std::optional<int64_t> LoginToken::expiryOf(const std::string& token) {
  const size_t dot = token.find('.');
  if (dot == std::string::npos) return std::nullopt;
  return parseWhole<int64_t, NumberRule::kExact>(token.substr(0, dot));
}

bool LoginToken::ended(const std::string& token) {
  for (const std::string& line : endedTokens())
    if (GameSecret::same(line, token)) return true;
  return false;
}

bool LoginToken::check(const std::string& address, const std::string& token, int64_t now) {
  const std::optional<int64_t> expiry = expiryOf(token);
  if (address.empty() || !expiry || *expiry <= now || ended(token)) return false;
  const size_t dot = token.find('.');
  const std::string when = token.substr(0, dot);
  const std::string mac = token.substr(dot + 1);
  ResultSet rows =
      DatabaseBackend::query("SELECT password FROM " + records::table("_players") +
                             " WHERE BINARY email = BINARY '" + Tools::escape(address) + "'");
  bool valid = false;
  while (rows.next()) {
    const std::optional<std::string> password = rows.getString("password");
    if (!password || password->empty()) continue;
    if (GameSecret::same(sign(address, *password, when), mac)) valid = true;
  }
  return valid;
}

void LoginToken::end(const std::string& token, int64_t now) {
  const std::optional<int64_t> expiry = expiryOf(token);
  // A token that has expired already, or is not one, needs no entry.
  if (!expiry || *expiry <= now || token.find('\n') != std::string::npos) return;
  const KeyFileLock lock;
  std::string kept;
  bool listed = false;
  for (const std::string& line : endedTokens()) {
    const std::optional<int64_t> until = expiryOf(line);
    if (!until || *until <= now) continue;
    if (line == token) listed = true;
    kept += line + "\n";
  }
  if (!listed) kept += token + "\n";
  replaceKeyFile(kEndedFile, kept);
}

}  // namespace oxmere
