// TfrmProjectNotes: edits the current project's Notes memo. "Include Date Stamp" puts a signed
// stamp on top ("Note put in by <full name> on 05 Mar 2026 at 02:07 pm", then a line ">"), so the
// newest note comes first. Save and Cancel act while the project is being edited; closing with
// changes asks whether to save them.
#pragma once

#include <QPushButton>

#include "platform/db/data_source.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmProjectNotes : public TForm {
  Q_OBJECT

 public:
  // Binds the memo to cdsProjects' Notes and posts a project being edited, so that the dialog
  // starts on a saved project. Requires: dmDbiSoloDorvik() exists.
  explicit TfrmProjectNotes(QWidget* owner = nullptr);

  TDBMemo* memNotes = nullptr;
  TButton *cmdDateStamp = nullptr, *cmdSave = nullptr, *cmdCancel = nullptr, *cmdClose = nullptr;
  TDataSource dsProjectNotes;

  // The stamp line for `full_name` at `moment`.
  static std::string DateStampText(const std::string& full_name, TDateTime moment);

  void cmdDateStampClick();
  void cmdSaveClick();
  void cmdCancelClick();

 protected:
  bool CloseQuery() override;
  void showEvent(QShowEvent* event) override;

 private:
  void FollowState();

  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
