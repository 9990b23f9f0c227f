/*
 * Holds the request's log-in user and secret as statics, and makes and checks signed form tokens.
 * A token is a mark (the form's made time, then random hex), a signature over user, secret,
 * command and mark, a signature over user, command, mark and layout, then the layout in hex.
 * readFormToken splits a token at fixed offsets and requires the layout signature to match for the
 * current user. It reports separately whether the secret signature still matches, so a form made
 * under an older secret is still read but is not current.
 */
#include "plugin/WebRequestState.h"

#include <functional>
#include <vector>

#include "base/Clock.h"
#include "base/GameSecret.h"
#include "records/Viewer.h"
#include "store/CanonicalEntity.h"

namespace oxmere {

std::string WebRequestState::authuser;
std::string WebRequestState::authpw;
bool WebRequestState::customnowtime = false;
std::optional<std::string> WebRequestState::rootuser;
const char* const WebRequestState::kFormTokenField = "formtoken";

namespace {

// A mark: when its form was made (wall-clock milliseconds, kMadeLength hex digits),
// then random bytes, so that no two forms share one.
constexpr size_t kMadeLength = 12;
constexpr size_t kMarkRandomBytes = 10;
// 12 + 2 * 10 = 32 hex digits; a token is therefore at least 32 + 2 * 64 = 160 characters, and the
// layout hex makes up the rest.
constexpr size_t kMarkLength = kMadeLength + 2 * kMarkRandomBytes;
// Lower-case hex of an HMAC-SHA256.
constexpr size_t kMacLength = 64;

// Two lower-case digits per byte, high nibble first; byte 0x3a gives "3a".
std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The inverse of hex, taking lower-case digits only: odd length or any other character gives
// nullopt, so "3A" is refused, and empty text gives an empty string.
std::optional<std::string> unhex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

std::string freshMark() {
  static const char kDigits[] = "0123456789abcdef";
  auto made = static_cast<uint64_t>(Clock::currentTimeMillis());
  std::string mark(kMadeLength, '0');
  // Writes the low 48 bits of the millisecond clock as 12 hex digits, last digit first,
  // zero-padded; 0x1a2 gives "0000000001a2", and higher bits are dropped.
  for (size_t i = kMadeLength; i-- > 0; made >>= 4) mark[i] = kDigits[made & 15];
  return mark + GameSecret::randomHex(kMarkRandomBytes);
}

// When the form of `mark` was made; `mark` is hex of kMarkLength digits.
int64_t madeOf(const std::string& mark) {
  // Reads the 12 digits back and expects lower-case hex; readFormToken passes the mark through
  // unhex before calling it.
  int64_t made = 0;
  for (size_t i = 0; i < kMadeLength; ++i) {
    const char c = mark[i];
    made = made * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return made;
}

// Lengths first, so that no two (user, log-in, command) give the same bytes.
std::string loginMessage(const std::string& user, const std::string& login,
                         const std::string& command, const std::string& mark) {
  // For user "ab", log-in "c", command "x" and mark M this gives "form|2:ab|1:c|1:x|M".
  return "form|" + std::to_string(user.size()) + ":" + user + "|" +
         std::to_string(login.size()) + ":" + login + "|" + std::to_string(command.size()) +
         ":" + command + "|" + mark;
}

std::string formMessage(const std::string& user, const std::string& command,
                        const std::string& mark, const std::string& layoutHex) {
  // Binds the layout to user, command and mark but not to the log-in secret, so this signature
  // still matches after the secret changes.
  return "formof|" + std::to_string(user.size()) + ":" + user + "|" +
         std::to_string(command.size()) + ":" + command + "|" + mark + "|" + layoutHex;
}

std::string makeToken(const std::function<std::string(const std::string&)>& sign,
                      const std::string& user, const std::string& login,
                      const std::string& command, const std::string& layout,
                      const std::string& mark) {
  // Mark, log-in signature, form signature, layout hex, in that order; readFormToken cuts at fixed
  // offsets, so each signature must be kMacLength characters.
  const std::string layoutHex = hex(layout);
  return mark + sign(loginMessage(user, login, command, mark)) +
         sign(formMessage(user, command, mark, layoutHex)) + layoutHex;
}

}  // namespace

bool WebRequestState::formUsed = false;
std::string WebRequestState::carriedMark;

bool WebRequestState::isRootUser() {
  // An empty rootuser never matches, so no user becomes root through an empty setting.
  return rootuser && !rootuser->empty() && *rootuser == authuser;
}

std::string WebRequestState::formToken(const std::string& command, const std::string& layout) {
  // Without both user and secret there is nothing to sign; the empty token is later refused by
  // readFormToken as too short.
  if (authuser.empty() || authpw.empty()) return "";
  // A carried mark is one this game made and signed, read back from a form's token.
  const std::string mark = carriedMark.size() == kMarkLength ? carriedMark : freshMark();
  return makeToken([](const std::string& m) { return GameSecret::sign(m); }, authuser, authpw,
                   command, layout, mark);
}

std::string WebRequestState::formTokenWith(const std::string& key, const std::string& user,
                                           const std::string& login,
                                           const std::string& command) {
  // Signs with the given key, user and log-in rather than the request's statics, with a fresh mark
  // and an empty layout, whose hex is empty.
  return makeToken([&key](const std::string& m) { return GameSecret::signWith(key, m); }, user,
                   login, command, "", freshMark());
}

std::optional<WebRequestState::FormTokenParts> WebRequestState::readFormToken(
    const std::string& command, const std::string& token) {
  // Needs a user and room for the mark and both signatures; a token of exactly 160 characters has
  // an empty layout.
  if (authuser.empty() || token.size() < kMarkLength + 2 * kMacLength) return std::nullopt;
  const std::string mark = token.substr(0, kMarkLength);
  const std::string loginMac = token.substr(kMarkLength, kMacLength);
  const std::string formMac = token.substr(kMarkLength + kMacLength, kMacLength);
  const std::string layoutHex = token.substr(kMarkLength + 2 * kMacLength);
  const std::optional<std::string> layout = unhex(layoutHex);
  // The form signature must match, the layout hex must decode, and the mark must be lower-case hex
  // as madeOf needs.
  if (!layout || !unhex(mark) ||
      !GameSecret::same(GameSecret::sign(formMessage(authuser, command, mark, layoutHex)),
                        formMac))
    return std::nullopt;
  // The log-in signature decides only current: a token signed under an older secret, or read while
  // the secret is empty, comes back with current false.
  const bool current =
      !authpw.empty() &&
      GameSecret::same(GameSecret::sign(loginMessage(authuser, authpw, command, mark)), loginMac);
  return FormTokenParts{mark, *layout, current, madeOf(mark)};
}

bool WebRequestState::checkFormToken(const std::string& command, const std::string& token) {
  const std::optional<FormTokenParts> parts = readFormToken(command, token);
  // Only a token whose log-in signature matches the present user and secret passes.
  return parts && parts->current;
}

// Turns records into views for plugin commands; text is copied, and any other kind of value at the
// top level is left out of the result.
ParamMap WebRequestState::viewerifyParamMap(const ParamMap& params) {
  ParamMap result;
  for (const auto& [key, value] : params) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      result[key] = *text;
    } else if (const auto* record = std::get_if<CanonicalEntity*>(&value)) {
      // A null record drops its key entirely; a record whose getViewer gives nullptr keeps its key
      // as monostate.
      if (!*record) continue;
      std::shared_ptr<Viewer> view = (*record)->getViewer();
      if (view) {
        result[key] = view;
      } else {
        result[key] = std::monostate();
      }
    } else if (const auto* list = std::get_if<std::vector<ParamItem>>(&value)) {
      std::vector<ParamItem> items;
      for (const ParamItem& item : *list) {
        if (const auto* itemText = std::get_if<std::string>(&item)) {
          items.emplace_back(*itemText);
        } else if (const auto* itemRecord = std::get_if<CanonicalEntity*>(&item)) {
          // Inside a list a null record becomes monostate rather than being dropped, so item
          // positions stay as given; items of any other kind are left out.
          std::shared_ptr<Viewer> view = *itemRecord ? (*itemRecord)->getViewer() : nullptr;
          if (view) {
            items.emplace_back(view);
          } else {
            items.emplace_back(std::monostate());
          }
        }
      }
      result[key] = std::move(items);
    }
  }
  return result;
}

}  // namespace oxmere
