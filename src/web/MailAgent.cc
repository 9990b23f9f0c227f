#include "web/MailAgent.h"

#include <algorithm>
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

AgentCount countAgentLog(const std::string& errors, const std::vector<std::string>& recipients) {
  AgentCount count;
  count.deliveredEach.assign(recipients.size(), false);
  count.idEach.assign(recipients.size(), "");
  eachLine(errors, [&](std::string_view line) {
    // A verbose agent names each message it takes up, the last one taken in.
    if (line.starts_with("delivering ") && count.accepted > 0 &&
        count.accepted <= static_cast<int>(recipients.size())) {
      const std::string_view id = line.substr(11);
      count.idEach[count.accepted - 1] = id.substr(0, id.find(' '));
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
    if (line.starts_with("<= ")) {
      if (!line.substr(3).starts_with("<> R=")) ++count.accepted;
    } else if (line.starts_with("=> ")) {
      const std::string_view to = deliveredTo(line);
      for (size_t i = 0; i < recipients.size(); i++) {
        if (count.deliveredEach[i] || !sameAddress(recipients[i], to)) continue;
        count.deliveredEach[i] = true;
        ++count.delivered;
        break;
      }
    }
  });
  return count;
}

void countAgentRecords(const std::string& program, const std::vector<std::string>& recipients,
                       AgentCount& count) {
  // Its answer goes to standard error: a run's standard output is not kept.
  const ProgramRun asked =
      runProgram({"/bin/sh", "-c", "exec \"$0\" -bP spool_directory log_file_path 1>&2", program},
                 "/dev/null");
  if (!asked.succeeded()) return;
  std::map<std::string, std::string> settings;
  eachLine(asked.errors, [&](std::string_view line) {
    const size_t eq = line.find(" = ");
    if (eq != std::string_view::npos)
      settings[std::string(line.substr(0, eq))] = line.substr(eq + 3);
  });
  const std::string spool = settings["spool_directory"];
  // Exim's default, and the files of a list of places that take the log's name.
  std::vector<std::string> logs;
  std::string places = settings["log_file_path"];
  if (places.empty() && !spool.empty()) places = spool + "/log/%slog";
  std::replace(places.begin(), places.end(), ':', '\n');
  eachLine(places, [&](std::string_view place) {
    const size_t name = place.find("%s");
    if (name != std::string_view::npos && place.starts_with("/"))
      logs.push_back(std::string(place.substr(0, name)) + "main" +
                     std::string(place.substr(name + 2)));
  });
  std::string mainLog;
  for (const std::string& log : logs) {
    std::ifstream in(log, std::ios::binary);
    mainLog.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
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
