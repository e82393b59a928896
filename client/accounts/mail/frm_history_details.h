// The read-only windows the account history opens on a double-click, each showing one history
// row in full:
//   TfrmEMailHistoryDetails "EMail Details"   a logged e-mail (cdsEMailHistory) and its
//                                             attachment rows (cdsEMailAttachments)
//   TfrmCampaignDetails     "Campaign Details" a mail-merge or e-mail campaign (cdsCampaigns)
//   TfrmActivityDetails     "Activity Details" an entry of the contact's activity log
// Files go to the desktop through the data module's OpenDocument; a file named by a stored row
// opens only after the user saw its full path, and a program, script or desktop entry never.
#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <string>

#include "client/accounts/mail/cde_mail_view.h"
#include "platform/db/data_source.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmEMailHistoryDetails : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window; the caller has positioned
  // cdsEMailHistory (and, for openable attachments, cdsEMailAttachments) on one EMailID.
  explicit TfrmEMailHistoryDetails(QWidget* owner = nullptr);
  ~TfrmEMailHistoryDetails() override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* tsDetails = nullptr;      // "Details"
  QWidget* tsAttachments = nullptr;  // "Attachments"
  TDBEdit* txtAccountName = nullptr;
  TDBEdit* txtContactName = nullptr;
  TDBEdit* txtSubject = nullptr;
  TButton* MainImage = nullptr;  // to the attachments
  TButton* cmdClose = nullptr;   // "Close"
  TDBMemo* memMessage = nullptr;
  TDBMemo* memRichMessage = nullptr;    // hidden unless ShowRichMessage
  TMailHtmlView* WebBrowser = nullptr;  // null once removed for a plain message
  TDBGrid* grdAttachments = nullptr;
  TDataSource dsEMailHistory;
  TDataSource dsEMailAttachments;

  // Set by the caller before showing.
  bool ShowRichMessage = false;
  bool AttachmentsOpenable = false;

  void FormShow();
  void grdAttachmentsDblClick();

 private:
  TdmDbiSoloDorvik& dm_;
};

class TfrmCampaignDetails : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists and outlives the window; cdsCampaigns is on one row.
  explicit TfrmCampaignDetails(QWidget* owner = nullptr);
  ~TfrmCampaignDetails() override;

  TDBEdit* txtType = nullptr;
  TDBEdit* txtName = nullptr;
  TDBEdit* txtDate = nullptr;
  TDBEdit* txtEnteredBy = nullptr;
  QGroupBox* grpEMailDetails = nullptr;  // "E-Mail Details"
  TDBEdit* txtEMailSubject = nullptr;
  TDBMemo* memEMailMessage = nullptr;
  TDBEdit* txtAttachmentName = nullptr;
  TButton* cmdSaveAttachment = nullptr;     // "..."
  QGroupBox* grpMailMerge = nullptr;        // "Mail Merge"
  TButton* cmdViewMergeDocument = nullptr;  // "View the Mail Merge Document"
  TButton* cmdCloseMerge = nullptr;         // "Close" in the merge group
  TButton* cmdClose = nullptr;              // "Close"
  TDataSource dsCampaigns;

  void FormShow();
  // "...": the campaign's attachment saved where the user says.
  void cmdSaveAttachmentClick();
  // The merge document written to TempDocs/Campaign.docx and handed to the desktop.
  void cmdViewMergeDocumentClick();

 private:
  TdmDbiSoloDorvik& dm_;
};

class TfrmActivityDetails : public TForm {
  Q_OBJECT

 public:
  explicit TfrmActivityDetails(QWidget* owner = nullptr);

  QLineEdit* txtAccountName = nullptr;
  QLineEdit* txtContactName = nullptr;
  QLineEdit* txtDate = nullptr;
  QLineEdit* txtEnteredBy = nullptr;
  QPlainTextEdit* memShortNote = nullptr;
  QLineEdit* txtActivityType = nullptr;
  TButton* cmdClose = nullptr;

  // Set by the caller before showing.
  std::string AccountName, ContactName, EnteredBy, ShortNote, ActivityType;
  TDateTime ActivityDate = 0;

  void FormShow();
};

}  // namespace dorvik
