// The mail batch files of the web program's generate-mail, as the game folder
// holds them: their names, the checks a name posted by a browser must pass before
// a batch is written or sent under it, and whether a batch may be sent. Used only
// by the generate-mail files (PublishCommands.cc, MailSend.cc).
#pragma once

#include <optional>
#include <string>

#include "cgi/CGI.h"

namespace oxmere::mailfiles {

// Beside each batch until it is sent: what making its messages changed
// (MailFlags), so that a message not delivered can have it undone.
std::string flagsFile(const std::string& batch);

// Whether a batch of this name was made before or is being made: the batch
// itself, its record of mail flags (or the record waiting while the batch is
// made), or the batch renamed once sent. Such a name is never used again, so no
// batch, sent or not, is ever replaced.
bool batchNameTaken(const std::string& name);

// Batches of the folder whose making was stopped (a killed request, a lost
// database) are finished or cleared before the folder's batches are looked at;
// the page names each one.
void recoverBatches(brackle::cgi::CGI& request, const std::string& folder);

std::string fileText(const std::string& path);

// A batch that must not be sent, or nothing to send in it: the line that says so;
// nullopt for a batch that can be sent. `batch` is the file's text once read.
std::optional<std::string> unsendable(const std::string& name, std::string* batch = nullptr);

// The mail file the form names, checked to lie in the game folder (the working
// folder): the form is posted by a browser, and the file is written here and then
// read out to the mail transfer agent, so another path could overwrite or mail
// out any file the server can reach. IOException when it is not such a file.
std::string mailFile(const std::string& name, bool mustExist);

// config.xml, the program and its library share the folder with the mail files:
// a mistyped name must neither replace one of them with a batch nor hand it to
// the mail transfer agent. A batch file is empty, begins with "MAIL FROM:", or is
// the console's batch of no message: one line feed.
bool holdsOtherThanMail(const std::string& name);

}  // namespace oxmere::mailfiles
