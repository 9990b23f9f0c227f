// The one check an e-mail address gets where it is typed in (the players' details
// on the web and at the console, the set-up page's addresses). A batch of mail
// names each player's address on its own "RCPT TO:" line, and the mail transfer
// agent takes an address without "@" as a mailbox on its own host: so an address
// must hold an "@" and no blank, line break or other character that does not show
// (U+200B, U+FEFF, a bidi mark...). Nothing more is guessed at. An
// empty address is no address (a player whose address is not known yet): it is
// taken, and such a player gets no mail, which the mail page says.
#pragma once

#include <optional>
#include <string>

namespace oxmere::email {

// nullopt when `address` passes; otherwise the line that refuses it, naming
// `what` (the field): <what> "<address>" is not an e-mail address: <why>.
std::optional<std::string> refusal(const std::string& what, const std::string& address);

}  // namespace oxmere::email
