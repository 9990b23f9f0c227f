// The one rule for e-mail addresses, where they are typed in (the players' details
// on the web and at the console, the set-up page's addresses) and where a mail
// batch is made. A batch names each player's address on its own "RCPT TO:" line,
// and the mail transfer agent abandons the rest of a batch at the first address it
// cannot parse: so an address typed in must be one the batch can carry. It must
// also hold an "@" (the agent takes an address without one as a mailbox on its own
// host) and no blank, line break or other character that does not show (U+200B,
// U+FEFF, a bidi mark...). Nothing more is guessed at. An empty address is no
// address (a player whose address is not known yet): it is taken where it is
// typed, and such a player gets no mail, which the mail page says.
#pragma once

#include <optional>
#include <string>

namespace oxmere::email {

// nullopt when `address` passes; otherwise the line that refuses it, naming
// `what` (the field): <what> "<address>" is not an e-mail address: <why>.
std::optional<std::string> refusal(const std::string& what, const std::string& address);

// Whether the agent takes `address` on an "RCPT TO:" line of a batch: a local
// part of dot-separated atoms (other bytes than ASCII allowed), then optionally
// "@" and a host name of ASCII letters, digits and hyphens in dot-separated
// labels, none beginning or ending with a hyphen. Without "@" the agent adds its
// own domain. The empty address is not one.
bool deliverable(const std::string& address);

}  // namespace oxmere::email
