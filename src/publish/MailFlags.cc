/*
 * Builds a record of what the plugins changed for each message, writes it as line-based text and
 * reads it back, and reverses those changes in the database. of() runs after the plugins' changes
 * are stored, because it reads their new ids. write() produces the text, read() parses it into a
 * Record, and isWhole() checks that the text was not cut short. undo() takes messages from such a
 * Record and removes or restores their rows through SQL in a single DatabaseBackend transaction.
 */
#include "publish/MailFlags.h"

#include <algorithm>
#include <string_view>

#include "base/Tools.h"
#include "exceptions/IOException.h"
#include "records/Assassin.h"
#include "records/Event.h"
#include "records/Player.h"
#include "records/StateChange.h"
#include "store/DatabaseBackend.h"
#include "store/RecordCache.h"

namespace oxmere {

namespace {

// The file's first line: a file of another kind (or another version) is refused
// rather than misread.
constexpr std::string_view kHeading = "vantrel mail flags 1";
// The last line: a file cut short (its writer killed) lacks it. Files of earlier
// versions lack it too, so only a reader that needs the whole asks (isWhole).
constexpr std::string_view kEnd = "end";

// Fields are separated by tabs and records by line feeds, so both (and the
// backslash that escapes them) are written as escapes inside a field.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      // The backslash is escaped too, so that unescaped() can tell an escaped tab from a literal
      // backslash followed by "t": text holding backslash-t is written as two backslashes and a
      // "t", and reads back the same.
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    // A lone backslash at the very end is kept as it stands.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    // An escaped character other than t, n or r stands for itself, so a doubled backslash yields
    // one.
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    // With no further tab, substr with npos takes the rest of the line. Even an empty line yields
    // one (empty) field, so read() can always look at f[0]; "added\t12" gives {"added", "12"}.
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

int number(std::string_view text) {
  // Only 1 to 9 plain digits are accepted, with no sign or space, so stoi cannot overflow an int
  // (999999999 is below 2^31).
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw IOException("The mail flags file holds a bad number: " + std::string(text));
  return std::stoi(std::string(text));
}

std::string ids(const std::vector<int>& list) {
  std::string out;
  // Joins the ids for an SQL IN list: {3, 7} gives quoted(3), then ", ", then quoted(7).
  for (int id : list) out += (out.empty() ? "" : ", ") + records::quoted(id);
  return out;
}

}  // namespace

MailFlags::Message MailFlags::of(const std::string& who,
                                 const std::vector<PluginConnector::Log::Entry>& changes) {
  Message message{who, {}, {}, {}};
  for (const PluginConnector::Log::Entry& entry : changes) {
    StateChange* change = entry.change;
    if (entry.attached) {
      // A change attached and detached again within the run was never stored.
      if (change->getScid() == 0 || change->getEvent() != entry.event) continue;
      message.added.push_back(change->getScid());
      // Each stored new event is listed only once, so undo() tries each carrier a single time.
      if (entry.newEvent && entry.event->getEid() != 0 &&
          std::find(message.carriers.begin(), message.carriers.end(), entry.event->getEid()) ==
              message.carriers.end())
        message.carriers.push_back(entry.event->getEid());
    } else if (change->getScid() != 0 && !entry.newEvent && change->getEvent() == nullptr) {
      Removed row;
      row.scid = change->getScid();
      row.event = entry.event->getEid();
      Assassin* assassin = change->getAssassin();
      // A change with no assassin is stored with 0 here.
      row.assassin = assassin ? assassin->getAid() : 0;
      row.processed = change->isProcessed();
      row.kind = change->getClassName();
      row.plugin = change->getPluginName();
      row.field = change->getFieldName();
      const StateChange::Value value = change->getValue();
      // The value is kept as text: an entity is stored through toString(), and any other value is
      // the string itself.
      if (const auto* record = std::get_if<CanonicalEntity*>(&value))
        row.value = (*record)->toString();
      else
        row.value = std::get<std::string>(value);
      message.removed.push_back(std::move(row));
    }
  }
  return message;
}

std::vector<MailFlags::Message> MailFlags::of(const std::vector<MailBatch::Letter>& letters) {
  std::vector<Message> messages;
  for (const MailBatch::Letter& letter : letters) {
    // A refused letter makes no message, so the records follow only the letters that were sent, in
    // order.
    if (letter.refused) continue;
    messages.push_back(
        of(letter.player->getName() + " <" + letter.player->getEmail() + ">", letter.changes));
  }
  return messages;
}

std::string MailFlags::write(const Record& record) {
  // The order is heading, then keep and batch, then the messages, then the end line; read()
  // accepts keep and batch only before the first message.
  std::string text = std::string(kHeading) + "\n";
  if (record.keep) text += "keep\n";
  if (!record.pendingBatch.empty()) text += "batch\t" + escaped(record.pendingBatch) + "\n";
  for (const Message& m : record.messages) {
    text += "message\t" + escaped(m.who) + "\n";
    // Each message's lines follow its "message" line; read() adds them to the latest message.
    for (int scid : m.added) text += "added\t" + std::to_string(scid) + "\n";
    for (int eid : m.carriers) text += "carrier\t" + std::to_string(eid) + "\n";
    for (const Removed& r : m.removed)
      text += "removed\t" + std::to_string(r.scid) + "\t" + std::to_string(r.event) + "\t" +
              std::to_string(r.assassin) + "\t" + (r.processed ? "1" : "0") + "\t" +
              escaped(r.kind) + "\t" + escaped(r.plugin) + "\t" + escaped(r.field) + "\t" +
              escaped(r.value) + "\n";
  }
  return text + std::string(kEnd) + "\n";
}

MailFlags::Record MailFlags::read(const std::string& text) {
  Record record;
  std::vector<Message>& messages = record.messages;
  size_t start = 0;
  bool first = true;
  // A last line without a line feed is still read.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (first) {
      if (line != kHeading) throw IOException("This is not a mail flags file.");
      first = false;
      continue;
    }
    // Whatever follows the end line is ignored.
    if (line == kEnd) break;
    const std::vector<std::string_view> f = fieldsOf(line);
    // What the whole batch is, before its first message.
    if (messages.empty() && f[0] == "keep" && f.size() == 1) {
      record.keep = true;
      continue;
    }
    // An empty batch name is not taken here. Before any message it then fails as a line naming no
    // message.
    if (messages.empty() && f[0] == "batch" && f.size() == 2 && !f[1].empty()) {
      record.pendingBatch = unescaped(f[1]);
      continue;
    }
    if (f[0] == "message" && f.size() == 2) {
      messages.push_back({unescaped(f[1]), {}, {}, {}});
      continue;
    }
    if (messages.empty()) throw IOException("The mail flags file names no message first.");
    Message& m = messages.back();
    if (f[0] == "added" && f.size() == 2) {
      m.added.push_back(number(f[1]));
    } else if (f[0] == "carrier" && f.size() == 2) {
      m.carriers.push_back(number(f[1]));
    } else if (f[0] == "removed" && f.size() == 9) {
      // The tag plus the eight fields write() puts on a removed line; processed is true only for
      // "1".
      m.removed.push_back({number(f[1]), number(f[2]), number(f[3]), f[4] == "1", unescaped(f[5]),
                           unescaped(f[6]), unescaped(f[7]), unescaped(f[8])});
    } else {
      throw IOException("The mail flags file holds a line it cannot read: " + std::string(line));
    }
  }
  // Empty text never reaches the heading check inside the loop, so it is refused here.
  if (first) throw IOException("This is not a mail flags file.");
  return record;
}

bool MailFlags::isWhole(const std::string& text) {
  // Both the heading line and a final "end" line must be present; a writer killed mid-file leaves
  // no trailing "end" line.
  return text.starts_with(std::string(kHeading) + "\n") &&
         text.ends_with("\n" + std::string(kEnd) + "\n");
}

void MailFlags::undo(const std::vector<const Message*>& messages) {
  const std::string sc = records::table("_statechanges");
  const std::string ev = records::table("_events");
  // All the statements for every message run inside one DatabaseBackend::transaction.
  DatabaseBackend::transaction([&] {
    for (const Message* m : messages) {
      if (!m->added.empty())
        DatabaseBackend::execute("DELETE FROM " + sc + " WHERE scid IN (" + ids(m->added) + ")");
      // A carrier made for the mail goes with its changes, unless something has
      // been attached to it since.
      for (int eid : m->carriers) {
        const std::string id = records::quoted(eid);
        // This runs after the added changes are deleted, so a carrier that held only those is
        // empty now. It is still kept while any state change, report or participant refers to it.
        DatabaseBackend::execute("DELETE FROM " + ev + " WHERE eid = " + id +
                                 " AND NOT EXISTS (SELECT 1 FROM " + sc + " WHERE event = " + id +
                                 ") AND NOT EXISTS (SELECT 1 FROM " + records::table("_reports") +
                                 " WHERE event = " + id + ") AND NOT EXISTS (SELECT 1 FROM " +
                                 records::table("_eventparticipants") + " WHERE eid = " + id + ")");
      }
      // Back under its own id, on its own event: only if neither has changed
      // since (the row not put back already, the event not deleted).
      for (const Removed& r : m->removed) {
        // INSERT from a SELECT on DUAL adds at most one row. It is skipped when the scid already
        // exists or the event is gone, so running undo() twice puts nothing back twice.
        DatabaseBackend::execute(
            "INSERT INTO " + sc +
            " (scid, class, event, assassin, pluginName, field, processed, value) SELECT " +
            records::quoted(r.scid) + ", '" + Tools::escape(r.kind) + "', " +
            records::quoted(r.event) + ", " + records::quoted(r.assassin) + ", '" +
            Tools::escape(r.plugin) + "', '" + Tools::escape(r.field) + "', '" +
            (r.processed ? "1" : "0") + "', '" + Tools::escape(r.value) + "' FROM DUAL WHERE " +
            "NOT EXISTS (SELECT 1 FROM " + sc + " WHERE scid = " + records::quoted(r.scid) +
            ") AND EXISTS (SELECT 1 FROM " + ev + " WHERE eid = " + records::quoted(r.event) + ")");
      }
    }
  });
}

}  // namespace oxmere
