/*
 * Carries an e-mail to or from a contact through a modal window and keeps the history rows in step
 * with it. The two sending functions log only after the window returns mrOk, so a cancelled window
 * leaves no row. The two opening functions first load the row for an id into the data module's
 * shared cdsEMailHistory and stop quietly when that fails. Windows are created by class name and
 * then cast to the type whose fields are filled in before ShowModal.
 */
#include "client/accounts/mail/email_dispatch.h"

#include <memory>

#include "client/accounts/mail/email_log.h"
#include "client/accounts/mail/frm_compose_email.h"
#include "client/accounts/mail/frm_history_details.h"
#include "client/accounts/mail/frm_message.h"
#include "client/accounts/mail/frm_message2.h"
#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "platform/office/mail_inbox.h"
#include "platform/office/mapi_control.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kNoAddress[] =
    "There is no E-Mail address for this Contact\rPlease set up a valid E-Mail address";

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// Turns pairs of hex digits into bytes: "4d61" gives 77 (4 * 16 + 13) and 97. One bad digit
// discards the whole result, so a caller sees either a full id or an empty one. An unpaired last
// digit is not read, and writing the bound as i + 1 keeps it correct for an empty string.
std::vector<std::uint8_t> BytesOfHex(const std::string& hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// Loads one row of EMailHistory (memos and blobs) into cdsEMailHistory; false on an error.
bool LoadEMailRow(TdmDbiSoloDorvik& dm, const std::string& email_id) {
  TRelayClientDataSet& history = dm.cdsEMailHistory;
  try {
    history.Close();
    history.FetchMemos = true;
    history.FetchBlobs = true;
    history.SetSQL("Select * from EMailHistory Where EMailID = " + QuotedStr(email_id));
    history.Open();
    // True means that the query ran, not that a row was found; an unknown id gives an empty
    // dataset.
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The order matters: LogMainEMail leaves the history dataset on the row it inserted, and
// LogMainEMailAttachments reads its key from that current row.
void LogMainRow(TEMailLog& log, const std::string& subject, const std::string& text,
                const TEMailContact& contact, const std::vector<std::string>& paths) {
  if (log.LogMainEMail(subject, text, contact.AccountNo, contact.AccountName, contact.ContactNo,
                       contact.ContactName)) {
    log.LogMainEMailAttachments(paths);
  }
}

}  // namespace

bool SendEMailToContact(TdmDbiSoloDorvik& dm, QWidget* owner, const TEMailContact& contact) {
  if (contact.Address.empty()) {
    Inform(kNoAddress);
    return false;
  }
  std::string subject, text;
  std::vector<std::string> paths;
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    // The CC list lives in the data module and outlasts this call, so the copies of an earlier
    // message must be dropped before the window opens.
    dm.EMailCCList.clear();
    std::unique_ptr<TForm> form(CreateFormOfClass("TfrmComposeEMail", owner));
    auto* compose = dynamic_cast<TfrmComposeEMail*>(form.get());
    // The cast gives null both for a missing form and for one of another class, so one test covers
    // both.
    if (compose == nullptr) return false;
    compose->RecipientAddress = contact.Address;
    // Sent while the window is open: a failure leaves it open with what was typed.
    compose->OnSend = [&] {
      // Copied into locals because the form is destroyed at the end of this block, while the
      // logging below still needs the values.
      subject = compose->EMailSubject;
      text = compose->EMailText;
      // Reverses the window's list: a, b, c is sent and logged as c, b, a.
      paths.assign(compose->AttachmentPaths.rbegin(), compose->AttachmentPaths.rend());
      office::TMapiControl mapi;
      mapi.Recipients = {contact.Address};
      mapi.CopyTo = dm.EMailCCList;
      mapi.Subject = subject;
      if (!text.empty()) mapi.Body = text;
      mapi.AttachedFiles = paths;
      TApplication::ProcessMessages();
      if (mapi.SendMail() == office::TMapiControl::kSuccess) return true;
      MessageBox("Your EMail could not be sent\r" + mapi.LastErrorText(), kDorvik,
                 TMsgIcon::Warning);
      return false;
    };
    if (compose->ShowModal() != mrOk) return false;
  }
  TEMailLog log(dm);
  // Marking must come before LogSentEMails, which writes its rows from the contacts collected
  // here. The main address is passed along so that a CC to the same address gets no second row.
  for (const std::string& address : dm.EMailCCList) log.MarkAddressUsed(address);
  log.LogSentEMails(subject, text, paths, contact.Address);
  LogMainRow(log, subject, text, contact, paths);
  Inform("Your EMail(s) have been sent to your outbox");
  return true;
}

bool ComposeEMailToContact(TdmDbiSoloDorvik& /*dm*/, QWidget* owner, const TEMailContact& contact) {
  if (contact.Address.empty()) {
    Inform(kNoAddress);
    return false;
  }
  std::unique_ptr<TForm> form(CreateFormOfClass("TFrmMessage", owner));
  auto* composer = dynamic_cast<TFrmMessage*>(form.get());
  if (composer == nullptr) return false;
  composer->RecipientAddress = contact.Address;
  // RecipientAddress is set before this call, and the null pointer stands for having no existing
  // message to show.
  composer->InitForMessage(nullptr);
  if (composer->ShowModal() != mrOk) return false;
  std::vector<std::string> paths;
  // The form is still alive after ShowModal, so the final subject, text and file list are read
  // straight from its widgets.
  for (int i = 0; i < composer->lbAttachments->count(); ++i) {
    paths.push_back(composer->lbAttachments->item(i)->text().toStdString());
  }
  // Uses the composer's own log object rather than a new one. The composer does the sending
  // itself, so only the main contact's row is left to write here.
  LogMainRow(composer->Log(), composer->EdtSubject->text().toStdString(),
             composer->MemoMsgText->toPlainText().toStdString(), contact, paths);
  Inform("The Email(s) have been sent to your outbox.");
  return true;
}

void OpenReceivedEMail(TdmDbiSoloDorvik& dm, QWidget* owner, const std::string& email_id) {
  if (email_id.empty()) return;
  dm.SuspendTimers();
  // The destructor restarts the timers on every way out, early returns and exceptions included.
  struct Resume {
    TdmDbiSoloDorvik& dm;
    ~Resume() { dm.ResumeTimers(); }
  } resume{dm};
  if (!LoadEMailRow(dm, email_id) || dm.cdsEMailHistory.IsEmpty()) return;
  const std::string hex = dm.cdsEMailHistory.FieldByName("Message").AsString();
  const std::string entered_by = dm.cdsEMailHistory.FieldByName("EnteredBy").AsString();
  TMailItem item;
  item.InboxEntryId = BytesOfHex(hex);
  try {
    // Joins the path of a failed load or parse, so a row without a usable id ends in the same
    // notice to the user.
    if (item.InboxEntryId.empty()) throw office::EMailError("no message id");
    item.Content = office::ParseMessage(
        office::LoadInboxMessage(office::ReadInboxSource(), item.InboxEntryId));
  } catch (const std::exception&) {
    Inform(
        "The selected message could not be found in your EMail program\rPlease Note: You can "
        "only view messages that were sent directly to your EMail program\rThe selected "
        "message was originally sent to " +
        entered_by);
    return;
  }
  std::unique_ptr<TForm> form(CreateFormOfClass("TFrmMessage2", owner));
  auto* viewer = dynamic_cast<TFrmMessage2*>(form.get());
  if (viewer == nullptr) return;
  viewer->InitForMessage(item);
  viewer->ShowModal();
}

void ShowSentEMailDetails(TdmDbiSoloDorvik& dm, QWidget* owner, const std::string& email_id) {
  if (email_id.empty() || !LoadEMailRow(dm, email_id)) return;
  TRelayClientDataSet& attachments = dm.cdsEMailAttachments;
  try {
    attachments.Close();
    // The rows are listed without fetching their blob contents.
    attachments.FetchBlobs = false;
    attachments.SetSQL("Select * from EMailAttachments Where EMailID = " + QuotedStr(email_id));
    attachments.Open();
  } catch (const std::exception&) {
    return;
  }
  std::unique_ptr<TForm> form(CreateFormOfClass("TfrmEMailHistoryDetails", owner));
  auto* details = dynamic_cast<TfrmEMailHistoryDetails*>(form.get());
  if (details == nullptr) return;
  details->ShowRichMessage = false;
  details->AttachmentsOpenable = true;
  details->ShowModal();
}

}  // namespace dorvik
