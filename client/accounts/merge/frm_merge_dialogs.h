// The small dialogs of the mail merge:
//   TfrmCampaignName          "Campaign Name": the name a merge is recorded under.
//   TfrmInvalidContactEMails  "Invalid Contact E-Mails": the contacts an e-mail merge cannot reach;
//                             "Continue Anyway" (OK) or "Exit E-Mail Merge" (Cancel).
//   TfrmMailMergeOptions      "Mail Merge Options": the Word mail-merge template chosen
//                             (MailMergeOptions\TemplateFile) and opened for designing.
// Each is created, shown modally and freed by its caller.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmCampaignName : public TForm {
  Q_OBJECT

 public:
  explicit TfrmCampaignName(QWidget* owner = nullptr);

  QLabel* lblCampaignName = nullptr;  // "Please enter the campaign name"
  QLineEdit* txtCampaignName = nullptr;
  TButton* cmdOK = nullptr;      // default
  TButton* cmdCancel = nullptr;  // cancel

  // An empty name: "You must enter a name for this campaign" and the dialog stays open (a name
  // of blanks is a name).
  void cmdOKClick();
};

class TfrmInvalidContactEMails : public TForm {
  Q_OBJECT
  Q_PROPERTY(QStringList ContactNames READ ContactNames WRITE SetContactNames)

 public:
  explicit TfrmInvalidContactEMails(QWidget* owner = nullptr);

  QLabel* lblInfo = nullptr;  // "The following contacts do not have an E-Mail address entered."
  QListWidget* lstContacts = nullptr;
  TButton* cmdContinue = nullptr;  // "Continue Anyway", OK
  TButton* cmdExit = nullptr;      // "Exit E-Mail Merge", Cancel

  // The full names the caller fills before showing.
  std::vector<std::string> Contacts;

  // Lists Contacts.
  void FormShow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QStringList ContactNames() const;
  void SetContactNames(const QStringList& names);
};

class TfrmMailMergeOptions : public TForm {
  Q_OBJECT

 public:
  explicit TfrmMailMergeOptions(QWidget* owner = nullptr);

  TButton* cmdDefaultMainQuote = nullptr;   // "Select Mail Merge Template"
  TButton* cmdDesignMainQuote = nullptr;    // "Design Mail MergeTemplate"
  QLineEdit* txtDefaultFileName = nullptr;  // read-only: the template's file name
  TButton* cmdClose = nullptr;              // "Close": always OK
  TOpenDialog OpenDialog1;                  // "Word Templates", the file must exist

  // The stored template's file name shown, or the message that it is missing.
  void FormCreate();
  // A Word document chosen in the open dialog becomes MailMergeOptions\TemplateFile.
  void cmdDefaultMainQuoteClick();
  // The stored template opens in the desktop's word processor.
  void cmdDesignMainQuoteClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool created_ = false;
};

}  // namespace dorvik
