// TMapiControl: the send component the windows drop in to send one e-mail through the user's
// mail account. Fill the lists and texts, call SendMail, and the outcome comes back through
// exactly one of OnSuccess, OnUserAbort and OnMapiError.
//
// Without ShowDialog the message is built (MIME) and sent by SMTP with the account of the
// settings store (mail_account.h); with ShowDialog it is handed to the desktop's mail program
// (xdg-email), where the user sends it. The recipient and file lists belong to one message:
// every send empties them, so a second send reaches only its own recipients.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dorvik::office {

class TMapiControl {
 public:
  // The result codes the events report.
  static constexpr int kSuccess = 0;
  static constexpr int kUserAbort = 1;
  static constexpr int kFailure = 2;  // no transport, refused by the server, ...
  static constexpr int kAttachmentNotFound = 11;
  static constexpr int kUnknownRecipient = 14;  // a recipient that is no e-mail address

  TMapiControl() = default;
  TMapiControl(const TMapiControl&) = delete;
  TMapiControl& operator=(const TMapiControl&) = delete;

  std::string Subject;
  std::string Body;  // plain text
  // The sender; empty: EMailClient\SenderAddress and SenderName.
  std::string FromName;
  std::string FromAdress;
  std::vector<std::string> Recipients;     // To, one address each
  std::vector<std::string> CopyTo;         // CC
  std::vector<std::string> BlindCopyTo;    // BCC
  std::vector<std::string> AttachedFiles;  // full paths
  // The file names of the last send's attachments (rebuilt by a send with files).
  std::vector<std::string> DisplayFileName;
  bool ShowDialog = false;

  std::function<void(TMapiControl& sender)> OnSuccess;
  std::function<void(TMapiControl& sender)> OnUserAbort;
  std::function<void(TMapiControl& sender, int error_code)> OnMapiError;

  // Sends and raises one event (an unassigned one is skipped); never raises for a failed send.
  // Returns the result code the event carried.
  int SendMail();
  // Why the last send failed (the server's reply, a missing setting...); empty after a success.
  const std::string& LastErrorText() const { return last_error_; }

 private:
  int Send();

  std::string last_error_;
};

}  // namespace dorvik::office
