// The last pass of the web program's generate-mail: the form that sends a batch
// made before, and sending it, once only, to the mail transfer agent
// (umpirecgi::kSendmail), with what becomes of the messages it did not deliver.
#pragma once

#include <string>

#include "cgi/CGI.h"
#include "plugin/Command.h"

namespace oxmere::mailsend {

// The form whose post sends the batch `output`.
void sendForm(brackle::cgi::CGI& request, const std::string& output);

// Sends the batch the posted form names ("output") and writes the page that
// tells what the agent did with each message.
void sendMail(brackle::cgi::CGI& request, const ParamMap& params);

}  // namespace oxmere::mailsend
