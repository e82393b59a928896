// TfrmActivityLog: "Activity Log", the contact's activity hub. In one modal dialog the user
// either records an activity with the contact (type and short note, a row of ActivityLog) or
// starts a follow-up for it: a quotation, a diary event, a to-do item, a project, an e-mail, a
// small project, a visit report or a Word document; or opens the account history.
//
// The opener may hide options (by their captions, which stay as they are), shows "Create  An E-
// Mail", sets SourceModule ("Contacts" or "Accounts"), AccountNo, AccountName, ContactNo and
// ContactName (members, or the Qt properties of the same names), shows the hub modally and frees
// it. The activity row is for the data module's current contact when the hub was made.
//
// E-mail goes the way StartupOptions\EMailClientAsOutlook says (asked once when it is not set):
// the composer over the mail account (TFrmMessage) or the compose dialog and the send component;
// either way it is logged only after the mail server took it.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <string>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;
class TfrmStartScreen;

class TfrmActivityLog : public TForm {
  Q_OBJECT
  Q_PROPERTY(QString SourceModule READ SourceModuleText WRITE SetSourceModuleText)
  Q_PROPERTY(QString AccountNo READ AccountNoText WRITE SetAccountNoText)
  Q_PROPERTY(QString AccountName READ AccountNameText WRITE SetAccountNameText)
  Q_PROPERTY(QString ContactNo READ ContactNoText WRITE SetContactNoText)
  Q_PROPERTY(QString ContactName READ ContactNameText WRITE SetContactNameText)

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window. Runs the creation: the empty
  // activity list for the current contact, or the no-contact message.
  explicit TfrmActivityLog(QWidget* owner = nullptr);
  ~TfrmActivityLog() override;

  QGroupBox* grpSelections = nullptr;  // "Selections Available"
  QRadioButton *rdoQuotation = nullptr, *rdoDiaryEvent = nullptr, *rdoToDo = nullptr,
               *rdoProject = nullptr, *rdoEMail = nullptr, *rdoSmallProject = nullptr,
               *rdoVisitReport = nullptr, *rdoActivityLog = nullptr, *rdoWordDocument = nullptr;
  QGroupBox* grpActivityType = nullptr;  // "Activity Type"
  QRadioButton *rdoPhoneCall = nullptr, *rdoEmailActivity = nullptr, *rdoMeeting = nullptr,
               *rdoFax = nullptr, *rdoSalesCollateral = nullptr, *rdoOther = nullptr;
  TDBMemo* txtShortNote = nullptr;
  TDBEdit* txtDate = nullptr;       // read-only
  TDBEdit* txtEnteredBy = nullptr;  // read-only
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  TButton* cmdAccountHistory = nullptr;  // "Display Account History"
  TButton* cmdToDoHotLink = nullptr;     // "To Do Hot Link"
  TDataSource dsActivityLog;

  std::string SourceModule, AccountNo, AccountName, ContactNo, ContactName;
  // The main window the options act through; null: the application's main form.
  TfrmStartScreen* StartScreen = nullptr;

  // The contact the activity row is for (the data module's current one at creation).
  const std::string& ActivityContactNo() const { return activity_contact_no_; }

  // Showing: a new activity row (when the list could be opened).
  void FormShow();
  // An option was chosen: "Create Activity Log" starts a row, any other drops a pending one.
  void OptionClick(QRadioButton* option);
  void cmdOKClick();
  void cmdCancelClick();
  void cmdAccountHistoryClick();
  void cmdToDoHotLinkClick();
  // The e-mail option: the program choice when not made yet, then the way it names.
  void SendEMail();

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose(TCloseAction& action) override;

 private:
  TfrmStartScreen& Main() const;
  bool Inserting() const;
  void CancelPendingInsert();
  // Posts the inserted row for the creation-time contact with the checked type.
  void PostActivity();
  void RunCheckedOption();
  void RunToDo();
  // The composer path's "log on": a mail account to send through. False after its message.
  bool LogOnToMailAccount();

  QString SourceModuleText() const { return QString::fromStdString(SourceModule); }
  void SetSourceModuleText(const QString& v) { SourceModule = v.toStdString(); }
  QString AccountNoText() const { return QString::fromStdString(AccountNo); }
  void SetAccountNoText(const QString& v) { AccountNo = v.toStdString(); }
  QString AccountNameText() const { return QString::fromStdString(AccountName); }
  void SetAccountNameText(const QString& v) { AccountName = v.toStdString(); }
  QString ContactNoText() const { return QString::fromStdString(ContactNo); }
  void SetContactNoText(const QString& v) { ContactNo = v.toStdString(); }
  QString ContactNameText() const { return QString::fromStdString(ContactName); }
  void SetContactNameText(const QString& v) { ContactName = v.toStdString(); }

  TdmDbiSoloDorvik& dm_;
  std::string activity_contact_no_;
  bool list_open_ = false;
};

}  // namespace dorvik
