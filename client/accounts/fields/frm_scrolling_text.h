// TfrmScrollingText: "Scrolling Banner Fields", the modal dialog that chooses which account
// fields the main window's banner shows. The choice is stored as field captions (FieldCaption of
// FieldDefs), one per row of the local table ScrollFields, in banner order. While the dialog is
// open the data module's cdsFieldDefs is narrowed to the account rows; closing gives it back its
// own filter, so that captions of other tables are found again.
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmScrollingText : public TForm {
  Q_OBJECT

 public:
  // Runs FormCreate. Requires: dmDbiSoloDorvik() exists and outlives the dialog.
  explicit TfrmScrollingText(QWidget* owner = nullptr);
  // Puts back cdsFieldDefs' filter as it was before the dialog.
  ~TfrmScrollingText() override;

  QListWidget* lstAllFields = nullptr;  // every account field caption, each with a tick box
  TButton* Button1 = nullptr;           // "Transfer Fields >>"
  QListWidget* lstNewFields = nullptr;  // the chosen captions, in banner order
  TButton* cmdClearAll = nullptr;       // "Clear All >>"
  TButton* cmdApply = nullptr;          // "Apply", OK
  TButton* cmdClose = nullptr;          // "Close", Cancel, Escape
  TDBGrid* DBGrid1 = nullptr;           // the server's copy, cdsScrollFields
  TDataSource dsScrollFields;

  // Fills lstAllFields; a failure to read the definitions shows "Can't open the Field Defs
  // table".
  void FormCreate();
  void Button1Click();
  void cmdClearAllClick();
  // Replaces the rows of ScrollFields by the chosen captions and ends the dialog with OK.
  // Errors of the table pass to the caller.
  void cmdApplyClick();

  // The captions of lstNewFields, in order.
  std::vector<std::string> ChosenCaptions() const;

 private:
  void FillAccountFieldCaptions();
  void TransferCheckedFields();
  void SaveScrollFields();

  TdmDbiSoloDorvik& dm_;
  std::string kept_filter_;
  bool kept_filtered_ = false;
};

}  // namespace dorvik
