// TfrmSingleNotesField: a modal editor of one long text whose title and text the caller sets
// (the opportunity window's "Strengths" and "Weaknesses"). After an OK result NotesText holds
// the edited text; Cancel leaves it as handed in.
#pragma once

#include <string>

#include "platform/ui/button.h"
#include "platform/ui/form.h"

class QPlainTextEdit;

namespace dorvik {

class TfrmSingleNotesField : public TForm {
  Q_OBJECT

 public:
  explicit TfrmSingleNotesField(QWidget* owner = nullptr);
  ~TfrmSingleNotesField() override;

  QPlainTextEdit* memo = nullptr;
  TButton* cmdOK = nullptr;      // "OK", default
  TButton* cmdCancel = nullptr;  // "Cancel", also Escape

  std::string NotesTitle;
  std::string NotesText;

  // The title and the memo take NotesTitle and NotesText.
  void FormShow();
  // The memo's text into NotesText, then the OK result.
  void cmdOKClick();
};

}  // namespace dorvik
