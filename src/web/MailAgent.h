// What the mail transfer agent did with a batch Generate Mail handed it: which
// messages it took in and which it delivered, read from what it wrote on standard
// error and, when it did not end well, from its own journal and main log.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oxmere::mailagent {

// The recipient of each message of a batch, in order: the "RCPT TO:" line before
// each "DATA" that is not inside a message.
std::vector<std::string> recipientsOf(const std::string& batch);
// The text of each message of a batch, in the same order: its lines from the
// end of the message before it up to its own closing "." line, each with its
// line feed. Joined, they are the batch.
std::vector<std::string> messagesOf(const std::string& batch);

// What the agent said on standard error without its log lines: what a verbose
// Exim writes under each "LOG:" line (indented), its "delivering ID" lines and the
// dated lines an unprivileged one writes. What is left are its own errors.
std::string withoutLogLines(const std::string& errors);

struct AgentCount {
  int accepted = 0;
  int delivered = 0;
  std::vector<bool> deliveredEach;  // by message, in the batch's order
  // The agent's own id of each message it began to deliver ("delivering ID").
  std::vector<std::string> idEach;
};

// What the agent says it did with a batch, read from the log lines that Exim
// writes on standard error: "<= " for each message it took in, "=> " for each
// delivery. Verbose runs write them indented below a "LOG: MAIN" line, with a
// "delivering ID" line that names each message as it is taken up; unprivileged
// ones after a date and time. Only deliveries of the batch's own messages count:
// the messages the agent makes itself (the bounces, from "<>") are taken in and
// delivered in between, under ids of their own, though they may go to an address
// of the batch.
AgentCount countAgentLog(const std::string& errors, const std::vector<std::string>& recipients);

// Where the agent keeps its records, asked before a send ("-bP"): its spool, and
// each main log with its size then, so that only what the send added is read.
// Empty when the agent does not say.
struct AgentRecords {
  std::string spool;
  std::vector<std::pair<std::string, uintmax_t>> mainLogs;
};
AgentRecords agentRecords(const std::string& program);

// What the agent says on standard error is not all it did: it writes a delivery
// into the message's journal in its spool (input/ID-J) as soon as the file or the
// remote server has it, and then in its main log and on standard error, each a
// step of its own. An agent killed between them has delivered a message that its
// answer never names (Exim killed at random moments of a batch: 24 of 160
// times). So when it did not end well, the messages it began and left unnamed
// are looked up in its own records, by their ids: the journal, and what the main
// log gained since the send began; they are counted into `count`. An agent that
// names neither counts by its answer alone.
void countAgentRecords(const AgentRecords& records, const std::vector<std::string>& recipients,
                       AgentCount& count);

}  // namespace oxmere::mailagent
