// Sending one message by SMTP (libcurl): the envelope's sender and recipients, and the message's
// bytes as BuildMessage made them. The call blocks until the server has accepted or refused the
// message, or the account's time-outs have run out.
#pragma once

#include <string>
#include <vector>

#include "platform/office/mail_account.h"

namespace dorvik::office {

// Raises EMailError when the account names no server to send through.
void CheckSmtpAccount(const TSmtpAccount& account);

// Connects to the account's server, logs in when a user is set and asks for nothing more (a
// NOOP), sending no mail. Raises EMailError with the server's reason, as SendSmtpMessage does,
// when any of it fails.
void TestSmtpAccount(const TSmtpAccount& account);

// Hands the message to the server for every recipient. Raises EMailError with the server's
// reason (its reply code and text, never the password) when no server is set, it cannot be
// reached, refuses the login, the sender or any recipient, or the message: then nothing was
// sent to anyone.
void SendSmtpMessage(const TSmtpAccount& account, const std::string& sender_address,
                     const std::vector<std::string>& recipients, const std::string& message);

}  // namespace dorvik::office
