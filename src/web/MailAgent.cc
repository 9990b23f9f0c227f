#include "web/MailAgent.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>

#include "base/AsciiCase.h"
#include "base/ProgramRun.h"

namespace oxmere::mailagent {

namespace {

// Calls `line` with each line of `text`, without its line feed.
template <typename Line>
void eachLine(const std::string& text, Line line) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line(std::string_view(text.data() + start, end - start));
    start = end + 1;
  }
}

// Whether the agent's `delivered` is the batch's `recipient`: the agent adds its
// own domain to an address without one, and may change the case of either part.
bool sameAddress(const std::string& recipient, std::string_view delivered) {
  if (recipient.find('@') == std::string::npos)
    delivered = delivered.substr(0, delivered.find('@'));
  return asciiLower(recipient) == asciiLower(std::string(delivered));
}

// The address a delivery line of the agent names:
// "=> bob@example.org R=..." or "=> p0 <p0@example.org> R=...".
std::string_view deliveredTo(std::string_view line) {
  std::string_view to = line.substr(3, line.find(' ', 3) - 3);
  const size_t open = line.find(" <", 3), close = line.find("> ", 3);
  if (open != std::string_view::npos && close != std::string_view::npos && open < close &&
      close < line.find(" R="))
    to = line.substr(open + 2, close - open - 2);
  return to;
}

// Whether `word` is one of the agent's message ids: three groups of letters and
// digits joined by "-", the first of six ("1xdcq1-0008MF-1N", or the longer
// groups of newer Exims).
bool isMessageId(std::string_view word) {
  size_t groups = 1, first = 0;
  for (size_t i = 0; i < word.size(); i++) {
    const char c = word[i];
    if (c == '-') {
      if (i == 0 || word[i - 1] == '-') return false;
      if (groups++ == 1) first = i;
    } else if (!std::isalnum(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return groups == 3 && first == 6 && word.back() != '-';
}

}  // namespace

std::vector<std::string> recipientsOf(const std::string& batch) {
  std::vector<std::string> recipients;
  std::string to;
  bool inData = false;
  eachLine(batch, [&](std::string_view line) {
    if (inData) {
      inData = line != ".";
    } else if (line.starts_with("RCPT TO:")) {
      to = line.substr(8);
    } else if (line == "DATA") {
      inData = true;
      recipients.push_back(to);
    }
  });
  return recipients;
}

std::vector<std::string> messagesOf(const std::string& batch) {
  std::vector<std::string> messages;
  size_t start = 0;
  bool inData = false;
  for (size_t at = 0; at < batch.size();) {
    size_t end = batch.find('\n', at);
    end = end == std::string::npos ? batch.size() : end + 1;
    const std::string_view line(batch.data() + at, end - at);
    if (inData && (line == ".\n" || line == ".")) {
      messages.push_back(batch.substr(start, end - start));
      start = end;
      inData = false;
    } else if (!inData && (line == "DATA\n" || line == "DATA")) {
      inData = true;
    }
    at = end;
  }
  return messages;
}

std::string withoutLogLines(const std::string& errors) {
  std::string kept;
  bool inLog = false;
  eachLine(errors, [&](std::string_view line) {
    if (line.starts_with("LOG: ")) {
      inLog = true;
      return;
    }
    if (inLog && line.starts_with(" ")) return;
    inLog = false;
    // "2026-12-15 03:32:34 ..."
    const bool dated = line.size() > 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
                       line[13] == ':' && line[16] == ':' && line[19] == ' ' &&
                       std::isdigit(static_cast<unsigned char>(line[0]));
    if (dated || line.starts_with("delivering ")) return;
    kept.append(line);
    kept += '\n';
  });
  return kept;
}

AgentCount countAgentLog(const std::string& errors, const std::vector<std::string>& recipients) {
  AgentCount count;
  const int messages = static_cast<int>(recipients.size());
  count.deliveredEach.assign(messages, false);
  count.idEach.assign(messages, "");
  // The agent takes a message in ("<= "), delivers it, and only then takes the next;
  // a bounce it makes on the way is taken in ("<= <>") and delivered in between.
  // So a delivery line is the message's last taken in, unless the line names
  // another by its id, or a verbose agent's "delivering ID" does.
  int owner = -1;  // the batch's message whose deliveries follow; -1: none of ours
  const auto ownerOf = [&count](std::string_view id) {
    if (id.empty()) return -1;
    const auto at = std::find(count.idEach.begin(), count.idEach.end(), id);
    return at == count.idEach.end() ? -1 : static_cast<int>(at - count.idEach.begin());
  };
  eachLine(errors, [&](std::string_view line) {
    if (line.starts_with("delivering ")) {
      std::string_view id = line.substr(11);
      id = id.substr(0, id.find(' '));
      // The first one after a message of ours is taken in names it.
      if (owner >= 0 && count.idEach[owner].empty()) count.idEach[owner] = id;
      owner = ownerOf(id);
      return;
    }
    const bool indented = line.starts_with(" ");
    while (line.starts_with(" ")) line.remove_prefix(1);
    if (!indented) {
      // "2026-12-15 03:32:34 "
      if (line.size() <= 20 || line[4] != '-' || line[7] != '-' || line[10] != ' ' ||
          line[13] != ':' || line[16] != ':' || line[19] != ' ')
        return;
      line.remove_prefix(20);
    }
    // The main log's own form names the message before what happened to it.
    std::string_view id = line.substr(0, line.find(' '));
    if (isMessageId(id))
      line.remove_prefix(id.size() + 1);
    else
      id = {};
    if (line.starts_with("<= ")) {
      owner = -1;
      if (line.substr(3).starts_with("<> ")) return;  // a bounce: the agent's own message
      if (++count.accepted > messages) return;
      owner = count.accepted - 1;
      if (!id.empty()) count.idEach[owner] = id;
    } else if (line.starts_with("=> ")) {
      const int to = id.empty() ? owner : ownerOf(id);
      if (to < 0 || count.deliveredEach[to] || !sameAddress(recipients[to], deliveredTo(line)))
        return;
      count.deliveredEach[to] = true;
      ++count.delivered;
    }
  });
  return count;
}

AgentRecords agentRecords(const std::string& program) {
  AgentRecords records;
  // Its answer goes to standard error: a run's standard output is not kept.
  const ProgramRun asked =
      runProgram({"/bin/sh", "-c", "exec \"$0\" -bP spool_directory log_file_path 1>&2", program},
                 "/dev/null");
  if (!asked.succeeded()) return records;
  std::map<std::string, std::string> settings;
  eachLine(asked.errors, [&](std::string_view line) {
    const size_t eq = line.find(" = ");
    if (eq != std::string_view::npos)
      settings[std::string(line.substr(0, eq))] = line.substr(eq + 3);
  });
  records.spool = settings["spool_directory"];
  // Exim's default, and the files of a list of places that take the log's name.
  std::string places = settings["log_file_path"];
  if (places.empty() && !records.spool.empty()) places = records.spool + "/log/%slog";
  std::replace(places.begin(), places.end(), ':', '\n');
  eachLine(places, [&](std::string_view place) {
    const size_t name = place.find("%s");
    if (name == std::string_view::npos || !place.starts_with("/")) return;
    const std::string log =
        std::string(place.substr(0, name)) + "main" + std::string(place.substr(name + 2));
    struct stat st {};
    records.mainLogs.emplace_back(log, ::stat(log.c_str(), &st) == 0 ? st.st_size : 0);
  });
  return records;
}

void countAgentRecords(const AgentRecords& records, const std::vector<std::string>& recipients,
                       AgentCount& count) {
  // What the main logs gained since the send began: earlier sends are not this one.
  std::string mainLog;
  for (const auto& [log, from] : records.mainLogs) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A log that shrank was started afresh (rotated): all of it is new.
    in.seekg(size >= static_cast<std::streamoff>(from) ? static_cast<std::streamoff>(from) : 0);
    mainLog.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string& spool = records.spool;
  for (size_t i = 0; i < recipients.size(); i++) {
    const std::string& id = count.idEach[i];
    if (count.deliveredEach[i] || id.empty() || id.find('/') != std::string::npos) continue;
    bool found = false;
    // A split spool keeps each message under the sixth character of its id.
    for (const std::string& journal :
         {"/input/" + id + "-J",
          id.size() > 5 ? "/input/" + std::string(1, id[5]) + "/" + id + "-J" : std::string()}) {
      if (spool.empty() || journal.empty()) continue;
      std::ifstream in(spool + journal);
      for (std::string address; !found && std::getline(in, address);)
        found = sameAddress(recipients[i], address);
    }
    const std::string delivery = " " + id + " => ";
    eachLine(mainLog, [&](std::string_view line) {
      const size_t at = line.find(delivery);
      if (!found && at != std::string_view::npos)
        found = sameAddress(recipients[i], deliveredTo(line.substr(at + delivery.size() - 3)));
    });
    if (!found) continue;
    count.deliveredEach[i] = true;
    ++count.delivered;
  }
}

}  // namespace oxmere::mailagent
