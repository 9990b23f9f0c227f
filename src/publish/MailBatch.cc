#include "publish/MailBatch.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/EmailAddress.h"
#include "base/PageFile.h"
#include "base/WriteAll.h"
#include "exceptions/IOException.h"
#include "plugin/Plugin.h"
#include "records/Assassin.h"
#include "records/Player.h"
#include "state/AssassinState.h"
#include "state/AssassinStateViewer.h"
#include "xml/Config.h"

namespace oxmere {

namespace {

// A line break in an address or the subject would start a new SMTP command or
// header in the batch; such values are kept on their one line.
std::string oneLine(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// A header line is at most this long, its line feed left out.
constexpr size_t kHeaderLineLimit = 76;

// A header text that is not plain ASCII, as encoded-words (base64 of UTF-8),
// folded onto as many lines as the limit needs. Each word holds whole characters
// only: a reader decodes every word on its own. `taken` is how much of the first
// line the header's name has used. Plain ASCII stays as it is, unless it holds
// "=?", which a reader would take for the start of a word.
std::string encodedWords(const std::string& text, size_t taken) {
  const bool plain = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain && text.find("=?") == std::string::npos) return text;
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string open = "=?UTF-8?B?", close = "?=";
  std::string out;
  size_t at = 0;
  do {
    // Base64 turns each 3 bytes into 4 characters.
    const size_t room = kHeaderLineLimit - taken - open.size() - close.size();
    size_t end = std::min(text.size(), at + room / 4 * 3);
    // Never cut a character: back up to the first byte of the one cut.
    while (end < text.size() && end > at + 1 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      end--;
    std::string word = open;
    for (size_t i = at; i < end; i += 3) {
      const size_t n = std::min<size_t>(3, end - i);
      uint32_t bits = 0;
      for (size_t k = 0; k < 3; k++)
        bits = bits << 8 | (k < n ? static_cast<unsigned char>(text[i + k]) : 0);
      for (size_t k = 0; k < 4; k++) word += k <= n ? kDigits[(bits >> (18 - 6 * k)) & 63] : '=';
    }
    out += (at == 0 ? "" : "\n ") + word + close;
    at = end;
    taken = 1;  // a folded line begins with one blank
  } while (at < text.size());
  return out;
}

// SMTP transparency: a line of the message that begins with "." gets another.
std::string dotStuffed(const std::string& body) {
  std::string out;
  bool lineStart = true;
  for (char c : body) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

// Brackets a mail run for every plugin: begun on entry, ended on every way out.
class MailRunScope {
 public:
  MailRunScope(const PluginMap& plugins, const ViewMap& views, const StateChangeSnapshot* read) {
    for (const auto& [name, plugin] : plugins) {
      plugin->beginMailRun(views, read);
      begun_.push_back(plugin);
    }
  }
  ~MailRunScope() {
    for (Plugin* plugin : begun_) plugin->endMailRun();
  }
  MailRunScope(const MailRunScope&) = delete;
  MailRunScope& operator=(const MailRunScope&) = delete;

 private:
  std::vector<Plugin*> begun_;
};

}  // namespace

std::vector<MailBatch::Letter> MailBatch::letters(const StateMap& states, const PluginMap& plugins,
                                                  bool force, bool emptyParts,
                                                  const StateChangeSnapshot* read) {
  ViewMap views = viewerifyStateMap(states);
  MailRunScope run(plugins, views, read);
  std::vector<Letter> found;
  for (const auto& [assassin, state] : states) {
    if (!state->isAlive() || !state->isActive()) continue;
    Player* player = assassin->getPlayer();
    if (!player) continue;  // nobody to write to
    if (!email::deliverable(player->getEmail())) {
      found.push_back({player, "", true, {}});
      continue;
    }
    AssassinStateViewer view = state->getStateViewer();
    PluginConnector::Log log;
    bool needed = force;
    for (auto it = plugins.begin(); !needed && it != plugins.end(); ++it) {
      needed = it->second->playerNeedsEmail(view);
    }
    if (!needed) continue;

    std::string text = "Your Details:\n";
    text += "           Name: " + player->getName() + "\n";
    text += "        Address: " + player->getAddress() + "\n";
    text += "        College: " + player->getCollege() + "\n";
    text += "   Water Status: " + player->getWaterStatus() + "\n";
    text += "          Notes: " + player->getNotes() + "\n";
    for (const auto& [name, plugin] : plugins) {
      std::optional<std::string> part = plugin->generateEmail(view, views);
      if (part && (emptyParts || !part->empty()))
        text += "\n" + std::string(16, '-') + "\n" + *part;
    }
    found.push_back({player, std::move(text), false, log.entries()});
  }
  return found;
}

std::string MailBatch::message(const std::string& from, const std::string& to,
                               const std::string& content) {
  return "MAIL FROM:" + from + "\n" + "RCPT TO:" + oneLine(to) + "\n" + "DATA\n" +
         dotStuffed(content) + ".\n";
}

std::string MailBatch::sender() { return oneLine(Config::getVanillaSetting("from-address")); }

std::string MailBatch::headers() {
  const std::string subject = "Subject: ";
  return "From: " + sender() + "\n" + subject +
         encodedWords(oneLine(Config::getVanillaSetting("email-subject")), subject.size()) +
         "\n"
         // The letters hold names and texts as typed: UTF-8, sent as it is.
         "MIME-Version: 1.0\n"
         "Content-Type: text/plain; charset=UTF-8\n"
         "Content-Transfer-Encoding: 8bit\n"
         "\n";
}

std::string MailBatch::compose(const StateMap& states, const PluginMap& plugins, bool force,
                               const std::string& extra, const StateChangeSnapshot* read,
                               std::vector<Letter>* made) {
  const std::string from = sender();
  const std::string head = headers();
  std::vector<Letter> all = letters(states, plugins, force, true, read);
  std::string batch;
  for (const Letter& letter : all) {
    if (letter.refused) continue;
    const std::string content = head + (extra.empty() ? "" : extra + "\n") + letter.text + "\n\n";
    batch += message(from, letter.player->getEmail(), content);
  }
  if (made) *made = std::move(all);
  return batch;
}

namespace {

// Straight into `path`: standard output, a pipe, a device or a link's new file
// cannot be replaced by a rename, only written.
void writeThrough(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) throw IOException("cannot write " + path + ": " + std::strerror(errno));
  int err = writeAll(fd, text);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) throw IOException("cannot write " + path + ": " + std::strerror(err));
}

}  // namespace

std::optional<std::string> MailBatch::replacedFile(const std::string& path) {
  // "/dev/stdout" and its kin stand for a descriptor the caller already opened
  // (maybe with ">>"); replacing the file behind it would lose that.
  if (path.starts_with("/dev/") || path.starts_with("/proc/")) return std::nullopt;
  std::string target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // The link stays; the batch goes to the file it names (a dangling link's file
    // is made through it).
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    target = resolved;
  }
  struct stat file {};
  if (::stat(target.c_str(), &file) == 0 && !S_ISREG(file.st_mode)) return std::nullopt;
  return target;
}

void MailBatch::writeFile(const std::string& path, const std::string& batch) {
  // The agent takes any line after a message's "." as a command: an empty one
  // ends its run with an error, although every message went. A batch without a
  // message is still a file of one empty line, which nobody sends.
  const std::string text = batch.empty() ? "\n" : batch;
  const std::optional<std::string> target = replacedFile(path);
  if (!target) {
    writeThrough(path, text);
    return;
  }
  PageFile out(*target, 0600);
  out.raw(text);
  out.commit();
}

}  // namespace oxmere
