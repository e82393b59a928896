// The creator's side of a declined to-do item: the notice TfrmDeclineToDo ("Item Declined") shows
// the items that others declined with their reason, one at a time, and deletes each one or
// forwards it to another user with TfrmSelectAccountTeam ("Internal Employees"). Both work on the
// data module's cdsDeclineToDo, which sends each change to the server as soon as it is made.
//
// The data module's declined to-do check shows the notice modally while it has rows; the notice
// closes itself when nothing is left or the client is no longer online. Messages have the caption
// "Dorvik". Requires: dmDbiSoloDorvik() exists while a window lives.
#pragma once

#include <QLabel>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmDeclineToDo : public TForm {
  Q_OBJECT

 public:
  explicit TfrmDeclineToDo(QWidget* owner = nullptr);
  ~TfrmDeclineToDo() override;

  TDBEdit *txtReference = nullptr, *txtCreatedDate = nullptr, *txtSentTo = nullptr,
          *txtReason = nullptr;
  TDBMemo* memNotes = nullptr;
  TDBNavigator* DBNavigator1 = nullptr;
  TButton* cmdDelete = nullptr;  // "Delete Item"
  TButton* cmdSendOn = nullptr;  // "Forward..."
  TDataSource dsDeclineToDO;

  // "Delete Item": the shown item's row deleted on the server (not marked), then the refresh.
  void cmdDeleteClick();
  // "Forward...": the forward dialog; after its OK the refresh.
  void cmdSendOnClick();
  // The declined items read again; the notice closes when the client is not online or none is
  // left.
  void RefreshDeclinedToDos();

 private:
  void BindDeclinedFields();
  TdmDbiSoloDorvik& dm_;
};

class TfrmSelectAccountTeam : public TForm {
  Q_OBJECT

 public:
  explicit TfrmSelectAccountTeam(QWidget* owner = nullptr);
  ~TfrmSelectAccountTeam() override;

  TDBText* lblAccountName = nullptr;
  TDBMemo* memNotes = nullptr;
  TDBGrid* dbGridUsers = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  TDataSource dsDeclineToDO;
  TDataSource dsUsers;

  // OK: exactly one user selected forwards the item to that user (SendTo, CreatedBy the
  // forwarding user, Received false, Declined and Completed empty); none or several say so and
  // keep the dialog open.
  void cmdOKClick();

 private:
  void BindForwardFields();
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
