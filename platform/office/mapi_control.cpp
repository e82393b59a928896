/*
 * Sends one message and reports the outcome as a code and an event. SendMail wraps Send: it turns
 * exceptions into kFailure, empties the lists and then raises the matching event. Send checks
 * addresses and files first, then hands the message either to the mail program or to the SMTP
 * account.
 */
#include "platform/office/mapi_control.h"

#include <filesystem>

#include "platform/office/mail_account.h"
#include "platform/office/mail_message.h"
#include "platform/office/mail_program.h"
#include "platform/office/smtp_client.h"

namespace dorvik::office {

namespace {

std::string NamePart(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// CheckAddress rejects by throwing EMailError, which becomes false here. Other exceptions travel
// on to SendMail. An empty list passes.
bool AllAddresses(const std::vector<std::string>& list) {
  try {
    for (const std::string& address : list) CheckAddress(address);
    return true;
  } catch (const EMailError&) {
    return false;
  }
}

}  // namespace

int TMapiControl::SendMail() {
  last_error_.clear();
  int result = kFailure;
  try {
    result = Send();
  } catch (const std::exception& error) {
    last_error_ = error.what();
    result = kFailure;
  }
  // A message's lists are its own: a second send must not reach the first one's recipients.
  Recipients.clear();
  CopyTo.clear();
  BlindCopyTo.clear();
  AttachedFiles.clear();
  // The lists are already empty here, so a handler can fill them for a next message without losing
  // its entries.
  if (result == kSuccess) {
    if (OnSuccess) OnSuccess(*this);
  } else if (result == kUserAbort) {
    if (OnUserAbort) OnUserAbort(*this);
  } else if (OnMapiError) {
    OnMapiError(*this, result);
  }
  return result;
}

int TMapiControl::Send() {
  TOutgoingMail mail;
  mail.Subject = Subject;
  mail.Body = Body;
  mail.To = Recipients;
  mail.Cc = CopyTo;
  mail.Bcc = BlindCopyTo;
  if (!AllAddresses(mail.To) || !AllAddresses(mail.Cc) || !AllAddresses(mail.Bcc)) {
    last_error_ = "A recipient is not an e-mail address";
    return kUnknownRecipient;
  }
  if (!AttachedFiles.empty()) {
    DisplayFileName.clear();
    for (const std::string& path : AttachedFiles) {
      std::error_code error;
      // The error_code overload returns false instead of throwing, so an unreachable path also
      // ends as kAttachmentNotFound, not kFailure.
      if (!std::filesystem::is_regular_file(path, error)) {
        last_error_ = "The attachment " + path + " was not found";
        return kAttachmentNotFound;
      }
      DisplayFileName.push_back(NamePart(path));
      mail.Files.push_back({path, DisplayFileName.back(), ""});
    }
  }
  // This branch comes before the recipient and account checks, so a dialog message needs neither.
  if (ShowDialog) {
    ComposeInMailProgram(mail);
    return kSuccess;
  }
  if (EnvelopeRecipients(mail).empty()) {
    last_error_ = "The message has no recipient";
    return kUnknownRecipient;
  }
  const TSmtpAccount account = ReadSmtpAccount();
  CheckSmtpAccount(account);
  // Name and address come from the same source: a FromName without FromAdress is ignored, and the
  // account's pair is used.
  mail.From.Address = !FromAdress.empty() ? FromAdress : account.SenderAddress;
  mail.From.Name = !FromAdress.empty() ? FromName : account.SenderName;
  if (mail.From.Address.empty() && account.Server.User.find('@') != std::string::npos) {
    mail.From.Address = account.Server.User;
  }
  if (mail.From.Address.empty()) {
    last_error_ = "No sender address is set up for sending (EMailClient\\SenderAddress)";
    return kFailure;
  }
  SendSmtpMessage(account, mail.From.Address, EnvelopeRecipients(mail), BuildMessage(mail));
  return kSuccess;
}

}  // namespace dorvik::office
