#include "publish/MailBatch.h"

#include "base/PageFile.h"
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

}  // namespace

std::string MailBatch::compose(const StateMap& states, const PluginMap& plugins, bool force,
                               const std::string& extra) {
  std::string from = oneLine(Config::getVanillaSetting("from-address"));
  std::string subject = oneLine(Config::getVanillaSetting("email-subject"));
  ViewMap views = viewerifyStateMap(states);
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

void MailBatch::writeFile(const std::string& path, const std::string& batch) {
  PageFile file(path, 0600);
  file.raw(batch);
  file.raw("\n");
  file.commit();
}

}  // namespace oxmere
