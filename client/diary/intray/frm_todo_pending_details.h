// The dialogs of one to-do item: TfrmToDoPendingDetails ("Pending Details") shows the current
// item of the data module's cdsToDo (or of the dataset it is handed before it shows) with its
// account and contact, and records what the assignee did with it (completed, declined, or
// edited, with an optional short note);
// TfrmPendingHistoryDetail ("History Details") shows the current row of cdsPendingHistory the
// same way, read-only; TfrmToDoShortNote asks the short note.
//
// The caller positions the row, creates the dialog, shows it modally and frees it. Messages have
// the caption "Dorvik". Requires: dmDbiSoloDorvik() exists while a dialog lives.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <string>

#include "client/core/base/cde_picks.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

// The labels of the item, its account and its contact, shared by both dialogs.
class TToDoDetailsView : public TForm {
  Q_OBJECT

 public:
  TDBText *txtAccountName = nullptr, *txtRequiredDate = nullptr, *txtEnteredBy = nullptr,
          *txtContactName = nullptr, *txtPriority = nullptr, *txtReference = nullptr,
          *txtShortNote = nullptr;
  TDBMemo* memNotes = nullptr;
  TDBText *txtAddress1 = nullptr, *txtAddress2 = nullptr, *txtCity = nullptr,
          *txtPostcode = nullptr, *txtIntSalesMan = nullptr, *txtDorvik = nullptr,
          *txtTechContact = nullptr, *txtGlobalDorvik = nullptr;
  TDBText *txtEmail = nullptr, *txtConSwitchboard = nullptr, *txtConDirect = nullptr,
          *txtConMobile = nullptr, *txtConHome = nullptr, *txtConJobTitle = nullptr;
  TDataSource dsItem;

 protected:
  // Builds the labels over `item` (the short note only `with_short_note`).
  TToDoDetailsView(QWidget* owner, TRelayClientDataSet& item, bool with_short_note);
  // The item texts bound; its account made current (GotoAccount) and bound, its contacts
  // loaded, and its contact located by exact ContactNo: bound when found, otherwise the three-
  // line message and empty contact texts.
  void BindDetailFields();
  QVBoxLayout* Column() const { return column_; }
  TdmDbiSoloDorvik& dm_;

 private:
  QVBoxLayout* column_ = nullptr;
};

class TfrmToDoPendingDetails : public TToDoDetailsView, public TToDoItemDetails {
  Q_OBJECT

 public:
  explicit TfrmToDoPendingDetails(QWidget* owner = nullptr);
  ~TfrmToDoPendingDetails() override;

  // The item's texts are bound when the dialog shows, to the current row of this dataset.
  void SetItemDataSet(TRelayClientDataSet& item) override;

  QRadioButton *rdoCompleted = nullptr, *rdoDeclined = nullptr, *rdoEditItem = nullptr;
  QCheckBox* chkShortNote = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  // OK: the edit dialog for "Edit Item", the choice checked, the note asked, then the item
  // written (Completed, Declined, ShortNote when given, DorCDate today) and its dataset and the
  // open items read again. A refusal keeps the dialog open; a failing post passes on with the
  // item in edit.
  void cmdOkClick();

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  void RestoreTimer();
  TRelayClientDataSet* item_;
  bool bound_ = false;
  bool pending_timer_was_enabled_ = false;
  bool timer_restored_ = false;
};

class TfrmPendingHistoryDetail : public TToDoDetailsView {
  Q_OBJECT

 public:
  explicit TfrmPendingHistoryDetail(QWidget* owner = nullptr);
  TButton* cmdClose = nullptr;
};

// The short note: no caption, an edit of at most 250 characters and OK.
class TfrmToDoShortNote : public TForm {
  Q_OBJECT

 public:
  explicit TfrmToDoShortNote(QWidget* owner = nullptr);
  QLineEdit* txtShortNote = nullptr;
  TButton* cmdOK = nullptr;
};

}  // namespace dorvik
