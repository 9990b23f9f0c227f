#include "publish/MailBatch.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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
  MailRunScope(const PluginMap& plugins, const ViewMap& views) {
    for (const auto& [name, plugin] : plugins) {
      plugin->beginMailRun(views);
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

std::string MailBatch::compose(const StateMap& states, const PluginMap& plugins, bool force,
                               const std::string& extra) {
  std::string from = oneLine(Config::getVanillaSetting("from-address"));
  std::string subject = oneLine(Config::getVanillaSetting("email-subject"));
  ViewMap views = viewerifyStateMap(states);
  MailRunScope run(plugins, views);
  std::string batch;
  for (const auto& [assassin, state] : states) {
    if (!state->isAlive() || !state->isActive()) continue;
    AssassinStateViewer view = state->getStateViewer();
    bool needed = force;
    for (auto it = plugins.begin(); !needed && it != plugins.end(); ++it) {
      needed = it->second->playerNeedsEmail(view);
    }
    if (!needed) continue;
    Player* player = assassin->getPlayer();
    if (!player) continue;  // nobody to write to

    std::string body = "From: " + from + "\n" + "Subject: " + subject + "\n";
    // The empty line ends the headers; the extra text belongs to the message.
    body += extra.empty() ? "\n" : "\n" + extra + "\n";
    body += "Your Details:\n";
    body += "           Name: " + player->getName() + "\n";
    body += "        Address: " + player->getAddress() + "\n";
    body += "        College: " + player->getCollege() + "\n";
    body += "   Water Status: " + player->getWaterStatus() + "\n";
    body += "          Notes: " + player->getNotes() + "\n";
    for (const auto& [name, plugin] : plugins) {
      if (auto text = plugin->generateEmail(view, views))
        body += "\n" + std::string(16, '-') + "\n" + *text;
    }
    batch += "MAIL FROM:" + from + "\n" + "RCPT TO:" + oneLine(player->getEmail()) + "\n" +
             "DATA\n" + dotStuffed(body) + "\n\n.\n";
  }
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

void MailBatch::writeFile(const std::string& path, const std::string& batch) {
  const std::string text = batch + "\n";
  // "/dev/stdout" and its kin stand for a descriptor the caller already opened
  // (maybe with ">>"); replacing the file behind it would lose that.
  if (path.starts_with("/dev/") || path.starts_with("/proc/")) {
    writeThrough(path, text);
    return;
  }
  std::string target = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // The link stays; the batch goes to the file it names.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
      writeThrough(path, text);  // a dangling link: its file is made through it
      return;
    }
    target = resolved;
  }
  struct stat file {};
  if (::stat(target.c_str(), &file) == 0 && !S_ISREG(file.st_mode)) {
    writeThrough(target, text);
    return;
  }
  PageFile out(target, 0600);
  out.raw(text);
  out.commit();
}

}  // namespace oxmere
