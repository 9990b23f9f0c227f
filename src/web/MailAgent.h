// What the mail transfer agent did with a batch Generate Mail handed it: which
// messages it took in and which it delivered, read from what it wrote on standard
// error and, when it did not end well, from its own journal and main log.
#pragma once

#include <string>
#include <vector>

namespace oxmere::mailagent {

// The recipient of each message of a batch, in order: the "RCPT TO:" line before
// each "DATA" that is not inside a message.
std::vector<std::string> recipientsOf(const std::string& batch);

struct AgentCount {
  int accepted = 0;
  int delivered = 0;
  std::vector<bool> deliveredEach;  // by message, in the batch's order
  // The agent's own id of each message it began to deliver ("delivering ID").
  std::vector<std::string> idEach;
};

// What the agent says it did with a batch, read from the log lines that Exim
// writes on standard error: "<= " for each message it took in, "=> " for each
// delivery. Verbose runs write them indented below a "LOG: MAIN" line;
// unprivileged ones after a date and time. Messages the agent makes itself (the
// bounces, from "<>" and naming the message they answer) are not the batch's,
// and only deliveries to the batch's recipients count. The agent takes and
// delivers the messages in the batch's order, so a delivery to an address that
// several messages share is the earliest of them not yet delivered.
AgentCount countAgentLog(const std::string& errors, const std::vector<std::string>& recipients);

// What the agent says on standard error is not all it did: it writes a delivery
// into the message's journal in its spool (input/ID-J) as soon as the file or the
// remote server has it, and then in its main log and on standard error, each a
// step of its own. An agent killed between them has delivered a message that its
// answer never names (Exim killed at random moments of a batch: 24 of 160
// times). So when it did not end well, the messages it began and left unnamed
// are looked up in its own records: the journal and the main log, where "-bP"
// says they are, and counted into `count`. An agent that names neither counts by
// its answer alone.
void countAgentRecords(const std::string& program, const std::vector<std::string>& recipients,
                       AgentCount& count);

}  // namespace oxmere::mailagent
