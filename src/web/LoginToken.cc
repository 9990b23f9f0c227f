#include "web/LoginToken.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "base/GameSecret.h"
#include "base/KeyFiles.h"
#include "base/KeyFolder.h"
#include "base/Tools.h"
#include "base/WholeNumber.h"
#include "exceptions/IOException.h"
#include "store/DatabaseBackend.h"
#include "store/RecordCache.h"

namespace oxmere {

const char* const LoginToken::kSecretFile = GameSecret::kFile;
const char* const LoginToken::kEndedFolder = ".login-ended.d";
const char* const LoginToken::kEndedFile = ".login-ended";

namespace {

IOException failure(const std::string& what, const std::string& path) {
  return IOException("Cannot " + what + " " + path + ": " + std::strerror(errno));
}

// An ended token's name in kEndedFolder: its expiry first, so that an expired entry
// is known by its name alone, then a keyed hash, so that no name tells the token.
std::string entryName(int64_t expiry, const std::string& token) {
  return std::to_string(expiry) + "-" + GameSecret::sign("ended|" + token);
}

// A sweep reads the whole folder, so a log-out sweeps only when the last sweep is
// ten minutes old: an expired entry does no harm meanwhile (an expired token is
// refused before it is looked up).
const KeyFolder& endedFolder() {
  static const KeyFolder folder(LoginToken::kEndedFolder, 10 * 60 * 1000);
  return folder;
}

// The lines of the list an earlier version kept.
std::vector<std::string> listedTokens() {
  std::vector<std::string> tokens;
  std::istringstream lines(readKeyFile(LoginToken::kEndedFile));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) tokens.push_back(line);
  return tokens;
}

// Drops the entries expired at `now`, unless the folder was swept lately.
void dropExpired(int64_t now) {
  endedFolder().sweep(now, [now](const std::string& name) {
    const size_t dash = name.find('-');
    if (dash == std::string::npos) return;
    const std::optional<int64_t> expiry =
        parseWhole<int64_t, NumberRule::kExact>(name.substr(0, dash));
    if (expiry && *expiry <= now) unlink(endedFolder().path(name).c_str());
  });
}

}  // namespace

std::string LoginToken::sign(const std::string& address, const std::string& password,
                             const std::string& stamp) {
  // Lengths first, so that no two (address, stamp, password) give the same bytes.
  return GameSecret::sign(std::to_string(address.size()) + ":" + address + "|" + stamp + "|" +
                          std::to_string(password.size()) + ":" + password);
}

std::string LoginToken::make(int pid, const std::string& address, const std::string& password,
                             int64_t expiry) {
  const std::string stamp = std::to_string(expiry) + "." + std::to_string(pid);
  return stamp + "." + sign(address, password, stamp);
}

std::optional<int64_t> LoginToken::expiryOf(const std::string& token) {
  const size_t dot = token.find('.');
  if (dot == std::string::npos) return std::nullopt;
  return parseWhole<int64_t, NumberRule::kExact>(token.substr(0, dot));
}

bool LoginToken::ended(const std::string& token) {
  const std::optional<int64_t> expiry = expiryOf(token);
  // Without an expiry it is no token, and logs nobody in.
  if (!expiry) return false;
  const std::string path = endedFolder().path(entryName(*expiry, token));
  if (access(path.c_str(), F_OK) == 0) return true;
  if (errno != ENOENT) throw failure("read", path);
  for (const std::string& line : listedTokens())
    if (GameSecret::same(line, token)) return true;
  return false;
}

bool LoginToken::check(const std::string& address, const std::string& token, int64_t now) {
  const std::optional<int64_t> expiry = expiryOf(token);
  if (address.empty() || !expiry || *expiry <= now || ended(token)) return false;
  // The signature follows the last dot; the row's id, when there is one, the first.
  const size_t last = token.rfind('.');
  const std::string stamp = token.substr(0, last);
  const std::string mac = token.substr(last + 1);
  const auto signedWith = [&](const std::optional<std::string>& password) {
    return password && !password->empty() && GameSecret::same(sign(address, *password, stamp), mac);
  };
  const size_t first = stamp.find('.');
  const std::optional<int> pid =
      first == std::string::npos
          ? std::nullopt
          : parseWhole<int, NumberRule::kExact>(std::string_view(stamp).substr(first + 1));
  if (pid) {
    ResultSet row =
        DatabaseBackend::query("SELECT email, password FROM " + records::table("_players") +
                               " WHERE pid = " + std::to_string(*pid));
    if (row.next() && row.getString("email") == address && signedWith(row.getString("password")))
      return true;
  }
  ResultSet rows =
      DatabaseBackend::query("SELECT password FROM " + records::table("_players") +
                             " WHERE BINARY email = BINARY '" + Tools::escape(address) + "'");
  bool valid = false;
  while (rows.next())
    if (signedWith(rows.getString("password"))) valid = true;
  return valid;
}

void LoginToken::end(const std::string& token, int64_t now) {
  const std::optional<int64_t> expiry = expiryOf(token);
  // A token that has expired already, or is not one, needs no entry.
  if (!expiry || *expiry <= now) return;
  endedFolder().make();
  // The entry is the whole record: once its name is in the folder the token is
  // ended, and a killed writer leaves either the name or nothing.
  endedFolder().addEmpty(entryName(*expiry, token));
  // An earlier version's list moves into the folder, its entries first.
  carryOverKeyFile(kEndedFile, [now](const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const std::optional<int64_t> until = expiryOf(line);
      if (until && *until > now) endedFolder().addEmpty(entryName(*until, line));
    }
    // Before the list goes.
    endedFolder().sync();
  });
  endedFolder().sync();
  dropExpired(now);
}

}  // namespace oxmere
