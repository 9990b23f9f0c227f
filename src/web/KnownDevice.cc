/*
 * Builds and checks the known-device cookie. make() joins the expiry, the id and a signature;
 * check() splits a value at its first two dots and signs the address, id and expiry text again to
 * compare. cookieName() keys the name on the lowercased address, so the name and signature agree
 * whatever case the address is typed in.
 */
#include "web/KnownDevice.h"

#include "base/AsciiCase.h"
#include "base/GameSecret.h"
#include "base/WholeNumber.h"

namespace oxmere {

const char* const KnownDevice::kCookiePrefix = "authdevice";

namespace {

constexpr size_t kIdBytes = 16;
constexpr size_t kNameHashLength = 16;

}  // namespace

std::string KnownDevice::cookieName(const std::string& address) {
  // The "device-cookie|" tag keeps this hash apart from sign()'s "device|" inputs; only the first
  // 16 characters are kept.
  return kCookiePrefix +
         GameSecret::sign("device-cookie|" + asciiLower(address)).substr(0, kNameHashLength);
}

std::string KnownDevice::freshId() { return GameSecret::randomHex(kIdBytes); }

std::string KnownDevice::sign(const std::string& address, const std::string& id,
                              const std::string& expiry) {
  // Lengths first, so that no two (address, id, expiry) give the same bytes.
  const std::string lower = asciiLower(address);
  return GameSecret::sign("device|" + std::to_string(lower.size()) + ":" + lower + "|" +
                          std::to_string(id.size()) + ":" + id + "|" + expiry);
}

std::string KnownDevice::make(const std::string& address, const std::string& id, int64_t expiry) {
  const std::string when = std::to_string(expiry);
  return when + "." + id + "." + sign(address, id, when);
}

std::optional<int64_t> KnownDevice::expiryOf(const std::string& cookie) {
  // With no '.', the whole value is parsed.
  return parseWhole<int64_t, NumberRule::kExact>(cookie.substr(0, cookie.find('.')));
}

std::optional<std::string> KnownDevice::check(const std::string& address, const std::string& cookie,
                                              int64_t now) {
  const size_t first = cookie.find('.');
  // Without a first dot, npos carries through and the value is refused.
  const size_t second = first == std::string::npos ? first : cookie.find('.', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string when = cookie.substr(0, first);
  const std::string id = cookie.substr(first + 1, second - first - 1);
  const std::optional<int64_t> expiry = parseWhole<int64_t, NumberRule::kExact>(when);
  // An expiry equal to now already counts as expired; the signature covers the expiry text exactly
  // as sent.
  if (!expiry || *expiry <= now || id.empty() ||
      !GameSecret::same(sign(address, id, when), cookie.substr(second + 1)))
    return std::nullopt;
  return id;
}

}  // namespace oxmere
