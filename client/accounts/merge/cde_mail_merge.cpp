/*
 * Turns the rows of a selection window into a Word mail merge or an e-mail merge and records each
 * as a campaign. The Word path writes the rows to a CSV file, merges the template with it and
 * opens the resulting document; the caller records the campaign first through RecordWordCampaign.
 * The e-mail path collects the usable addresses, records the campaign itself and then sends one
 * message. Both recordings go through RecordCampaign, which applies the campaign row before the
 * detail rows that need its key. The merged rows are walked from the first to the last each time,
 * which moves the dataset's cursor.
 */
#include "client/accounts/merge/cde_mail_merge.h"

#include <QWidget>
#include <filesystem>
#include <set>

#include "client/accounts/documents/cde_contact_docs.h"
#include "client/accounts/mail/frm_email_message.h"
#include "client/accounts/merge/frm_merge_dialogs.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/cde_safe_open.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "platform/office/documents/docx_document.h"
#include "platform/office/documents/merge_data.h"
#include "platform/office/documents/office_conversion.h"
#include "platform/office/mail_message.h"
#include "platform/office/mapi_control.h"
#include "platform/os/files.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

// The 14 column titles stand in the same order as the 14 entries of kMergeFields. The two lists
// are joined by position only, so a column added to one must be added to the other at the same
// place, or values land under the wrong title.
const char kMailMergeHeader[] =
    "Account Name,Address 1,Address 2,Address 3,City,County,Postcode,Country,Region,Switchboard,"
    "Salutation,First Name,Surname,Job Title";
const char kNotAWordTemplate[] =
    "The file you have choosen is not an MSWord Document\rPlease select another file to make the "
    "default document";
const char kMailMergeTemplateMissing[] =
    "The Mail Merge Template file does not exist or has not been set up correctly\rYou must "
    "design or select a Template file to use the MS Word Mail Merge";

namespace {

namespace fs = std::filesystem;

constexpr char kCampaignFailed[] =
    "An error occured while trying to save this campaign information\rDo you want to carry on "
    "and finish the merge process anyway ?";
constexpr char kDetailsFailed[] =
    "An error occured while trying to save the campaign details\rDo you want to carry on and "
    "finish the merge process anyway ?";
constexpr char kSubjectOnOneLine[] =
    "The Subject of the EMail(s) must be on one line\rPlease type it again without line breaks";

// The merged rows' fields in the columns of kMailMergeHeader.
const char* const kMergeFields[] = {
    "AccountName", "Address1", "Address2",    "Address3",   "City",      "County",  "Postcode",
    "Country",     "Region",   "Switchboard", "Salutation", "FirstName", "Surname", "JobTitle"};

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

// Only Yes goes on; No and Cancel both stop the merge.
bool CarryOn(const char* question) {
  return MessageBox(question, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes;
}

bool IsFile(const std::string& path) {
  // With an error code the test gives false for a path that cannot be read instead of throwing.
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// Keeps a dataset's display controls quiet while it is walked.
class ControlsDisabled {
 public:
  // The destructor enables the controls again, so an exception in the middle of a walk cannot
  // leave the grid frozen.
  explicit ControlsDisabled(TDataSet& dataset) : dataset_(dataset) { dataset_.DisableControls(); }
  ~ControlsDisabled() { dataset_.EnableControls(); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  TDataSet& dataset_;
};

// Drops what a failed write left in a cached dataset, so that nothing of it is sent later.
void DropPendingChanges(TRelayClientDataSet& dataset) {
  // This runs inside the catch blocks of the recording methods, so an error of its own must not
  // escape and replace the question put to the user.
  try {
    if (!dataset.Active()) return;
    // A row still being inserted or edited is not yet among the cached updates, so it is cancelled
    // first; CancelUpdates then discards the rows already posted.
    if (dataset.State() == dsInsert || dataset.State() == dsEdit) dataset.Cancel();
    dataset.CancelUpdates();
  } catch (const std::exception&) {
    // Closed at its next use anyway.
  }
}

// Turns the exception CheckAddress raises for a bad address into a plain false, so that one bad
// contact does not end the whole merge.
bool UsableAddress(const std::string& address) {
  try {
    office::CheckAddress(address);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string DefaultMailMergeTemplatePath() {
  // The file name is appended directly, so the folder has to end with its separator.
  return GetMailMergeTemplatesFolder() + "Standard 1.docx";
}

std::string MailMergeTemplatePath() {
  // The setting is read afresh on each call, so a newly chosen template counts from the next merge
  // on.
  return TRegIniFile().ReadString("MailMergeOptions", "TemplateFile",
                                  DefaultMailMergeTemplatePath());
}

std::string MailMergeDataFilePath() { return GetTempDocsFolder() + "MailMerge.csv"; }
std::string MailMergeDocumentPath() { return GetTempDocsFolder() + "MailMerge.docx"; }

std::string MergeDataValue(const std::string& value) {
  // Most values take this way out unchanged. Otherwise the value is wrapped and its inner quotes
  // doubled: Smith, "Bob" becomes "Smith, ""Bob""".
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

TMailMergeOutputs::TMailMergeOutputs(TdmDbiSoloDorvik& dm, TDataSet& rows, QWidget* owner)
    : dm_(dm), rows_(rows), owner_(owner) {}

bool TMailMergeOutputs::WriteMergeDataFile(const std::string& file_name) {
  try {
    std::string text = std::string(kMailMergeHeader) + "\r\n";
    {
      // The inner block ends the quiet period before the file is written, so the grid is live
      // again by then.
      ControlsDisabled quiet(rows_);
      for (rows_.First(); !rows_.Eof(); rows_.Next()) {
        bool first = true;
        for (const char* field : kMergeFields) {
          if (!first) text += ',';
          first = false;
          text += MergeDataValue(rows_.FieldByName(field).AsString());
        }
        text += "\r\n";
      }
    }
    // The whole text is built in memory first, so an error while reading the rows leaves the
    // existing file untouched.
    WriteFileReplacing(GetTempDocsFolder() + file_name, text);
    return true;
  } catch (const std::exception&) {
    ShowMessage("Error occured while creating the Export file");
    return false;
  }
}

bool TMailMergeOutputs::AskCampaignName(std::string& name) {
  TfrmCampaignName dialog(owner_);
  if (dialog.ShowModal() != mrOk) return false;
  name = dialog.txtCampaignName->text().toStdString();
  return true;
}

template <class Fill>
bool TMailMergeOutputs::RecordCampaign(Fill fill) {
  // The name is asked before the dataset is touched, so Cancel leaves nothing to undo.
  std::string name;
  if (!AskCampaignName(name)) return false;
  TRelayClientDataSet& campaigns = dm_.cdsCampaigns;
  // cdsCampaigns belongs to the data module and is shared with other code, so both fetch flags are
  // put back to false however this method ends.
  struct FetchOff {
    TRelayClientDataSet& campaigns;
    ~FetchOff() {
      campaigns.FetchMemos = false;
      campaigns.FetchBlobs = false;
    }
  } fetch_off{campaigns};
  std::string campaign_id;
  try {
    campaigns.FetchMemos = true;
    campaigns.FetchBlobs = true;
    campaigns.Close();
    // The condition is never true, so the query brings the columns without any rows and the
    // inserted row is the only change to apply.
    campaigns.SetSQL("Select * from Campaigns Where 1 = 2");
    campaigns.Open();
    campaigns.Insert();
    campaigns.FieldByName("Name").SetAsString(name);
    fill(campaigns);
    campaigns.Post();
    // The key is read once Post has run, and kept, because each detail row must carry it.
    campaign_id = campaigns.FieldByName("CampaignID").AsString();
    campaigns.ApplyUpdates();
  } catch (const std::exception&) {
    DropPendingChanges(campaigns);
    // When the campaign row fails, the details are not attempted even if the user answers Yes:
    // they would have no campaign to belong to.
    return CarryOn(kCampaignFailed);
  }
  if (RecordCampaignContacts(campaign_id)) return true;
  return CarryOn(kDetailsFailed);
}

bool TMailMergeOutputs::RecordWordCampaign() {
  const std::string template_path = MailMergeTemplatePath();
  // Checked before the name is asked, so the user does not name a campaign that cannot run.
  if (!IsFile(template_path)) {
    Inform(kMailMergeTemplateMissing);
    return false;
  }
  return RecordCampaign([&](TDataSet& campaign) {
    campaign.FieldByName("Type").SetAsString("Mail Merge");
    // The template is read inside the fill step, so a failed read counts as a failed campaign and
    // leads to the same question to the user.
    campaign.FieldByName("MailMergeDocument").SetAsString(ReadFileBytes(template_path));
  });
}

bool TMailMergeOutputs::RecordEMailCampaign(const std::string& subject, const std::string& body,
                                            const std::string& attachment) {
  return RecordCampaign([&](TDataSet& campaign) {
    campaign.FieldByName("Type").SetAsString("EMail");
    campaign.FieldByName("EMailSubject").SetAsString(subject);
    campaign.FieldByName("EMailMessage").SetAsString(body);
    // Without a file at that path, both attachment fields stay unset.
    if (IsFile(attachment)) {
      campaign.FieldByName("Attachment").SetAsString(ReadFileBytes(attachment));
      campaign.FieldByName("AttachmentName").SetAsString(fs::path(attachment).filename().string());
    }
  });
}

bool TMailMergeOutputs::RecordCampaignContacts(const std::string& campaign_id) {
  TCursorGuard hourglass(TCursor::crHourGlass);
  TRelayClientDataSet& details = dm_.cdsCampaignDetails;
  try {
    details.Close();
    details.SetSQL("Select * from CampaignDetails Where 1 = 2");
    details.Open();
    {
      ControlsDisabled quiet(rows_);
      // One row per merged row (a contact on several rows is recorded on each). The keys rise
      // strictly from row to row, so no pause is needed between them.
      for (rows_.First(); !rows_.Eof(); rows_.Next()) {
        details.Insert();
        details.FieldByName("CampaignID").SetAsString(campaign_id);
        details.FieldByName("ContactNo").SetAsString(rows_.FieldByName("ContactNo").AsString());
        details.FieldByName("AccountNo").SetAsString(rows_.FieldByName("AccountNo").AsString());
        // Post only adds the row to the local cache; ApplyUpdates below sends all of them
        // together.
        details.Post();
      }
    }
    details.ApplyUpdates();
    return true;
  } catch (const std::exception&) {
    DropPendingChanges(details);
    // The campaign row has already been applied at this point and stays; RecordCampaign asks
    // whether the merge should still go on.
    return false;
  }
}

void TMailMergeOutputs::RunWordMerge(const std::string& template_path,
                                     const std::string& failure_message) {
  if (!IsFile(template_path)) {
    Inform(kMailMergeTemplateMissing);
    return;
  }
  // The timers stop before the rows are walked and the letters made; Restore starts them again on
  // every way out, the early returns and the rethrown error included.
  dm_.SuspendTimers();
  struct Restore {
    TdmDbiSoloDorvik& dm;
    std::string account_no;
    ~Restore() {
      dm.ResumeTimers();
      // A destructor must not let an exception out, least of all while another one is passing
      // through, so the navigation runs guarded and after the timers have resumed.
      RunGuarded([&] {
        dm.Navigation().GotoAccount(account_no);
        dm.Navigation().OpenContactsOfAccount(account_no);
      });
    }
  } restore{dm_, dm_.cdsAccounts.Active() && !dm_.cdsAccounts.IsEmpty()
                     ? dm_.cdsAccounts.FieldByName("AccountNo").AsString()
                     : std::string()};

  // A merge of a stale file would send letters to the wrong people.
  if (!WriteMergeDataFile("MailMerge.csv")) return;
  try {
    // The data is read back from the file just written, so the letters hold what the CSV holds.
    const TDocxDocument main = LoadWordTemplate(template_path);
    main.FormLetters(ReadMergeDataFile(MailMergeDataFilePath()))
        .SaveToFile(MailMergeDocumentPath());
  } catch (const EOfficeMissing& missing) {
    // The two conversion errors carry a text meant for the user and end the merge quietly; any
    // other error shows the caller's message and goes on to the caller.
    Inform(missing.what());
    return;
  } catch (const EOfficeConversionError& failed) {
    Inform(failed.what());
    return;
  } catch (...) {
    ShowMessage(failure_message);
    throw;
  }
  OpenWrittenDocument(MailMergeDocumentPath(), kWordApplicationMissing);
}

void TMailMergeOutputs::AskEMailBody() {
  TfrmEMailMessage window(owner_);
  // The window opens with the text confirmed last, so a second merge need not be typed again.
  window.memEMailMessage->setPlainText(QString::fromStdString(body_));
  if (window.ShowModal() == mrOk) body_ = window.MessageText();
}

void TMailMergeOutputs::RunEMailMerge(const std::vector<TMergeRecipient>& recipients) {
  std::string subject;
  if (!InputQuery("E-Mail Reference", "Please Type In A 'Subject' For The EMail(s)", subject)) {
    // Cancel is treated like an empty subject and gets the same message.
    subject.clear();
  }
  if (subject.empty()) {
    Inform("You must put in a Subject for the EMail(s)");
    return;
  }
  // A line break in a header would let the text add headers of its own.
  if (subject.find_first_of("\r\n") != std::string::npos) {
    Inform(kSubjectOnOneLine);
    return;
  }
  AskEMailBody();

  std::vector<std::string> addresses;
  std::vector<std::string> without_address;
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    // Holds the addresses in lower case: two spellings that differ only in case count as one, and
    // the first spelling met is the one used. A repeated address is dropped silently and is not
    // listed as missing.
    std::set<std::string> seen;
    for (const TMergeRecipient& recipient : recipients) {
      // An address that is no address (a line break in it, two addresses in one...) cannot be
      // sent to: its contact is listed with those that have none.
      if (recipient.EMail.empty() || !UsableAddress(recipient.EMail)) {
        without_address.push_back(recipient.FullName);
      } else if (seen.insert(LowerCase(recipient.EMail)).second) {
        addresses.push_back(recipient.EMail);
      }
      // Lets the window repaint during a long list. The loop walks the caller's own list and not
      // the dataset, so events handled here do not move its position.
      TApplication::ProcessMessages();
    }
  }
  // Tested before the list of contacts without an address is shown, since there is nothing to
  // confirm when nobody can be reached.
  if (addresses.empty()) {
    Inform("No EMail addresses were found for the specified contacts");
    return;
  }
  if (!without_address.empty()) {
    TfrmInvalidContactEMails list(owner_);
    list.Contacts = without_address;
    if (list.ShowModal() != mrOk) return;
  }
  // A copy, so that the text recorded in the campaign is the text sent, even though dialogs run in
  // between.
  const std::string body = body_;
  if (!RecordEMailCampaign(subject, body, Attachment)) return;

  office::TMapiControl mapi;
  mapi.ShowDialog = false;
  mapi.Subject = subject;
  if (!body.empty()) mapi.Body = body;
  if (!Attachment.empty()) mapi.AttachedFiles = {Attachment};
  // All recipients go in as blind copies, so none of them sees the others' addresses.
  mapi.BlindCopyTo = addresses;
  if (mapi.SendMail() != office::TMapiControl::kSuccess) {
    MessageBox("Your EMail could not be sent\r" + mapi.LastErrorText(), kDorvik, TMsgIcon::Warning);
    // The campaign was recorded before the send and stays recorded when the send fails.
    return;
  }
  Inform("EMail(s) have been sent to your Mail program");
}

}  // namespace dorvik
