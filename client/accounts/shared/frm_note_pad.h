// TfrmNotePad: "Note Pad", the modal editor of one titled note of an account or a contact.
// The caller positions (or inserts) the note in its note dataset, points txtTitle and memNotes
// at its data source, shows the editor and reloads its list afterwards. OK posts the note,
// Cancel discards its changes.
#pragma once

#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/form.h"

namespace dorvik {

class TfrmNotePad : public TForm {
  Q_OBJECT

 public:
  // Requires: dmDbiSoloDorvik() exists when the time stamp is used.
  explicit TfrmNotePad(QWidget* owner = nullptr);
  ~TfrmNotePad() override;

  TDBEdit* txtTitle = nullptr;
  TButton* cmdAddTimeStamp = nullptr;  // "Date/Time Stamp"
  TDBMemo* memNotes = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;

  // Points both controls at the note's data source (not owned).
  void SetDataSource(TDataSource* source);
  // Binds txtTitle to Title and memNotes to Notes; errors are ignored.
  void FormCreate();
  // Posts the note when it is being edited or inserted (what was typed first).
  void cmdOKClick();
  // Cancels the edit or insert.
  void cmdCancelClick();
  // "Note put in by <user> on <dd mmm yyyy> at <hh:mm am/pm>" and ">" above the text.
  void cmdAddTimeStampClick();

 private:
  TDataSet* NoteDataSet() const;
};

}  // namespace dorvik
