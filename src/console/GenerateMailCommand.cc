#include "console/GenerateMailCommand.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <variant>

#include "records/Assassin.h"
#include "state/AssassinState.h"
#include "state/AssassinStateViewer.h"
#include "base/PageFile.h"
#include "records/Player.h"
#include "plugin/Plugin.h"
#include "state/StateBuilder.h"
#include "base/Tools.h"
#include "exceptions/IOException.h"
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

void GenerateMailCommand::command(const PluginMap& plugins, const ParamMap& params, int64_t) {
  generateMail(plugins, params);
}

void GenerateMailCommand::generateMail(const PluginMap& plugins, const ParamMap& params) {
  StateMap states = StateBuilder(&plugins).buildStateAtTime(Tools::getNowTime());
  bool force = params.count("-a") > 0;
  std::optional<std::string> extraFile = textParam(params, "-e");
  std::string extra = extraFile ? Tools::readFile(*extraFile) : "";
  std::string output = textParam(params, "-o").value_or("email");
  if (output.empty()) throw IOException("no output file given to -o");

  std::string batch = sendEmails(states, plugins, force, extra);
  // Players' details: readable by the umpire only, and never half written.
  PageFile file(output, 0600);
  file.write(batch);
  file.write("\n");
  file.commit();
}

std::string GenerateMailCommand::sendEmails(const StateMap& states, const PluginMap& plugins,
                                            bool force, const std::string& extra) {
  std::string from = oneLine(Config::getConfig("vanilla", "from-address").value_or(""));
  std::string subject = oneLine(Config::getConfig("vanilla", "email-subject").value_or(""));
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

}  // namespace oxmere
