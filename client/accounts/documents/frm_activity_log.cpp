/*
 * Shows a dialog that either records an activity for the current contact or starts another task
 * such as a quotation, a to do item or a Word document. The constructor opens the activity dataset
 * without rows and binds the note, date and user controls to it; showing the form starts an
 * insert, and OK posts it or runs the chosen option. list_open_ tells whether that dataset could
 * be opened, and the insert handling depends on it. A pending insert is cancelled on choosing
 * another option and on closing, so an unposted row does not stay behind in the data module's
 * dataset.
 */
#include "client/accounts/documents/frm_activity_log.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <memory>

#include "client/accounts/documents/frm_contact_docs.h"
#include "client/accounts/mail/email_dispatch.h"
#include "client/core/base/cde_captions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/shell/frm_start_screen.h"
#include "platform/office/mail_message.h"
#include "platform/office/smtp_client.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

std::string CurrentValue(TDataSet& dataset, const char* field) {
  // Errors such as an unknown field also give an empty string, so reading a value for display or
  // settings does not stop the dialog.
  try {
    if (!dataset.Active() || dataset.IsEmpty()) return std::string();
    return dataset.FieldByName(field).AsString();
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

TfrmActivityLog::TfrmActivityLog(QWidget* owner) : TForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmActivityLog");
  SetCaption("Activity Log");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  setProperty("HelpContext", 9030);
  QWidget* area = ClientArea();

  grpSelections = NewControl<QGroupBox>(area, "grpSelections", "Selections Available");
  auto option = [&](const char* name, const char* caption) {
    auto* radio = NewControl<QRadioButton>(grpSelections, name, QString::fromUtf8(caption));
    // The inner lambda copies the radio pointer because it runs long after this constructor's
    // locals are gone. The clicked signal is not sent by setChecked, so choosing the default below
    // does not reach OptionClick before the dataset is open.
    connect(radio, &QRadioButton::clicked, this, [this, radio] { OptionClick(radio); });
    return radio;
  };
  rdoQuotation = option("rdoQuotation", "Create A Quotation");
  rdoDiaryEvent = option("rdoDiaryEvent", "Create A Diary Event");
  rdoToDo = option("rdoToDo", "Create A To Do Item");
  rdoProject = option("rdoProject", "Create A Project");
  rdoEMail = option("rdoEMail", "Create  An E- Mail");
  rdoSmallProject = option("rdoSmallProject", "Create A Small Project");
  rdoVisitReport = option("rdoVisitReport", "Create a Visit Report");
  rdoActivityLog = option("rdoActivityLog", "Create Activity Log");
  rdoWordDocument = option("rdoWordDocument", "Create MS Word Document");
  // The handling of this option stays in RunCheckedOption, whose visibility test skips it while
  // the button is hidden.
  rdoEMail->setVisible(false);
  rdoActivityLog->setChecked(true);
  auto* options = new QVBoxLayout(grpSelections);
  for (QRadioButton* r : {rdoQuotation, rdoDiaryEvent, rdoToDo, rdoProject, rdoEMail,
                          rdoSmallProject, rdoVisitReport, rdoActivityLog, rdoWordDocument}) {
    options->addWidget(r);
  }

  grpActivityType = NewControl<QGroupBox>(area, "grpActivityType", "Activity Type");
  auto type = [&](const char* name, const char* caption) {
    // Radio buttons exclude one another within a parent, so this second group box keeps the
    // activity type independent of the selection on the left.
    return NewControl<QRadioButton>(grpActivityType, name, QString::fromUtf8(caption));
  };
  rdoPhoneCall = type("rdoPhoneCall", "Phone Call");
  rdoEmailActivity = type("rdoEmailActivity", "Email");
  rdoMeeting = type("rdoMeeting", "Meeting");
  rdoFax = type("rdoFax", "Fax");
  rdoSalesCollateral = type("rdoSalesCollateral", "Sales Collateral");
  rdoOther = type("rdoOther", "Other");
  rdoPhoneCall->setChecked(true);
  auto* types = new QGridLayout(grpActivityType);
  int index = 0;
  for (QRadioButton* r :
       {rdoPhoneCall, rdoEmailActivity, rdoMeeting, rdoFax, rdoSalesCollateral, rdoOther}) {
    // Two columns, filled row by row: Fax has index 3 and goes to row 1, column 1.
    types->addWidget(r, index / 2, index % 2);
    ++index;
  }

  auto* note_label =
      NewControl<QLabel>(area, "lblShortNote", QStringLiteral("Short Note (max 250)"));
  txtShortNote = NewControl<TDBMemo>(area, "txtShortNote");
  note_label->setBuddy(txtShortNote);
  auto* date_label = NewControl<QLabel>(area, "lblDate", QStringLiteral("Date"));
  txtDate = NewControl<TDBEdit>(area, "txtDate");
  txtDate->SetReadOnly(true);
  auto* by_label = NewControl<QLabel>(area, "lblEnteredBy", QStringLiteral("Entered By"));
  txtEnteredBy = NewControl<TDBEdit>(area, "txtEnteredBy");
  txtEnteredBy->SetReadOnly(true);

  cmdOK = NewControl<TButton>(area, "cmdOK", "OK");
  cmdOK->SetDefault(true);
  cmdOK->SetModalResult(mrOk);
  cmdCancel = NewControl<TButton>(area, "cmdCancel", "Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->SetModalResult(mrCancel);
  cmdAccountHistory = NewControl<TButton>(area, "cmdAccountHistory", "Display Account History");
  // This button and the hot link carry mrOk as well, so the modal result alone does not tell the
  // caller which of the three was pressed.
  cmdAccountHistory->SetModalResult(mrOk);
  cmdToDoHotLink = NewControl<TButton>(area, "cmdToDoHotLink", "To Do Hot Link");
  cmdToDoHotLink->SetHint("Create a To Do item after saving the current activity");
  cmdToDoHotLink->SetModalResult(mrOk);

  auto* details = new QGridLayout;
  details->addWidget(date_label, 0, 0);
  details->addWidget(txtDate, 0, 1);
  details->addWidget(by_label, 1, 0);
  details->addWidget(txtEnteredBy, 1, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(grpActivityType);
  right->addLayout(details);
  right->addWidget(note_label);
  right->addWidget(txtShortNote, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(grpSelections);
  top->addLayout(right, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdAccountHistory);
  buttons->addWidget(cmdToDoHotLink);
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  resize(600, 380);

  cmdOK->OnClick = [this] { cmdOKClick(); };
  cmdCancel->OnClick = [this] { cmdCancelClick(); };
  cmdAccountHistory->OnClick = [this] { cmdAccountHistoryClick(); };
  cmdToDoHotLink->OnClick = [this] { cmdToDoHotLinkClick(); };

  // Creation: the activity list opened empty for the current contact.
  activity_contact_no_ = CurrentValue(dm_.cdsContacts, "ContactNo");
  // The number read here is the one PostActivity writes, so the activity goes to the contact that
  // was current at creation even if the contact list moves later.
  if (!activity_contact_no_.empty()) {
    TRelayClientDataSet& activities = dm_.cdsActivityLog;
    try {
      activities.Close();
      // The condition is never true, so the dataset opens with its columns but no rows, which is
      // all an insert needs.
      activities.SetSQL("Select * from ActivityLog where 1 = 2");
      activities.Open();
      dsActivityLog.SetDataSet(&activities);
      txtShortNote->SetDataSource(&dsActivityLog);
      txtShortNote->SetDataField("ShortNote");
      txtDate->SetDataSource(&dsActivityLog);
      txtDate->SetDataField("Date");
      txtEnteredBy->SetDataSource(&dsActivityLog);
      txtEnteredBy->SetDataField("EnteredBy");
      // Set last, once opening and binding have both succeeded; an exception on the way leads to
      // the message below.
      list_open_ = true;
    } catch (const std::exception&) {
      list_open_ = false;
    }
  }
  // One message serves both a missing contact and a failed open. The dialog can still be used: OK
  // posts no activity then, but the other options run.
  if (!list_open_) {
    Inform(
        "There is no contact to create an Activity for, or there was an error opening the "
        "Activity Log table.\rPlease make sure you select a contact before creating a new "
        "Activity");
  }
}

TfrmActivityLog::~TfrmActivityLog() {
  // The controls are child widgets that the base destructor deletes after this form's members, so
  // they let go of dsActivityLog while it still exists.
  txtShortNote->SetDataSource(nullptr);
  txtDate->SetDataSource(nullptr);
  txtEnteredBy->SetDataSource(nullptr);
}

TfrmStartScreen& TfrmActivityLog::Main() const {
  // Falls back to the application's main form when the global is not set, and throws if that form
  // is of another type, so callers need no null check.
  if (StartScreen != nullptr) return *StartScreen;
  auto* main = dynamic_cast<TfrmStartScreen*>(Application().MainForm());
  if (main == nullptr) throw Exception("The main window is not open");
  return *main;
}

void TfrmActivityLog::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  // Qt can send a show event more than once, for example when a minimised window is restored, so
  // FormShow has to stand being repeated.
  FormShow();
}

void TfrmActivityLog::FormShow() {
  if (!list_open_) return;
  try {
    // Inserting only from the browse state keeps a row that is already being filled, with the note
    // typed so far, when the form is shown again.
    if (dm_.cdsActivityLog.State() == dsBrowse) dm_.cdsActivityLog.Insert();
    dm_.ShowDataSetState(dm_.cdsActivityLog);
  } catch (const std::exception& error) {
    // Handled here because Qt does not support exceptions that leave an event handler.
    Application().HandleException(error);
  }
}

bool TfrmActivityLog::Inserting() const {
  // The checks run left to right, so the dataset's state is read only when it was opened here and
  // is still active.
  return list_open_ && dm_.cdsActivityLog.Active() && dm_.cdsActivityLog.State() == dsInsert;
}

void TfrmActivityLog::CancelPendingInsert() {
  try {
    // Does nothing outside an insert, so it can be called repeatedly. Errors are swallowed because
    // it runs while the dialog closes or switches tasks, which a failed cancel should not hold up.
    if (Inserting()) dm_.cdsActivityLog.Cancel();
  } catch (const std::exception&) {
  }
}

void TfrmActivityLog::OptionClick(QRadioButton* option) {
  if (!list_open_) return;
  if (option == rdoActivityLog) {
    // Coming back to this option starts a new row, since choosing another one cancelled the
    // earlier insert together with its note.
    if (dm_.cdsActivityLog.State() == dsBrowse) dm_.cdsActivityLog.Insert();
  } else {
    CancelPendingInsert();
  }
}

void TfrmActivityLog::PostActivity() {
  TRelayClientDataSet& activities = dm_.cdsActivityLog;
  // Moves the memo's text into the row before Post; it may still be only in the control when OK is
  // reached by the Enter key.
  txtShortNote->UpdateRecord();
  struct Type {
    QRadioButton* radio;
    const char* reference;
  };
  std::string reference;
  // The stored text is kept apart from the caption: the button "Email" is saved as "EMail".
  // Changing a caption therefore leaves the saved values as they are.
  for (const Type& t : {Type{rdoPhoneCall, "Phone Call"}, Type{rdoEmailActivity, "EMail"},
                        Type{rdoMeeting, "Meeting"}, Type{rdoFax, "Fax"},
                        Type{rdoSalesCollateral, "Sales Collateral"}, Type{rdoOther, "Other"}}) {
    if (t.radio->isChecked()) reference = t.reference;
  }
  activities.FieldByName("ContactNo").SetAsString(activity_contact_no_);
  activities.FieldByName("Reference").SetAsString(reference);
  activities.Post();
}

void TfrmActivityLog::cmdOKClick() {
  if (rdoActivityLog->isChecked()) {
    // With no insert under way there is nothing to save, and OK just closes the dialog.
    if (Inserting()) PostActivity();
    return;
  }
  RunCheckedOption();
}

void TfrmActivityLog::RunCheckedOption() {
  // isVisibleTo asks whether the button would show if its group box did, so it is false for a
  // button that was hidden itself and does not depend on the window being on screen.
  auto chosen = [](QRadioButton* r) { return r->isChecked() && r->isVisibleTo(r->parentWidget()); };
  if (chosen(rdoQuotation)) {
    // Lives to the end of this branch, so the hourglass also goes away if the call throws.
    TCursorGuard hourglass(TCursor::crHourGlass);
    Main().NewQuotationForContact();
  } else if (chosen(rdoDiaryEvent)) {
    // The diary link depends on where the dialog was opened from; with any other SourceModule
    // nothing happens.
    if (SourceModule == "Contacts") {
      Main().actLinkContactToDiaryExecute();
    } else if (SourceModule == "Accounts") {
      Main().actLinkAccountToDiaryExecute();
    }
  } else if (chosen(rdoToDo)) {
    RunToDo();
  } else if (chosen(rdoProject)) {
    Main().OpenProjects(false, false);
  } else if (chosen(rdoEMail)) {
    SendEMail();
  } else if (chosen(rdoSmallProject)) {
    Main().OpenSmallProjects();
  } else if (chosen(rdoVisitReport)) {
    // The origin is handed over through the settings and not as an argument, so it must be written
    // before the report is started. From any module but "Contacts" it is stored as false.
    TRegIniFile().WriteBool("VisitReportOptions", "StartedFromContacts",
                            SourceModule == "Contacts");
    Main().NewVisitReport();
  } else if (chosen(rdoWordDocument)) {
    CancelPendingInsert();
    // The form has this dialog as owner too, but the smart pointer deletes it when the branch
    // ends, and Qt then takes it off the owner's list, so it is not deleted twice.
    std::unique_ptr<TForm> documents(CreateFormOfClass("TfrmContactDocs", this));
    // The form is known here only as a TForm, so the values travel as named properties. They must
    // be set before ShowModal, which returns only after the user is done.
    documents->setProperty("ContactNo", QString::fromStdString(ContactNo));
    documents->setProperty("AccountNo", QString::fromStdString(AccountNo));
    documents->setProperty("ContactName", QString::fromStdString(ContactName));
    documents->setProperty("AccountName", QString::fromStdString(AccountName));
    documents->ShowModal();
  }
}

void TfrmActivityLog::RunToDo() {
  dm_.ShowDataSetState(dm_.cdsToDo);
  Main().actToDo->Execute();
}

void TfrmActivityLog::cmdCancelClick() { CancelPendingInsert(); }

void TfrmActivityLog::cmdAccountHistoryClick() {
  CancelPendingInsert();
  TRegIniFile settings;
  // The history window gets its account and contact through these four settings, so they are
  // written before it is shown. They come from the data module's current rows, not from this
  // form's own fields, and a missing row overwrites the earlier value with an empty one.
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountNo",
                       CurrentValue(dm_.cdsAccounts, "AccountNo"));
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountName",
                       CurrentValue(dm_.cdsAccounts, "AccountName"));
  settings.WriteString("AccountHistoryInfo", "AccountHistoryContactNo",
                       CurrentValue(dm_.cdsContacts, "ContactNo"));
  settings.WriteString("AccountHistoryInfo", "AccountHistoryContactName",
                       CurrentValue(dm_.cdsContacts, "FullName"));
  ShowSingleInstance("TfrmAccountHistory", nullptr);
}

void TfrmActivityLog::cmdToDoHotLinkClick() {
  if (rdoActivityLog->isChecked() && Inserting()) {
    txtShortNote->UpdateRecord();
    // Unlike OK, the hot link saves the activity only if it has a note. A row without one stays
    // pending and is cancelled when the dialog closes.
    if (!dm_.cdsActivityLog.FieldByName("ShortNote").AsString().empty()) PostActivity();
  }
  RunToDo();
}

bool TfrmActivityLog::LogOnToMailAccount() {
  const office::TSmtpAccount account = office::ReadSmtpAccount();
  try {
    // Both checks report by throwing: this one covers the account settings and the next the
    // sender's address. Each failure has its own message, and the caller gets false.
    office::CheckSmtpAccount(account);
  } catch (const std::exception&) {
    Inform("You do not appear to have Microsoft Outlook installed");
    return false;
  }
  try {
    office::CheckAddress(account.SenderAddress);
  } catch (const std::exception&) {
    Inform(
        "Dorvik could not log on to the Microsoft Outlook EMail program\rPlease make sure you "
        "have Microsoft Outlook selected as you default Mail program within Windows");
    return false;
  }
  return true;
}

void TfrmActivityLog::SendEMail() {
  // Asks for the mail client the first time. The setting is read again below, so a choice made in
  // this dialog takes effect at once.
  if (!TdmDbiSoloDorvik::EMailClientSettingExists()) {
    std::unique_ptr<TForm> choice(CreateFormOfClass("TfrmEMailClientSelection", this));
    choice->ShowModal();
  }
  // The address comes from the current contact row, while the numbers and names are this form's
  // own fields, so both must refer to the same contact.
  const TEMailContact contact{CurrentValue(dm_.cdsContacts, "EMail"), AccountNo, AccountName,
                              ContactNo, ContactName};
  if (!TdmDbiSoloDorvik::ReadEMailClientAsOutlook()) {
    try {
      // The result turns to mrCancel when nothing was sent and the contact has no address, or when
      // sending throws. An unsent mail to a contact with an address leaves the result as it was.
      if (!SendEMailToContact(dm_, this, contact) && contact.Address.empty()) {
        SetModalResult(mrCancel);
      }
    } catch (const std::exception&) {
      SetModalResult(mrCancel);
    }
    return;
  }
  if (!LogOnToMailAccount()) {
    Inform(
        "If you do not want to use Microsoft Outlook with Dorvik you must change your EMail "
        "setting in the Preferences module");
    return;
  }
  ComposeEMailToContact(dm_, this, contact);
}

// Catches the ways of closing that run no button handler. After a Post the dataset is no longer
// inserting, so a saved activity is not affected.
void TfrmActivityLog::DoClose(TCloseAction& action) {
  // A row started at showing and not posted by OK is not kept.
  CancelPendingInsert();
  TForm::DoClose(action);
}

}  // namespace dorvik
