// The desktop's mail program, for "send with the mail program's dialog": the message is handed
// to xdg-email (an argument vector, never a shell), which opens the user's mail program with a
// new message filled in; the user sends it from there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/office/mail_message.h"

namespace dorvik::office {

// xdg-email's arguments for the mail (Format is ignored: the mail program takes plain text):
// --utf8, a --cc and a --bcc per address, --subject, --body when there is one, an --attach per
// file, then the To addresses. Raises EMailError for an address that is not one (CheckAddress),
// so that no text can pass as an option.
std::vector<std::string> MailProgramArguments(const TOutgoingMail& mail);

// Starts a program from an argument vector and returns once it has started; raises when it
// cannot be started.
using TProgramLauncher =
    std::function<void(const std::string& program, const std::vector<std::string>& arguments)>;

// Replaces the process's launcher of the mail program (tests record instead of starting
// anything); an empty function puts the real one back. Returns the one replaced.
TProgramLauncher SetMailProgramLauncher(TProgramLauncher launcher);

// Opens the mail program's new-message dialog with the mail. Raises EMailError when xdg-email
// cannot be started (not installed) or an address is not one.
void ComposeInMailProgram(const TOutgoingMail& mail);

}  // namespace dorvik::office
