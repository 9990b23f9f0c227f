// The mail batches: one batch SMTP message per living, active assassin that needs
// mail (every one when forced), for a mail transfer agent to read with "-bS".
// Nothing is sent here. Asking the plugins whether mail is needed and for their
// texts may make them attach state changes, which the caller's commit writes.
// The console's batch (compose) and the web program's differ only in the lines
// around the player's letter; both build the letters and envelopes here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugin/PluginConnector.h"
#include "plugin/PluginMap.h"
#include "state/StateMap.h"

namespace oxmere {

class Player;
class StateChangeSnapshot;

class MailBatch {
 public:
  // What one player is told: the details block, then each plugin's text after a
  // line of dashes. Not yet dot-stuffed.
  struct Letter {
    Player* player;
    std::string text;
    // The player's address is one the mail transfer agent would refuse
    // (email::deliverable): no plugin was asked about them (so none marked
    // anything as sent), `text` is empty and no batch holds them.
    bool refused = false;
    // What the plugins attached and detached while asked about this player and
    // writing their parts (a password marked as sent, markers cleared), in order.
    std::vector<PluginConnector::Log::Entry> changes;
  };
  // The letters of every living, active assassin that needs mail, in the state
  // map's order. With `emptyParts` false a plugin's empty text adds no dash line.
  // A player whose address the agent would refuse gets a refused letter, whether
  // forced or not: Exim abandons the rest of a batch at the first such address.
  // `read`, when given, is what `states` were built from (StateBuilder::
  // getChangesRead): the plugins replay it instead of reading the changes again.
  static std::vector<Letter> letters(const StateMap& states, const PluginMap& plugins, bool force,
                                     bool emptyParts, const StateChangeSnapshot* read = nullptr);
  // One message: the envelope lines, "DATA", `content` with every line that
  // begins with "." given one more, and the closing "." line.
  static std::string message(const std::string& from, const std::string& to,
                             const std::string& content);
  // The configured sender, kept on one line (a line break would start a new
  // SMTP command in the batch).
  static std::string sender();

  // The header lines every message of a batch begins with, the console's and the
  // web program's alike: "From:" the sender, "Subject:" the configured subject
  // (as encoded-words when it is not ASCII), the lines that name the body UTF-8
  // sent as 8-bit text, then the empty line that ends the headers. No "To:": the
  // address stands on the "RCPT TO:" line alone.
  static std::string headers();

  // The messages one after the other; `extra` stands between the headers and the
  // player's details of every message. `read` as for letters. `made`, when given,
  // receives the letters, the refused ones included.
  static std::string compose(const StateMap& states, const PluginMap& plugins, bool force,
                             const std::string& extra, const StateChangeSnapshot* read = nullptr,
                             std::vector<Letter>* made = nullptr);
  // The regular file that writeFile(path) would replace, links followed: `path`
  // itself when nothing is there yet. nullopt when writeFile writes through instead
  // (standard output and its kin, a pipe, a device, a dangling link).
  static std::optional<std::string> replacedFile(const std::string& path);
  // `batch` as it is, ending with its last message's "." line, which is what the
  // agent's "-bS" reads without an error (a batch of no message: one empty line).
  // It replaces a regular file at `path` whole, readable by its owner only (it
  // holds the players' details). A symlink is kept and the file it names
  // replaced; standard output, a pipe or a device is written through.
  // IOException when it can't.
  static void writeFile(const std::string& path, const std::string& batch);
};

}  // namespace oxmere
