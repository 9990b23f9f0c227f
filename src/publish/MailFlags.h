// What making each message of a mail batch changed in the game: the state changes
// the plugins attached (a password marked as mailed) and detached (new-targets
// markers cleared) while they were asked about that player. It is kept in a file
// beside the batch until the batch is sent; then the changes made for the messages
// that were not delivered are undone, so the next batch holds those players again,
// with the same text. Undoing is safe against what happened meanwhile: it removes
// only rows this batch added and puts back only rows it removed; so it is safe too
// for a record whose changes were never committed (the database never gives an id
// out twice, and the rows it would put back are still there).
#pragma once

#include <string>
#include <vector>

#include "plugin/PluginConnector.h"
#include "publish/MailBatch.h"

namespace oxmere {

class MailFlags {
 public:
  // A stored state change that making a message detached, as its row held it.
  struct Removed {
    int scid = 0;
    int event = 0;
    int assassin = 0;
    bool processed = false;
    std::string kind, plugin, field, value;
  };
  struct Message {
    std::string who;               // "Name <address>", for the page
    std::vector<int> added;        // state changes attached and stored
    std::vector<int> carriers;     // events made to carry them
    std::vector<Removed> removed;  // state changes detached and deleted
  };

  // What the file holds.
  struct Record {
    // The batch was forced or carries the umpire's text: its messages that are not
    // delivered are kept, as they are, for sending again, with their flags; a
    // Generate Mail would not make them again. Otherwise the flags are given back.
    bool keep = false;
    // While the batch is being made: the name (without folder) of its temporary
    // file, which is renamed or linked to the batch's name once this is committed.
    std::string pendingBatch;
    // One per message of the batch, in its order.
    std::vector<Message> messages;
  };

  // The record of one message from what its plugins did (MailBatch::Letter's
  // changes). Call it after those changes were stored: it reads their new ids.
  static Message of(const std::string& who,
                    const std::vector<PluginConnector::Log::Entry>& changes);
  // The records of the messages made of `letters` (those refused by the address
  // rule make none), in the batch's order.
  static std::vector<Message> of(const std::vector<MailBatch::Letter>& letters);

  // The file's text, and back. IOException for a text this did not write.
  static std::string write(const Record& record);
  static Record read(const std::string& text);
  // Whether `text` is a whole file as write() makes it: not cut short.
  static bool isWhole(const std::string& text);

  // Undoes what making these messages changed, in one transaction: their added
  // changes and carrier events (a carrier only while it carries nothing else) are
  // deleted, their removed changes put back where their event still exists.
  static void undo(const std::vector<const Message*>& messages);
};

}  // namespace oxmere
